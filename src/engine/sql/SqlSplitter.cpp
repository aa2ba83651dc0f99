// The splitting half of CSqlScriptParser, and NormalizeSqlText.
#include <climits>
#include <cstring>
#include <new>
#include <optional>

#include "engine/dump/BackupFileHeader.h"
#include "engine/sql/ByteRuns.h"
#include "engine/sql/MappedFileReader.h"
#include "engine/sql/SqlScanner.h"
#include "engine/sql/SqlScriptParser.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The bytes that may end a run of plain text in each kind of text; in code the first byte of
// the delimiter too (see CSplitPass::SetDelimiter). A CR matters in code only before the first
// code of a statement, where every byte is looked at.
constexpr ByteStopTable kCodeStops = StopTable("\n'\"`-/#\0");
constexpr ByteStopTable kSingleStops = StopTable("\n'\\");
constexpr ByteStopTable kDoubleStops = StopTable("\n\"\\");
constexpr ByteStopTable kBackquoteStops = StopTable("\n`");
constexpr ByteStopTable kBlockCommentStops = StopTable("\n*");
constexpr ByteStopTable kLineCommentStops = StopTable("\n\r");

int ClampCount(int64_t n) {
    return n > INT_MAX ? INT_MAX : int(n);
}

// What a server or client takes for blanks around a statement, and what makes "--" a comment
// for the client (a control character does not, unlike for the server).
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Turns each lone CR that ends a line comment in `statement` (at `offsets`) into LF.
void MendCommentCrs(std::string& statement, const std::vector<size_t>& offsets) {
    for (const size_t at : offsets) {
        if (at < statement.size() && (at + 1 == statement.size() || statement[at + 1] != '\n'))
            statement[at] = '\n';
    }
}

}  // namespace

// One pass of the splitter over one text (SplitStatements), or over what is left at the end of
// a script (CompletePendingStatement). The delimiter, the statement start and the scan state
// are working copies, stored back only when the pass ends: a sink may reset the parser inside
// its statement-done call, and that must lose neither the delimiter nor the statement under
// way.
//
// The pass reads the text as the client does, byte by byte where a byte may matter and in runs
// of plain bytes elsewhere. Where a decision needs bytes beyond the end of the text (a
// delimiter cut in two, "--" or "/*" at the very end, a DELIMITER line without its line end)
// and more text may come, the pass stops there: the rest joins the pending text unscanned, and
// the next pass scans it again in front of its text's first line.
class CSplitPass {
  public:
    // `atEnd`: no text follows (the end of the script); decisions are made on what is there.
    CSplitPass(CSqlScriptParser& parser, CAnalyzeCallBackBase* sink, bool atEnd)
        : parser_(parser),
          sink_(sink),
          atEnd_(atEnd),
          started_(parser.AtStatementStart == 0),
          scan_(parser.scan_) {
        SetDelimiter(parser.Delimiter);
    }

    // SplitStatements over `text`.
    int Run(std::string_view text);

  private:
    using Lex = CSqlScriptParser::ScriptLex;
    enum Step { kGoOn, kNeedMore, kStopped };  // kStopped: a sink call answered 0

    // Scans `view`, whose first byte is at `offset` of the text (for progress).
    Step Scan(std::string_view view, int64_t offset);
    Step TextStart();
    Step Code();
    std::optional<bool> DelimiterEndsStatement() const;
    Step Dash();
    Step Slash();
    Step DelimiterLine(bool& handled);
    Step Quoted(const ByteStopTable& stops);
    Step BlockComment();
    Step LineComment();
    // Completes the statement as its first `length` bytes taken (all of them: a delimiter at
    // p_ ends it) and goes on at `resume`.
    Step EndStatement(size_t length, const char* resume);
    // The bytes taken of the statement under way up to p_.
    size_t TakenUpToHere() const { return carried_.size() + size_t(p_ - taken_); }
    char TakenByte(size_t at) const {
        return at < carried_.size() ? carried_[at] : taken_[at - carried_.size()];
    }
    Step LineFeedTaken();

