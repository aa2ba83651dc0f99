// The splitting half of CSqlScriptParser, and NormalizeSqlText.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>

#include "engine/dump/BackupFileHeader.h"
#include "engine/sql/ByteRuns.h"
#include "engine/sql/MappedFileReader.h"
#include "engine/sql/SqlScanner.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The first piece of a file read in pieces (SplitFile).
constexpr uint64_t kFirstPieceBytes = 512 * 1024;

// The bytes that may end a run of plain text in each kind of text; in code the first byte of
// the delimiter too (see CSplitPass::SetDelimiter). A CR matters in code only before the first
// code of a statement, where every byte is looked at. A backslash in code may be a command of
// the client; in strings it escapes unless the session's sql_mode has NO_BACKSLASH_ESCAPES.
constexpr ByteStopTable kCodeStops = StopTable("\n'\"`-/#\\\0");
constexpr ByteStopTable kSingleStops = StopTable("\n'\\");
constexpr ByteStopTable kDoubleStops = StopTable("\n\"\\");
constexpr ByteStopTable kSingleStopsNoEscapes = StopTable("\n'");
constexpr ByteStopTable kDoubleStopsNoEscapes = StopTable("\n\"");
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

// Drops the CR of each CR LF in `statement`, as the client drops it from the lines it reads.
void DropCrOfCrLf(std::string& statement) {
    size_t out = statement.find("\r\n");
    if (out == std::string::npos)
        return;
    for (size_t i = out; i < statement.size(); ++i) {
        if (statement[i] != '\r' || i + 1 == statement.size() || statement[i + 1] != '\n')
            statement[out++] = statement[i];
    }
    statement.resize(out);
}

// ---- The session's sql_mode, as far as it decides what a backslash in a string is

// The bit of NO_BACKSLASH_ESCAPES in a numeric sql_mode (as binary-log events give it).
constexpr uint64_t kModeNoBackslashEscapesBit = uint64_t(1) << 20;

// A token of a SET statement: a word (names, @variables, @@system.variables, keywords, in lower
// case), a quoted string's value, a number, or one other byte ("=" also for ":=").
struct CSetToken {
    enum TokenKind : uint8_t { kWord, kString, kNumber, kOther };
    TokenKind Kind;
    std::string Text;

    bool Is(char punctuation) const {
        return Kind == kOther && Text.size() == 1 && Text[0] == punctuation;
    }
};

bool IsWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || c == '_' ||
           c == '$' || c == '@' || c == '.' || u >= 0x80;
}

// The tokens of `statement` up to its first ";" outside quotes, comments left out and version
// comments read as code; strings read with or without backslash escapes.
std::vector<CSetToken> SetTokens(std::string_view statement, bool noBackslashEscapes) {
    std::vector<CSetToken> tokens;
    const char* p = statement.data();
    const char* const end = p + statement.size();
    while (p < end) {
        const char c = *p;
        if (IsSpace(c)) {
            ++p;
        } else if (c == '/' && end - p >= 2 && p[1] == '*') {
            const char* q = p + 2;
            if (q < end && *q == 'M')
                ++q;
            if (q < end && *q == '!') {  // a version comment: its digits go, its code stays
                ++q;
                while (q < end && *q >= '0' && *q <= '9')
                    ++q;
                p = q;
            } else {
                const size_t close = statement.find("*/", size_t(p - statement.data()) + 2);
                p = close == std::string_view::npos ? end : statement.data() + close + 2;
            }
        } else if (c == '*' && end - p >= 2 && p[1] == '/') {
            p += 2;  // the end of a version comment
        } else if (c == '#' ||
                   (c == '-' && end - p >= 2 && p[1] == '-' && (end - p == 2 || IsSpace(p[2])))) {
            while (p < end && *p != '\n')
                ++p;
        } else if (c == '\'' || c == '"' || c == '`') {
            std::string value;
            ++p;
            while (p < end) {
                if (*p == '\\' && c != '`' && !noBackslashEscapes && p + 1 < end) {
                    value += p[1];
                    p += 2;
                } else if (*p == c && p + 1 < end && p[1] == c) {
                    value += c;
                    p += 2;
                } else if (*p == c) {
                    ++p;
                    break;
                } else {
                    value += *p++;
                }
            }
            tokens.push_back({c == '`' ? CSetToken::kWord : CSetToken::kString,
                              c == '`' ? AsciiToLower(value) : std::move(value)});
        } else if (IsWordByte(c)) {
            const char* q = p;
            bool digits = true;
            while (q < end && IsWordByte(*q)) {
                digits = digits && *q >= '0' && *q <= '9';
                ++q;
            }
            tokens.push_back({digits ? CSetToken::kNumber : CSetToken::kWord,
                              AsciiToLower(std::string_view(p, size_t(q - p)))});
            p = q;
        } else if (c == ';') {
            break;  // a block of several statements: the first one's SET is read
        } else if (c == ':' && end - p >= 2 && p[1] == '=') {
            tokens.push_back({CSetToken::kOther, "="});
            p += 2;
        } else {
            tokens.push_back({CSetToken::kOther, std::string(1, c)});
            ++p;
        }
    }
    return tokens;
}