    // `n` bytes of code from p_ on.
    void TakeCode(size_t n);
    // A comment opened by the `n` bytes at p_ (a line comment: dropped with the line's rest
    // before the statement's first byte).
    void OpenComment(Lex kind, size_t n);
    // Nothing taken of the next statement.
    void StartOver();
    void SetDelimiter(std::string delimiter);
    // Nothing of a statement under way, nothing held back.
    void LeaveAfresh();
    // Leaves the parser after a sink's cancel: kSplitCancelled.
    int Cancelled();

    CSqlScriptParser& parser_;
    CAnalyzeCallBackBase* const sink_;
    const bool atEnd_;

    // Working copies of the parser's splitting state.
    std::string delimiter_;
    ByteStopTable codeStops_{};
    bool started_;  // bytes of the statement under way are taken (AtStatementStart 0)
    CSqlScriptParser::CScriptScan scan_;

    int64_t counter_ = 0;
    std::string carried_;  // the statement's bytes from earlier passes, or before the view
    // The view scanned: the text, or part of it, or the unscanned end of the pending text
    // followed by the text's first line. `offset_`: the text's offset of begin_ (negative in
    // the unscanned bytes), for progress.
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
    int64_t offset_ = 0;
    const char* p_ = nullptr;      // next byte to scan
    const char* taken_ = nullptr;  // the statement's bytes in the view start here
};

void CSplitPass::SetDelimiter(std::string delimiter) {
    delimiter_ = std::move(delimiter);
    codeStops_ = kCodeStops;
    if (!delimiter_.empty())
        codeStops_[static_cast<unsigned char>(delimiter_[0])] = 1;
}

int CSplitPass::Cancelled() {
    // The statement under way is gone: the next text starts a statement, with the delimiter
    // that held before this pass.
    LeaveAfresh();
    parser_.AtStatementStart = 1;
    parser_.scan_ = std::move(scan_);
    return kSplitCancelled;
}

void CSplitPass::LeaveAfresh() {
    started_ = false;
    carried_.clear();
    scan_.Lex = Lex::kCode;
    scan_.HasCode = false;
    scan_.LineStart = true;
    scan_.Unscanned = 0;
    scan_.CommentCrs.clear();
}

int CSplitPass::Run(std::string_view text) {
    std::vector<std::string>& statements = parser_.Statements;
    std::vector<std::string>& delimiters = parser_.Delimiters;
    if (parser_.HasPendingText()) {
        carried_ = std::move(statements.back());
        statements.pop_back();
        delimiters.pop_back();
        if (scan_.PendingSize != carried_.size() || scan_.Unscanned > carried_.size()) {
            // Changed since the pass that left it: all of it is scanned again.
            std::string changed = std::move(carried_);
            LeaveAfresh();
            carried_ = std::move(changed);
            scan_.Unscanned = carried_.size();
        }
    } else if (started_ || scan_.Unscanned > 0) {
        LeaveAfresh();  // the statement under way was taken away
    }
    counter_ = int64_t(statements.size());
    if (sink_ != nullptr && sink_->OnAnalyzeProgress(kProgressTextLength, text.size()) == 0)
        return Cancelled();

    // The unscanned end of the pending text is scanned again in front of the text's first line:
    // whatever waited for more bytes is decided by the next line end (no delimiter, DELIMITER
    // argument or comment start spans one), so the rest of the text is scanned where it lies
    // rather than copied.
    std::string joined;
    size_t rest = text.size();  // where the text goes on after the first view
    Step step;
    if (scan_.Unscanned > 0) {
        const size_t hidden = scan_.Unscanned;
        const size_t lineFeed = text.find('\n');
        if (lineFeed != std::string_view::npos)
            rest = lineFeed + 1;
        joined.reserve(hidden + rest);
        joined.append(carried_, carried_.size() - hidden, hidden);
        joined.append(text.substr(0, rest));
        carried_.resize(carried_.size() - hidden);
        step = Scan(joined, -int64_t(hidden));
        if (step == kGoOn && rest < text.size()) {
            if (started_)
                carried_.append(taken_, size_t(end_ - taken_));
            step = Scan(text.substr(rest), int64_t(rest));
            rest = text.size();
        }
    } else {
        step = Scan(text, 0);
    }
    if (step == kStopped ||
        (sink_ != nullptr && sink_->OnAnalyzeProgress(kProgressConsumed, text.size()) == 0)) {
        return Cancelled();
    }

    if (!started_)
        taken_ = p_;
    carried_.append(taken_, size_t(end_ - taken_));
    size_t unscanned = size_t(end_ - p_);
    if (rest < text.size()) {  // not met (a line end decides), but bytes are never dropped
        carried_.append(text.substr(rest));
        unscanned += text.size() - rest;
    }
    scan_.PendingSize = 0;
    scan_.Unscanned = 0;
    if (!carried_.empty()) {
        scan_.PendingSize = carried_.size();
        scan_.Unscanned = unscanned;
        statements.push_back(std::move(carried_));
        delimiters.emplace_back();
        ++counter_;
    }
    parser_.Delimiter = std::move(delimiter_);
    parser_.AtStatementStart = started_ ? 0 : 1;
    parser_.scan_ = std::move(scan_);
    return ClampCount(counter_);
}

CSplitPass::Step CSplitPass::Scan(std::string_view view, int64_t offset) {
    begin_ = view.data();
    end_ = begin_ + view.size();
    p_ = taken_ = begin_;
    offset_ = offset;
    Step step = scan_.TextStart && p_ < end_ ? TextStart() : kGoOn;
    while (step == kGoOn && p_ < end_) {
        if (!started_)
            taken_ = p_;  // blanks and comments before a statement are no part of it
        switch (scan_.Lex) {
            case Lex::kCode:
                step = Code();
                break;
            case Lex::kSingle:
                step = Quoted(kSingleStops);
                break;
            case Lex::kDouble:
                step = Quoted(kDoubleStops);
                break;
            case Lex::kBackquote:
                step = Quoted(kBackquoteStops);
                break;
            case Lex::kBlockComment:
                step = BlockComment();
                break;
            case Lex::kLineComment:
                step = LineComment();
                break;
        }
    }
    return step;
}

// A byte-order mark is skipped; our backup files are told by their title line.
CSplitPass::Step CSplitPass::TextStart() {
    const size_t left = size_t(end_ - p_);
    const size_t mark = std::min(left, kByteOrderMark.size());
    if (std::memcmp(p_, kByteOrderMark.data(), mark) == 0) {
        if (mark < kByteOrderMark.size() && !atEnd_)
            return kNeedMore;
        if (mark == kByteOrderMark.size()) {
            p_ += mark;
            scan_.TextStart = false;
            return kGoOn;
        }
    }
    const size_t title = std::min(left, kHeaderTitleLine.size() + 1);
    if (std::memcmp(p_, kHeaderTitleLine.data(), std::min(title, kHeaderTitleLine.size())) == 0) {
        if (title <= kHeaderTitleLine.size() && !atEnd_)
            return kNeedMore;
        scan_.OurFile = title > kHeaderTitleLine.size() && IsLineEnd(p_[kHeaderTitleLine.size()]);
    }
    scan_.TextStart = false;
    return kGoOn;
}

void CSplitPass::TakeCode(size_t n) {
    if (!started_) {
        started_ = true;
        taken_ = p_;
    }
    scan_.HasCode = true;
    scan_.LineStart = false;
    p_ += n;
}