bool ModeNamesNoBackslashEscapes(std::string_view names) {
    size_t start = 0;
    while (start <= names.size()) {
        const size_t comma = std::min(names.find(',', start), names.size());
        std::string_view name = names.substr(start, comma - start);
        while (!name.empty() && IsSpace(name.front()))
            name.remove_prefix(1);
        while (!name.empty() && IsSpace(name.back()))
            name.remove_suffix(1);
        if (AsciiEqualsNoCase(name, "NO_BACKSLASH_ESCAPES"))
            return true;
        start = comma + 1;
    }
    return false;
}

// Whether `text` holds `part` (lower case), ignoring ASCII case.
bool HoldsNoCase(std::string_view text, std::string_view part) {
    for (size_t at = 0; at + part.size() <= text.size(); ++at) {
        if ((text[at] | 0x20) == part[0] && AsciiStartsWithNoCase(text.substr(at), part))
            return true;
    }
    return false;
}

bool IsSessionSqlMode(std::string_view word) {
    return word == "@@sql_mode" || word == "@@session.sql_mode" || word == "@@local.sql_mode";
}

// Whether the mode an assignment's value gives has NO_BACKSLASH_ESCAPES; nullopt when the
// splitter cannot tell (an expression).
std::optional<bool> ModeValue(const std::vector<CSetToken>& value, const CScriptSqlMode& mode) {
    if (value.size() != 1)
        return std::nullopt;
    const CSetToken& token = value.front();
    switch (token.Kind) {
        case CSetToken::kString:
            return ModeNamesNoBackslashEscapes(token.Text);
        case CSetToken::kNumber:
            return (std::strtoull(token.Text.c_str(), nullptr, 10) & kModeNoBackslashEscapesBit) !=
                   0;
        case CSetToken::kWord:
            if (IsSessionSqlMode(token.Text))
                return mode.NoBackslashEscapes;
            if (token.Text == "default")  // servers start without it
                return false;
            for (const auto& [name, saved] : mode.Saved) {
                if (name == token.Text)
                    return saved;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// What a complete statement does to the session's sql_mode: a SET of it (by name, number,
// DEFAULT, @@sql_mode or a user variable), or of a user variable that saves a mode. Other
// statements, SET GLOBAL and SET STATEMENT ... FOR leave it as it is.
void FollowSqlMode(std::string_view statement, CScriptSqlMode& mode) {
    // Cheap tests first: every INSERT of a dump passes here.
    size_t at = 0;
    while (at < statement.size() && IsSpace(statement[at]))
        ++at;
    if (at == statement.size() || ((statement[at] | 0x20) != 's' && statement[at] != '/'))
        return;
    if (!HoldsNoCase(statement, "sql_mode") && !HoldsNoCase(statement, "backslash_escapes"))
        return;
    const std::vector<CSetToken> tokens = SetTokens(statement, mode.NoBackslashEscapes);
    if (tokens.size() < 2 || tokens[0].Kind != CSetToken::kWord || tokens[0].Text != "set" ||
        (tokens[1].Kind == CSetToken::kWord && tokens[1].Text == "statement"))
        return;
    bool global = false;  // a scope word holds for the assignments after it
    size_t i = 1;
    while (i < tokens.size()) {
        // One assignment: its target up to "=", its value up to a comma outside parentheses.
        std::vector<std::string_view> target;
        while (i < tokens.size() && !tokens[i].Is('='))
            target.push_back(tokens[i++].Text);
        ++i;
        std::vector<CSetToken> value;
        int depth = 0;
        while (i < tokens.size() && (depth > 0 || !tokens[i].Is(','))) {
            depth += tokens[i].Is('(') ? 1 : tokens[i].Is(')') ? -1 : 0;
            value.push_back(tokens[i++]);
        }
        ++i;
        if (!target.empty() && (target.front() == "global" || target.front() == "session" ||
                                target.front() == "local")) {
            global = target.front() == "global";
            target.erase(target.begin());
        }
        if (target.size() != 1)
            continue;
        const std::string_view name = target.front();
        const std::optional<bool> noEscapes = ModeValue(value, mode);
        if ((name == "sql_mode" && !global) || IsSessionSqlMode(name)) {
            if (noEscapes)
                mode.NoBackslashEscapes = *noEscapes;
        } else if (name.size() > 1 && name[0] == '@' && name[1] != '@') {
            auto saved = std::find_if(mode.Saved.begin(), mode.Saved.end(),
                                      [&](const auto& entry) { return entry.first == name; });
            if (!noEscapes) {
                if (saved != mode.Saved.end())
                    mode.Saved.erase(saved);
            } else if (saved != mode.Saved.end()) {
                saved->second = *noEscapes;
            } else {
                mode.Saved.emplace_back(name, *noEscapes);
            }
        }
    }
}

// ---- The client's own commands

enum class CommandAction : uint8_t {
    kUse,        // a USE of the database
    kSetNames,   // the client's character set: a SET NAMES
    kSource,     // the statements of a file
    kRefuse,     // runs a program: never carried out
    kGo,         // ends the statement under way
    kClear,      // drops the statement under way
    kDelimiter,  // read by CSplitPass::DelimiterLine in its long form
    kNothing,    // changes nothing a script sends
};

struct CClientCommand {
    std::string_view Name;
    char Letter;  // of the short form, a backslash and this letter
    bool TakesArgument;
    CommandAction Action;
};

// The client's commands that a script may use; the others (quit, help, connect, ...) are not
// read as commands.
constexpr CClientCommand kClientCommands[] = {
    {"charset", 'C', true, CommandAction::kSetNames},
    {"clear", 'c', false, CommandAction::kClear},
    {"delimiter", 'd', true, CommandAction::kDelimiter},
    {"ego", 'G', false, CommandAction::kGo},  // as go, the result shown in rows
    {"go", 'g', false, CommandAction::kGo},
    {"notee", 't', false, CommandAction::kNothing},
    {"nowarning", 'w', false, CommandAction::kNothing},
    {"pager", 'P', true, CommandAction::kRefuse},
    {"print", 'p', false, CommandAction::kNothing},
    {"prompt", 'R', true, CommandAction::kNothing},
    {"rehash", '#', false, CommandAction::kNothing},
    {"source", '.', true, CommandAction::kSource},
    {"status", 's', false, CommandAction::kNothing},
    {"system", '!', true, CommandAction::kRefuse},
    {"tee", 'T', true, CommandAction::kNothing},
    {"use", 'u', true, CommandAction::kUse},
    {"warnings", 'W', false, CommandAction::kNothing},
};

// Whether a long form may start with `c` (a cheap test at every line start).
bool MayStartLongForm(char c) {
    switch (c | 0x20) {
        case 'c':
        case 'e':
        case 'g':
        case 'n':
        case 'p':
        case 'r':
        case 's':
        case 't':
        case 'u':
        case 'w':
            return true;
        default:
            return false;
    }
}

// The first command whose name begins with `word` (any letter case), or the one it names
// whole with `whole`.
const CClientCommand* CommandBegunBy(std::string_view word, bool whole) {
    for (const CClientCommand& command : kClientCommands) {
        if (word.size() > command.Name.size() || (whole && word.size() != command.Name.size()))
            continue;
        size_t i = 0;
        while (i < word.size() && (word[i] | 0x20) == command.Name[i])
            ++i;
        if (i == word.size())
            return &command;
    }
    return nullptr;
}

const CClientCommand* CommandNamed(std::string_view word) {
    return CommandBegunBy(word, true);
}

const CClientCommand* CommandLettered(char letter) {
    for (const CClientCommand& command : kClientCommands) {
        if (command.Letter == letter)
            return &command;
    }
    return nullptr;
}

// The client's reading of a command's argument in [p, end), after the command's name: blanks
// skipped, then a quoted text ('...', "..." or `...`) or the bytes up to a space. A backslash
// takes the byte after it as it is (in the long form not between back-quotes); in the long
// form a doubled quote stands for one. Empty when there is none; nullopt when a quote does not
// close.
std::optional<std::string> CommandArgument(const char* p, const char* end, bool shortForm) {
    while (p < end && IsSpace(*p))
        ++p;
    char quote = 0;
    if (p < end && (*p == '\'' || *p == '"' || *p == '`'))
        quote = *p++;
    std::string value;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '\\' && p + 1 < end && (shortForm || quote != '`')) {
            value += *++p;
        } else if (!shortForm && quote != 0 && c == quote && p + 1 < end && p[1] == quote) {
            value += *++p;
        } else if (c == (quote != 0 ? quote : ' ')) {
            return value;
        } else {
            value += c;
        }
    }
    if (quote != 0)
        return std::nullopt;
    return value;
}

// The client's reading of the file name of a source command in [p, end), after the command's
// name: the rest of the line, blanks inside it kept (a folder's name may hold one), blanks and
// control characters at both ends cut. Quotes are part of the name, as for the client.
std::string SourceName(const char* p, const char* end) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; };
    while (p < end && blank(*p))
        ++p;
    while (end > p && blank(end[-1]))
        --end;
    return std::string(p, size_t(end - p));
}