void CSplitPass::OpenComment(Lex kind, size_t n) {
    if (kind == Lex::kBlockComment && !started_) {
        started_ = true;
        taken_ = p_;
    }
    if (started_)
        scan_.CommentAt = TakenUpToHere();
    scan_.Lex = kind;
    scan_.LineStart = false;
    p_ += n;
}

void CSplitPass::StartOver() {
    carried_.clear();
    scan_.CommentCrs.clear();
    scan_.HasCode = false;
    started_ = false;
    taken_ = p_;
}

CSplitPass::Step CSplitPass::LineFeedTaken() {
    if (sink_ != nullptr) {
        const int64_t at = int64_t(p_ - begin_) + offset_;
        if (sink_->OnAnalyzeProgress(kProgressConsumed, uint64_t(std::max<int64_t>(at, 0))) == 0)
            return kStopped;
    }
    return kGoOn;
}

CSplitPass::Step CSplitPass::Code() {
    if (scan_.HasCode) {
        p_ = SkipPlain(p_, end_, codeStops_);
        if (p_ == end_)
            return kGoOn;
    }
    const char c = *p_;
    if (!scan_.HasCode && scan_.LineStart && (c | 0x20) == 'd') {
        bool handled = false;
        const Step step = DelimiterLine(handled);
        if (step != kGoOn || handled)
            return step;
    }
    if (!delimiter_.empty() && c == delimiter_[0]) {
        const size_t left = size_t(end_ - p_);
        if (left >= delimiter_.size()) {
            if (std::memcmp(p_, delimiter_.data(), delimiter_.size()) == 0) {
                const std::optional<bool> ends = DelimiterEndsStatement();
                if (!ends)
                    return kNeedMore;
                if (*ends)
                    return EndStatement(TakenUpToHere(), p_ + delimiter_.size());
            }
        } else if (!atEnd_ && std::memcmp(p_, delimiter_.data(), left) == 0) {
            return kNeedMore;
        }
    }
    switch (c) {
        case '\n':
            ++p_;
            scan_.LineStart = true;
            return LineFeedTaken();
        case '\r':
            ++p_;
            scan_.LineStart = true;
            return kGoOn;
        case ' ':
        case '\t':
        case '\v':
        case '\f':
            ++p_;
            return kGoOn;
        case '#':
            OpenComment(Lex::kLineComment, 1);
            return kGoOn;
        case '-':
            return Dash();
        case '/':
            return Slash();
        case '\'':
            TakeCode(1);
            scan_.Lex = Lex::kSingle;
            return kGoOn;
        case '"':
            TakeCode(1);
            scan_.Lex = Lex::kDouble;
            return kGoOn;
        case '`':
            TakeCode(1);
            scan_.Lex = Lex::kBackquote;
            return kGoOn;
        case '\0':
            parser_.NulInCode = 1;
            TakeCode(1);
            return kGoOn;
        default:
            TakeCode(1);
            return kGoOn;
    }
}

// Our backup files put every statement's delimiter at the end of its line, and fragments of
// earlier builds hold a logged compound statement (BEGIN ... ; ... END) on one line with no
// DELIMITER lines of its own: in them a delimiter followed by more code on its line is text.
// Whether the delimiter at p_ ends the statement; no answer until the rest of its line is read.
std::optional<bool> CSplitPass::DelimiterEndsStatement() const {
    if (!scan_.OurFile)
        return true;
    const char* q = p_ + delimiter_.size();
    while (q < end_ && (*q == ' ' || *q == '\t'))
        ++q;
    if (q == end_)
        return atEnd_ ? std::optional<bool>(true) : std::nullopt;
    return *q == '\n' || *q == '\r';
}

// "--" opens a comment when a blank or the line end follows it, and anywhere before the
// statement's first code (where the client takes "--" alone for a comment line too).
CSplitPass::Step CSplitPass::Dash() {
    if (p_ + 1 == end_ && !atEnd_)
        return kNeedMore;
    if (p_ + 1 < end_ && p_[1] == '-') {
        if (!scan_.HasCode) {
            OpenComment(Lex::kLineComment, 2);
            return kGoOn;
        }
        if (p_ + 2 == end_ && !atEnd_)
            return kNeedMore;
        if (p_ + 2 == end_ || IsSpace(p_[2])) {
            OpenComment(Lex::kLineComment, 2);
            return kGoOn;
        }
    }
    TakeCode(1);
    return kGoOn;
}

// "/*" opens a comment, unless "!" or "M!" follows: a version comment holds code. "//" at the
// start of a line before a statement is a comment line.
CSplitPass::Step CSplitPass::Slash() {
    const size_t left = size_t(end_ - p_);
    if (left < 2 || (p_[1] == '*' && (left < 3 || (p_[2] == 'M' && left < 4)))) {
        if (!atEnd_)
            return kNeedMore;
    }
    if (left >= 2 && p_[1] == '/' && !started_ && scan_.LineStart) {
        OpenComment(Lex::kLineComment, 2);
        return kGoOn;
    }
    if (left >= 2 && p_[1] == '*') {
        const bool version =
            left >= 3 && (p_[2] == '!' || (p_[2] == 'M' && left >= 4 && p_[3] == '!'));
        if (!version) {
            OpenComment(Lex::kBlockComment, 2);
            return kGoOn;
        }
    }
    TakeCode(1);
    return kGoOn;
}

// At the start of a line with no code of a statement before it: a line whose first word is
// DELIMITER sets the delimiter, as the client's command of that name does. `handled` stays
// false when the line is none (its text is then read as SQL).
CSplitPass::Step CSplitPass::DelimiterLine(bool& handled) {
    const char* q = p_;
    for (const char letter : std::string_view("delimiter")) {
        if (q == end_)
            return atEnd_ ? kGoOn : kNeedMore;
        if ((*q | 0x20) != letter)
            return kGoOn;
        ++q;
    }
    if (q == end_ && !atEnd_)
        return kNeedMore;
    if (q < end_ && *q != ' ' && *q != '\t' && !IsLineEnd(*q))
        return kGoOn;  // "delimiter$$" is a word of its own
    while (q < end_ && (*q == ' ' || *q == '\t' || *q == '\v' || *q == '\f'))
        ++q;
    if (q == end_ && !atEnd_)
        return kNeedMore;
    // The client's reading of the argument: a quoted text (a doubled quote or a backslash
    // escaping a character in it, except between back-quotes) or the bytes up to a space, a
    // backslash escaping the character after it.
    std::string value;
    if (q < end_ && !IsLineEnd(*q)) {
        char quote = 0;
        if (*q == '\'' || *q == '"' || *q == '`')
            quote = *q++;
        for (;;) {
            if (q == end_ && !atEnd_)
                return kNeedMore;
            if (q == end_ || IsLineEnd(*q)) {
                if (quote != 0)
                    return kGoOn;  // the quote does not close: statement text
                break;
            }
            const char c = *q;
            const bool escapes = c == '\\' && quote != '`';
            const bool doubled = quote != 0 && c == quote;
            if ((escapes || doubled) && q + 1 == end_ && !atEnd_)
                return kNeedMore;
            if (escapes && q + 1 < end_ && !IsLineEnd(q[1])) {
                value += q[1];
                q += 2;
                continue;
            }
            if (doubled && q + 1 < end_ && q[1] == quote) {
                value += quote;
                q += 2;
                continue;
            }
            if (doubled) {
                ++q;  // the closing quote
                break;
            }
            if (quote == 0 && c == ' ')
                break;
            value += c;
            ++q;
        }
    }
    handled = true;
    // No delimiter (a quoted one may be empty), or one holding a backslash: the client refuses
    // the line and goes on.
    if (!value.empty() && value.find('\\') == std::string::npos)
        SetDelimiter(std::move(value));
    // The comments taken before the line go with it, and so does the rest of the line.
    p_ = q;
    StartOver();
    scan_.Lex = Lex::kLineComment;
    scan_.LineStart = false;
    return kGoOn;
}