// The long form of a command that `text` (from its first byte, a line without its line end or
// a statement) is, with its argument: the first word (up to a space or a tab) names it, and
// whatever follows the word must be the argument of a command that takes one.
const CClientCommand* LongForm(std::string_view text, std::string& argument) {
    const size_t wordEnd = std::min(text.find_first_of(" \t"), text.size());
    const CClientCommand* command = CommandNamed(text.substr(0, wordEnd));
    if (command == nullptr)
        return nullptr;
    const char* rest = text.data() + wordEnd;
    const char* end = text.data() + text.size();
    if (std::all_of(rest, end, IsSpace)) {
        argument.clear();
        return command;
    }
    if (!command->TakesArgument)
        return nullptr;
    if (command->Action == CommandAction::kSource) {
        argument = SourceName(rest, end);
        return command;
    }
    std::optional<std::string> value = CommandArgument(rest, end, false);
    if (!value || value->empty())
        return nullptr;
    argument = std::move(*value);
    return command;
}

// A line of the script in a message: at most 100 bytes of it.
std::string QuotedLine(std::string_view line) {
    return "\"" +
           (line.size() > 100 ? std::string(line.substr(0, 97)) + "..." : std::string(line)) + "\"";
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::pair<uint64_t, uint64_t> FileIdentity(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {0, 0};
    return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// The sink of a sourced file's passes: the statements are the script's, the progress is the
// line that sources the file's (so a cancel is still heard while the file is read).
class CSourceProgress : public CAnalyzeCallBackBase {
  public:
    CSourceProgress(CAnalyzeCallBackBase* outer, uint64_t at) : outer_(outer), at_(at) {}
    // The sink to give the passes: none when the script's split has none.
    CAnalyzeCallBackBase* Sink() { return outer_ != nullptr ? this : nullptr; }
    int OnAnalyzeProgress(int kind, uint64_t amount) override {
        if (kind == kProgressStatementDone)
            return outer_->OnAnalyzeProgress(kind, amount);
        if (kind == kProgressConsumed)
            return outer_->OnAnalyzeProgress(kind, at_);
        return 1;
    }

  private:
    CAnalyzeCallBackBase* const outer_;
    const uint64_t at_;
};

}  // namespace

bool IsKeptClientCommand(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    std::string argument;
    const CClientCommand* command =
        text.size() >= 2 && text[0] == '\\' ? CommandLettered(text[1]) : LongForm(text, argument);
    return command != nullptr &&
           (command->Action == CommandAction::kSource || command->Action == CommandAction::kRefuse);
}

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
          mode_(parser.sessionMode_),
          scan_(parser.scan_) {
        SetDelimiter(parser.Delimiter);
    }

    // SplitStatements over `text`.
    int Run(std::string_view text);
    // The entries this pass completed (statements, and the entries of the client's commands
    // and of the files they source).
    int64_t Completed() const { return completed_; }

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
    // The client's commands at the start of a line: the long form (no code of a statement
    // before it) and the short form. `handled` stays false when the line is none.
    Step LongFormLine(bool& handled);
    Step ShortForm(bool& handled);
    // Carries out `command` (`line` its text in messages and kept entries).
    Step Carry(const CClientCommand& command, const std::string& argument, std::string_view line);
    // The statements of the file `name` names, in their place.
    Step Source(const std::string& name, std::string_view line);
    Step SplitSourced(CMappedFileReader& reader, const std::string& path);
    // With SourceEachFileOnce: true when `file` was read under the delimiter and sql_mode
    // now in force, which then become those it left.
    bool ReadAlready(const std::pair<uint64_t, uint64_t>& file);
    // Completes an entry: `text` with `delimiter` joins the statements and the sink is told.
    Step Emit(std::string text, std::string_view delimiter);
    // An entry saying why a command of the client was not carried out.
    Step Refuse(std::string reason) { return Emit(std::move(reason), kClientCommandRefused); }
    // The end of the line from `q` (its CR or LF, or the end of the text at its end); null
    // when more text is needed to know it.
    const char* LineEndFrom(const char* q) const;
    // Leaves out the bytes from p_ to `resume` from the statement under way (a short form
    // inside it), which goes on at `resume`.
    void SpliceTo(const char* resume);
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
    // StartOver with the next statement starting at `resume`, inside a line.
    void StartOverAt(const char* resume);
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
    CScriptSqlMode mode_;
    CSqlScriptParser::CScriptScan scan_;

    int64_t counter_ = 0;
    int64_t completed_ = 0;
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
    parser_.sessionMode_ = std::move(mode_);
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
                step = Quoted(mode_.NoBackslashEscapes ? kSingleStopsNoEscapes : kSingleStops);
                break;
            case Lex::kDouble:
                step = Quoted(mode_.NoBackslashEscapes ? kDoubleStopsNoEscapes : kDoubleStops);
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
        if (scan_.OurFile && parser_.sourceDepth_ == 0)
            parser_.OwnBackupFile = 1;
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

void CSplitPass::StartOverAt(const char* resume) {
    p_ = resume;
    StartOver();
    scan_.LineStart = false;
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
    // The client's long forms open lines: in a script of the client each line's first byte is
    // looked at, also inside a statement.
    const bool commands = scan_.LineStart && !scan_.OurFile;
    if (scan_.HasCode && !commands) {
        p_ = SkipPlain(p_, end_, codeStops_);
        if (p_ == end_)
            return kGoOn;
    }
    const char c = *p_;
    // A short form stands anywhere in code, as the client looks at every backslash there.
    if ((c == '\\' && !scan_.OurFile) || (commands && !scan_.HasCode && MayStartLongForm(c))) {
        bool handled = false;
        const Step step = c == '\\' ? ShortForm(handled) : LongFormLine(handled);
        if (step != kGoOn || handled)
            return step;
    }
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
    const char* lineEnd = LineEndFrom(q);
    if (lineEnd == nullptr)
        return kNeedMore;
    const std::optional<std::string> value = CommandArgument(q, lineEnd, false);
    if (!value)
        return kGoOn;  // the quote does not close: statement text
    handled = true;
    // No delimiter (a quoted one may be empty), or one holding a backslash: the client refuses
    // the line and goes on.
    if (!value->empty() && value->find('\\') == std::string::npos)
        SetDelimiter(*value);
    // The comments taken before the line go with it, and so does the rest of the line.
    StartOverAt(lineEnd);
    return kGoOn;
}

const char* CSplitPass::LineEndFrom(const char* q) const {
    while (q < end_ && !IsLineEnd(*q))
        ++q;
    return q < end_ || atEnd_ ? q : nullptr;
}

// A line that opens with the long form of a command and holds neither the delimiter nor "\g":
// the client reads the whole line as the command.
CSplitPass::Step CSplitPass::LongFormLine(bool& handled) {
    // The first word, as far as it may still name a command.
    const char* q = p_;
    while (q < end_ && *q != ' ' && *q != '\t' && !IsLineEnd(*q)) {
        ++q;
        if (CommandBegunBy(std::string_view(p_, size_t(q - p_)), false) == nullptr)
            return kGoOn;
    }
    if (q == end_ && !atEnd_)
        return kNeedMore;
    if (CommandNamed(std::string_view(p_, size_t(q - p_))) == nullptr)
        return kGoOn;
    const char* lineEnd = LineEndFrom(q);
    if (lineEnd == nullptr)
        return kNeedMore;
    const std::string_view line(p_, size_t(lineEnd - p_));
    std::string argument;
    const CClientCommand* command = LongForm(line, argument);
    if (command == nullptr || command->Action == CommandAction::kDelimiter ||
        line.find(delimiter_) != std::string_view::npos ||
        line.find("\\g") != std::string_view::npos)
        return kGoOn;
    handled = true;
    StartOverAt(lineEnd);  // the comments taken before the line go with it
    return Carry(*command, argument, line);
}

// A backslash in code. At the end of a line it goes (the client reads it as the line's end, so
// "VALUES (1, \" and "2);" on the next line are one statement). Before a command's letter it
// is that command: one that takes an argument takes the line up to the delimiter (the new one,
// after \d), a source's file name all of it; the text after it goes on. A statement under way
// goes on after the command, but for \g and \G (which end it), \c and \. (which drop it).
// Before any other byte both stay text, and that byte opens nothing (a quote no string).
CSplitPass::Step CSplitPass::ShortForm(bool& handled) {
    if (p_ + 1 == end_ && !atEnd_)
        return kNeedMore;
    if (p_ + 1 == end_ || IsLineEnd(p_[1])) {
        handled = true;
        SpliceTo(p_ + 1);
        return kGoOn;
    }
    const CClientCommand* command = CommandLettered(p_[1]);
    if (command == nullptr) {
        handled = true;
        TakeCode(2);
        return kGoOn;
    }
    const char* after = p_ + 2;
    if (command->Action == CommandAction::kGo) {
        handled = true;
        return EndStatement(TakenUpToHere(), after);
    }
    if (!command->TakesArgument) {
        handled = true;
        if (command->Action == CommandAction::kClear) {
            StartOverAt(after);
        } else {
            SpliceTo(after);
        }
        return kGoOn;
    }
    const char* lineEnd = LineEndFrom(after);
    if (lineEnd == nullptr)
        return kNeedMore;
    handled = true;
    const std::string argument = command->Action == CommandAction::kSource
                                     ? SourceName(after, lineEnd)
                                     : CommandArgument(after, lineEnd, true).value_or("");
    if (command->Action == CommandAction::kDelimiter && !argument.empty() &&
        argument.find('\\') == std::string::npos)
        SetDelimiter(argument);
    const std::string_view rest(after, size_t(lineEnd - after));
    const size_t at = rest.find(delimiter_);
    const char* lineCut = at == std::string_view::npos ? lineEnd : after + at;
    const char* resume = at == std::string_view::npos ? lineEnd : lineCut + delimiter_.size();
    const std::string_view line(p_, size_t(lineCut - p_));
    if (command->Action == CommandAction::kSource) {
        StartOverAt(resume);
    } else {
        SpliceTo(resume);
    }
    return Carry(*command, argument, line);
}

void CSplitPass::SpliceTo(const char* resume) {
    if (started_)
        carried_.append(taken_, size_t(p_ - taken_));
    p_ = taken_ = resume;
    scan_.LineStart = false;
}

CSplitPass::Step CSplitPass::Carry(const CClientCommand& command, const std::string& argument,
                                   std::string_view line) {
    switch (command.Action) {
        case CommandAction::kUse:
        case CommandAction::kSetNames: {
            if (argument.empty())  // as the server refuses it
                return Emit(std::string(line), delimiter_);
            if (command.Action == CommandAction::kUse)
                return Emit("USE `" + ReplaceAll(argument, "`", "``") + "`", delimiter_);
            return Emit(
                "SET NAMES '" + ReplaceAll(ReplaceAll(argument, "\\", "\\\\"), "'", "''") + "'",
                delimiter_);
        }
        case CommandAction::kSource:
            return Source(argument, line);
        case CommandAction::kRefuse:
            if (parser_.KeepClientCommands != 0)
                return Emit(std::string(line), delimiter_);
            return Refuse("The client command \"" + std::string(command.Name) +
                          "\" is not run: " + QuotedLine(line) + ".");
        default:
            return kGoOn;
    }
}

CSplitPass::Step CSplitPass::Emit(std::string text, std::string_view delimiter) {
    if (delimiter != kClientCommandRefused)
        ++parser_.statementsSplit_;
    parser_.Statements.push_back(std::move(text));
    parser_.Delimiters.emplace_back(delimiter);
    ++counter_;
    ++completed_;
    if (sink_ != nullptr &&
        sink_->OnAnalyzeProgress(kProgressStatementDone, uint64_t(counter_)) == 0)
        return kStopped;
    return kGoOn;
}

CSplitPass::Step CSplitPass::Source(const std::string& name, std::string_view line) {
    if (parser_.KeepClientCommands != 0)
        return Emit(std::string(line), delimiter_);
    if (name.empty())
        return Refuse("The client command \"source\" names no file: " + QuotedLine(line) + ".");
    std::string path = name;
    if (name.front() != '/') {
        if (parser_.ScriptFolder.empty())
            return Refuse(
                "The client command \"source\" names a file by a relative name in a script "
                "that is no file: " +
                QuotedLine(line) + ".");
        path = parser_.ScriptFolder + "/" + name;
    }
    CMappedFileReader reader;
    if (reader.Open(path) != 0) {
        parser_.NoteSourcedFault(kScriptFileUnreadable, path);
        return Refuse("The file of the client command \"source\" cannot be read: " + path);
    }
    const std::pair<uint64_t, uint64_t> identity = FileIdentity(reader.FileHandle);
    std::vector<std::pair<uint64_t, uint64_t>>& chain = parser_.sourceChain_;
    if (std::find(chain.begin(), chain.end(), identity) != chain.end())
        return Refuse(
            "The file of the client command \"source\" is being read already (it sources "
            "itself): " +
            path);
    if (ReadAlready(identity))
        return kGoOn;
    CSqlScriptParser::CSourcedRead read{identity, delimiter_, mode_, {}, {}, 0};
    const int64_t statementsBefore = parser_.statementsSplit_;
    // The parser's own fields are the sourced file's while it is split, and as they were after.
    chain.push_back(identity);
    std::string folder = std::move(parser_.ScriptFolder);
    const std::string delimiter = parser_.Delimiter;
    CScriptSqlMode mode = parser_.sessionMode_;
    const int32_t atStart = parser_.AtStatementStart;
    CSqlScriptParser::CScriptScan scan = std::move(parser_.scan_);
    parser_.ScriptFolder = FolderOf(path);
    ++parser_.sourceDepth_;
    const Step step = SplitSourced(reader, path);
    --parser_.sourceDepth_;
    parser_.ScriptFolder = std::move(folder);
    parser_.Delimiter = delimiter;
    parser_.sessionMode_ = std::move(mode);
    parser_.AtStatementStart = atStart;
    parser_.scan_ = std::move(scan);
    chain.pop_back();
    if (parser_.SourceEachFileOnce != 0) {
        read.DelimiterAfter = delimiter_;
        read.ModeAfter = mode_;
        read.Statements = parser_.statementsSplit_ - statementsBefore;
        parser_.sourcedReads_.push_back(std::move(read));
    }
    return step;
}

bool CSplitPass::ReadAlready(const std::pair<uint64_t, uint64_t>& file) {
    if (parser_.SourceEachFileOnce == 0)
        return false;
    for (const CSqlScriptParser::CSourcedRead& read : parser_.sourcedReads_) {
        if (read.File == file && read.Delimiter == delimiter_ && read.Mode == mode_) {
            parser_.statementsSplit_ += read.Statements;
            SetDelimiter(read.DelimiterAfter);
            mode_ = read.ModeAfter;
            return true;
        }
    }
    return false;
}

// The file is split by passes of its own into the same statements, starting with the current
// delimiter, which it leaves as the client's one delimiter; this pass's state waits in its
// working copies meanwhile.
CSplitPass::Step CSplitPass::SplitSourced(CMappedFileReader& reader, const std::string& path) {
    CSqlScriptParser& parser = parser_;
    parser.Delimiter = delimiter_;
    parser.sessionMode_ = mode_;
    parser.AtStatementStart = 1;
    parser.scan_ = CSqlScriptParser::CScriptScan{};
    const int64_t at = int64_t(p_ - begin_) + offset_;
    // (The restore's sink reads amounts below 2 as steps of another kind.)
    CSourceProgress progress(sink_, uint64_t(std::max<int64_t>(at, 2)));
    CAnalyzeCallBackBase* const sink = progress.Sink();
    std::string text;
    std::string reason;
    for (;;) {
        const int read = reader.ReadChunk(text, uint64_t(parser.sourceChunkBytes_));
        if (read == kReadNothingLeft)
            break;
        if (read != kReadDelivered) {
            reason = "The file of the client command \"source\" cannot be read: " + path;
            parser.NoteSourcedFault(kScriptFileUnreadable, path);
            break;
        }
        CSplitPass pass(parser, sink, false);
        const int rc = pass.Run(text);
        counter_ += pass.Completed();
        completed_ += pass.Completed();
        // (The file that holds it is known before a sink that heard of it cancels.)
        if (parser.NulInCode != 0)
            parser.NoteSourcedFault(kScriptFileNotSqlText, path);
        if (rc == kSplitCancelled)
            return kStopped;
        if (parser.NulInCode != 0) {  // no script: the split ends as the caller learns of it
            if (parser.HasPendingText()) {
                parser.Statements.pop_back();
                parser.Delimiters.pop_back();
            }
            return kGoOn;
        }
    }
    // The end of the file ends its last statement, as the client sends it.
    int64_t done = 0;
    const int pending = reason.empty() ? parser.CompletePending(sink, &done) : kPendingCut;
    counter_ += done;
    completed_ += done;
    if (pending == kPendingCut && parser.HasPendingText()) {
        parser.Statements.pop_back();
        parser.Delimiters.pop_back();
        if (reason.empty()) {
            reason =
                "The file of the client command \"source\" ends inside a quoted text or a "
                "comment: " +
                path;
            parser.NoteSourcedFault(kScriptFileCut, path);
        }
    }
    // Its delimiter and its sql_mode hold after it, as the client's and the session's do.
    SetDelimiter(parser.Delimiter);
    mode_ = parser.sessionMode_;
    return reason.empty() ? kGoOn : Refuse(std::move(reason));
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
    std::string statement;
    if (complete) {
        statement = std::move(carried_);
        statement.append(taken_, size_t(p_ - taken_));
        statement.resize(length);
        MendCommentCrs(statement, scan_.CommentCrs);
        if (!scan_.OurFile)
            DropCrOfCrLf(statement);
    }
    StartOverAt(resume);
    if (!complete)
        return kGoOn;
    // "source f.sql;": the client reads a statement that is a command as the command.
    if (!scan_.OurFile && MayStartLongForm(statement.front())) {
        std::string argument;
        if (const CClientCommand* command = LongForm(statement, argument)) {
            switch (command->Action) {
                case CommandAction::kSource:
                case CommandAction::kSetNames:
                case CommandAction::kRefuse:
                    return Carry(*command, argument, statement);
                case CommandAction::kClear:
                case CommandAction::kNothing:
                    return kGoOn;
                default:
                    break;  // the server reads it as the client would have it
            }
        }
    }
    FollowSqlMode(statement, mode_);
    return Emit(std::move(statement), delimiter_);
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
    return CompletePending(nullptr, nullptr);
}

int CSqlScriptParser::CompletePending(CAnalyzeCallBackBase* sink, int64_t* completed) {
    if (!HasPendingText())
        return kPendingNone;
    // The end of the script ends its last line: what waited for more text is read now.
    try {
        CSplitPass pass(*this, sink, true);
        pass.Run({});
        if (completed != nullptr)
            *completed += pass.Completed();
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
    const bool ours = scan_.OurFile;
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
    if (!ours)
        DropCrOfCrLf(statement);
    Delimiters.back() = Delimiter.empty() ? ";" : Delimiter;
    FollowSqlMode(statement, sessionMode_);  // a sourced file's last statement: more follows
    if (completed != nullptr)
        ++*completed;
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
    OwnBackupFile = 0;
    Delimiter.assign(1, ';');  // not = ";": GCC 12 gives a false -Wrestrict for that at -O3
    sessionMode_ = CScriptSqlMode{};
    scan_ = CScriptScan{};
}

void CSqlScriptParser::SplittingFile(const std::string& path, int fd) {
    ScriptFolder = FolderOf(path);
    sourceChain_.assign(1, FileIdentity(fd));
    sourcedReads_.clear();
    statementsSplit_ = 0;
    SourcedFault = kScriptFileSplits;
    SourcedFaultPath.clear();
}

void CSqlScriptParser::NoteSourcedFault(int fault, const std::string& path) {
    if (SourcedFault != kScriptFileSplits)
        return;
    SourcedFault = fault;
    SourcedFaultPath = path;
}

int CSqlScriptParser::SplitFile(const std::string& path, CAnalyzeCallBackBase* sink,
                                int64_t chunkBytes) {
    CMappedFileReader reader;
    if (reader.Open(path) != 0)
        return kSplitFileFailed;
    SplittingFile(path, reader.FileHandle);
    if (chunkBytes > 0)
        sourceChunkBytes_ = chunkBytes;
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
    // The first statements run while the rest of the file is read: the first piece is small
    // and each one after it twice the last, up to chunkBytes. The room for a whole piece is
    // taken at once and filled as the pieces grow, so that it is never copied.
    text.reserve(size_t(chunkBytes));
    uint64_t piece = std::min<uint64_t>(uint64_t(chunkBytes), kFirstPieceBytes);
    for (;;) {
        const int read = reader.ReadChunk(text, piece);
        piece = std::min<uint64_t>(uint64_t(chunkBytes), piece * 2);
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