CSplitPass::Step CSplitPass::Quoted(const ByteStopTable& stops) {
    p_ = SkipPlain(p_, end_, stops);
    if (p_ == end_)
        return kGoOn;
    switch (*p_) {
        case '\n':
            ++p_;
            return LineFeedTaken();
        case '\\': {
            if (p_ + 1 == end_) {
                if (!atEnd_)
                    return kNeedMore;
                ++p_;
                return kGoOn;
            }
            const bool lineFeed = p_[1] == '\n';
            p_ += 2;
            return lineFeed ? LineFeedTaken() : kGoOn;
        }
        default:  // the closing quote
            ++p_;
            scan_.Lex = Lex::kCode;
            return kGoOn;
    }
}

CSplitPass::Step CSplitPass::BlockComment() {
    p_ = SkipPlain(p_, end_, kBlockCommentStops);
    if (p_ == end_)
        return kGoOn;
    if (*p_ == '\n') {
        ++p_;
        return LineFeedTaken();
    }
    if (p_ + 1 == end_ && !atEnd_)
        return kNeedMore;
    if (p_ + 1 < end_ && p_[1] == '/') {
        p_ += 2;
        scan_.Lex = Lex::kCode;
        return kGoOn;
    }
    ++p_;
    return kGoOn;
}

CSplitPass::Step CSplitPass::LineComment() {
    p_ = SkipPlain(p_, end_, kLineCommentStops);
    if (p_ == end_)
        return kGoOn;
    scan_.Lex = Lex::kCode;  // the line end is read as code: a blank
    if (!started_)
        return kGoOn;
    if (*p_ == '\r')
        scan_.CommentCrs.push_back(TakenUpToHere());
    // Our backup files were written for a reader that ended a statement at a line end after
    // its delimiter even inside a line comment: a routine whose text ends with a comment has
    // its terminator there. They are read so still.
    if (scan_.OurFile && !delimiter_.empty()) {
        size_t end = TakenUpToHere();
        while (end > scan_.CommentAt && TakenByte(end - 1) == ' ')
            --end;
        const size_t length = delimiter_.size();
        if (end >= scan_.CommentAt + length) {
            bool ends = true;
            for (size_t i = 0; i < length && ends; ++i)
                ends = TakenByte(end - length + i) == delimiter_[i];
            if (ends)
                return EndStatement(end - length, p_);
        }
    }
    return kGoOn;
}

CSplitPass::Step CSplitPass::EndStatement(size_t length, const char* resume) {
    // A statement of blanks and comments alone is dropped: the client sends nothing for it.
    const bool complete = scan_.HasCode;
    if (complete) {
        std::string statement = std::move(carried_);
        statement.append(taken_, size_t(p_ - taken_));
        statement.resize(length);
        MendCommentCrs(statement, scan_.CommentCrs);
        parser_.Statements.push_back(std::move(statement));
        parser_.Delimiters.push_back(delimiter_);
        ++counter_;
    }
    p_ = resume;
    StartOver();
    scan_.LineStart = false;
    if (complete && sink_ != nullptr &&
        sink_->OnAnalyzeProgress(kProgressStatementDone, uint64_t(counter_)) == 0) {
        return kStopped;
    }
    return kGoOn;
}

std::string NormalizeSqlText(std::string_view text) {
    CSqlScanner scan;
    scan.ScanAll(text.data(), text.data() + text.size());
    scan.Flat.resize(scan.TrimmedSize());
    return std::move(scan.Flat);
}

bool CSqlScriptParser::HasPendingText() const {
    return !Statements.empty() && Delimiters.size() == Statements.size() &&
           Delimiters.back().empty();
}

int CSqlScriptParser::SplitStatements(CAnalyzeCallBackBase* sink, std::string_view text) {
    try {
        return CSplitPass(*this, sink, false).Run(text);
    } catch (const std::bad_alloc&) {
        return kSplitNoMemory;
    }
}

int CSqlScriptParser::GetStatements(std::vector<std::string>& out) const {
    size_t n = Statements.size();
    if (n > 0 && Delimiters.size() == n && Delimiters.back().empty())
        --n;
    out.assign(Statements.begin(), Statements.begin() + std::ptrdiff_t(n));
    return ClampCount(int64_t(Statements.size()));
}

int CSqlScriptParser::CompletePendingStatement() {
    if (!HasPendingText())
        return kPendingNone;
    // The end of the script ends its last line: what waited for more text is read now.
    try {
        CSplitPass(*this, nullptr, true).Run({});
    } catch (const std::bad_alloc&) {
        return kPendingCut;  // the last statement could not be read: never a quiet success
    }
    if (!HasPendingText())
        return kPendingNone;
    switch (scan_.Lex) {
        case ScriptLex::kSingle:
        case ScriptLex::kDouble:
        case ScriptLex::kBackquote:
        case ScriptLex::kBlockComment:
            return kPendingCut;
        default:
            break;
    }
    const bool hasCode = scan_.HasCode;
    const std::vector<size_t> crs = std::move(scan_.CommentCrs);
    AtStatementStart = 1;
    scan_ = CScriptScan{};
    scan_.TextStart = false;
    if (!hasCode) {
        Statements.pop_back();
        Delimiters.pop_back();
        return kPendingNone;
    }
    std::string& statement = Statements.back();
    size_t last = statement.size();
    while (last > 0 && IsSpace(statement[last - 1]))
        --last;
    statement.resize(last);
    MendCommentCrs(statement, crs);
    Delimiters.back() = Delimiter.empty() ? ";" : Delimiter;
    return kPendingCompleted;
}

void CSqlScriptParser::Reset(std::string& tail) {
    tail.clear();
    if (HasPendingText())
        tail = std::move(Statements.back());
    Statements.clear();
    Delimiters.clear();
    AtStatementStart = 1;
    NulInCode = 0;
    Delimiter.assign(1, ';');  // not = ";": GCC 12 gives a false -Wrestrict for that at -O3
    scan_ = CScriptScan{};
}

int CSqlScriptParser::SplitFile(const std::string& path, CAnalyzeCallBackBase* sink,
                                int64_t chunkBytes) {
    CMappedFileReader reader;
    if (reader.Open(path) != 0)
        return kSplitFileFailed;
    if (reader.FileSize == 0) {
        reader.Close();
        return kSplitFileFailed;
    }
    std::string tail;
    std::string text;
    if (chunkBytes <= 0 || uint64_t(chunkBytes) >= reader.FileSize) {
        if (reader.ReadAll(text) != kReadDelivered) {
            reader.Close();
            return kSplitFileFailed;
        }
        Reset(tail);
        const int rc = SplitStatements(sink, text);
        const bool notSql = NulInCode != 0;
        if (rc < 0 || notSql)
            Reset(tail);
        reader.Close();
        return rc < 0 ? kSplitFileStopped : notSql ? kSplitFileNotSqlText : rc;
    }

    if (sink != nullptr && sink->OnAnalyzeProgress(kProgressFileSize, reader.FileSize) == 0) {
        reader.Close();
        return kSplitFileStopped;
    }
    Reset(tail);
    int last = 0;
    for (;;) {
        const int read = reader.ReadChunk(text, uint64_t(chunkBytes));
        if (read == kReadNothingLeft)
            break;
        if (read != kReadDelivered) {
            reader.Close();
            return kSplitFileFailed;
        }
        last = SplitStatements(sink, text);
        if (last < 0 || NulInCode != 0) {
            reader.Close();
            Reset(tail);
            return last < 0 ? kSplitFileStopped : kSplitFileNotSqlText;
        }
    }
    reader.Close();
    return last;
}
