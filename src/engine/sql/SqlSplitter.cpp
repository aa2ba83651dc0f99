// The splitting half of CSqlScriptParser, and NormalizeSqlText.
#include <climits>
#include <cstring>
#include <new>

#include "engine/sql/MappedFileReader.h"
#include "engine/sql/SqlScriptParser.h"
#include "platform/AsciiCase.h"

namespace {

enum class StartLine { kOrdinary, kComment, kDelimiter };

// Classifies the first line of a statement, given as `head` (taken in an earlier call) and
// `line` (ending with its line feed), by its plain flattened form: carriage returns dropped,
// the line feed a blank, blanks cut at both ends. A DELIMITER line sets `delimiter`.
StartLine ClassifyStartLine(std::string_view head, std::string_view line, std::string& delimiter) {
    // Most lines are told apart by their first characters; only possible DELIMITER lines are
    // flattened whole.
    char peek[10];
    size_t n = 0;
    bool leading = true;
    for (std::string_view part : {head, line}) {
        for (size_t i = 0; i < part.size() && n < sizeof peek; ++i) {
            char c = part[i];
            if (c == '\r')
                continue;
            if (c == '\n')
                c = ' ';
            if (leading && c == ' ')
                continue;
            leading = false;
            peek[n++] = c;
        }
    }
    if (n == 0)
        return StartLine::kOrdinary;
    if (n == sizeof peek && AsciiEqualsNoCase(std::string_view(peek, n), "DELIMITER ")) {
        std::string flat;
        flat.reserve(head.size() + line.size());
        for (std::string_view part : {head, line}) {
            for (char c : part) {
                if (c == '\r')
                    continue;
                flat.push_back(c == '\n' ? ' ' : c);
            }
        }
        const size_t first = flat.find_first_not_of(' ');
        const size_t last = flat.find_last_not_of(' ');
        flat = flat.substr(first, last - first + 1);
        if (flat.size() > 10) {
            delimiter = flat.substr(10);
            return StartLine::kDelimiter;
        }
        return StartLine::kOrdinary;
    }
    if (peek[0] == '#')
        return StartLine::kComment;
    if (n >= 2 && ((peek[0] == '-' && peek[1] == '-') || (peek[0] == '/' && peek[1] == '/'))) {
        return StartLine::kComment;
    }
    return StartLine::kOrdinary;
}

int ClampCount(int64_t n) {
    return n > INT_MAX ? INT_MAX : int(n);
}

// What a server or client takes for blanks around a statement.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Makes `text`, the bytes of one statement as the script holds them, the statement: the blanks
// before it go and, when it ends with `delimiter` followed only by blanks and line ends, so do
// those; every byte between stays, line ends included. False (text unchanged) when `delimiter`
// is not at its end (a delimiter spread over a line end, or holding a carriage return, which
// only the flattened form joins).
bool CutStatementBytes(std::string& text, std::string_view delimiter) {
    size_t last = text.size();
    while (last > 0 && (text[last - 1] == ' ' || text[last - 1] == '\r' || text[last - 1] == '\n'))
        --last;
    if (last < delimiter.size() ||
        text.compare(last - delimiter.size(), delimiter.size(), delimiter) != 0) {
        return false;
    }
    last -= delimiter.size();
    size_t first = 0;
    while (first < last && IsSpace(text[first]))
        ++first;
    text.resize(last);
    text.erase(0, first);
    return true;
}

}  // namespace

std::string NormalizeSqlText(std::string_view text) {
    CSqlScanner scan;
    scan.ScanAll(text.data(), text.data() + text.size());
    scan.Flat.resize(scan.TrimmedSize());
    return std::move(scan.Flat);
}

int CSqlScriptParser::SplitStatements(CAnalyzeCallBackBase* sink, std::string_view text) {
    try {
        // The raw text taken so far: `carried` from earlier calls, then text[taken..p).
        std::string carried;
        CSqlScanner scan;
        if (!Statements.empty() && Delimiters.size() == Statements.size() &&
            Delimiters.back().empty()) {
            carried = std::move(Statements.back());
            Statements.pop_back();
            Delimiters.pop_back();
            if (pendingScanValid_ && pendingScanSize_ == carried.size()) {
                scan = std::move(pendingScan_);
            } else {
                scan.ScanAll(carried.data(), carried.data() + carried.size());
            }
        }
        pendingScanValid_ = false;
        pendingScan_.Clear();

        // Working copies: a sink may reset the parser inside its kind-4 call, and these must
        // survive that; they are stored back only when the call ends.
        std::string delimiter = Delimiter;
        bool atStart = AtStatementStart != 0;
        int64_t counter = int64_t(Statements.size());

        if (sink != nullptr && sink->OnAnalyzeProgress(kProgressTextLength, text.size()) == 0) {
            return kSplitCancelled;
        }
        const char* const begin = text.data();
        const char* const end = begin + text.size();
        const char* p = begin;
        const char* taken = begin;
        auto startOver = [&](const char* at) {
            carried.clear();
            scan.Clear();
            taken = at;
        };
        while (p < end) {
            bool lineFeed = false;
            p = scan.ScanLine(p, end, lineFeed);
            if (scan.NulInCode)
                NulInCode = 1;
            if (!lineFeed)
                break;
            if (sink != nullptr &&
                sink->OnAnalyzeProgress(kProgressConsumed, uint64_t(p - begin)) == 0) {
                return kSplitCancelled;
            }
            if (scan.Flat.empty()) {  // nothing but blanks and line ends
                startOver(p);
                atStart = true;
                continue;
            }
            if (atStart) {
                const StartLine kind = ClassifyStartLine(
                    carried, std::string_view(taken, size_t(p - taken)), delimiter);
                if (kind != StartLine::kOrdinary) {
                    startOver(p);
                    continue;
                }
                atStart = false;
            }
            // A line end inside a string, a quoted name or a block comment ends nothing.
            if (SqlScanInsideToken(scan.State) || delimiter.empty())
                continue;
            const size_t n = scan.TrimmedSize();
            if (n < delimiter.size() || std::memcmp(scan.Flat.data() + n - delimiter.size(),
                                                    delimiter.data(), delimiter.size()) != 0) {
                continue;
            }
            std::string statement = std::move(carried);
            statement.append(taken, size_t(p - taken));
            if (!CutStatementBytes(statement, delimiter))
                statement.assign(scan.Flat.data(), n - delimiter.size());
            Statements.push_back(std::move(statement));
            Delimiters.push_back(delimiter);
            ++counter;
            startOver(p);
            atStart = true;
            if (sink != nullptr &&
                sink->OnAnalyzeProgress(kProgressStatementDone, uint64_t(counter)) == 0) {
                return kSplitCancelled;
            }
        }
        if (sink != nullptr && sink->OnAnalyzeProgress(kProgressConsumed, text.size()) == 0) {
            return kSplitCancelled;
        }
        if (!carried.empty() || taken < end) {
            carried.append(taken, size_t(end - taken));
            Statements.push_back(std::move(carried));
            Delimiters.emplace_back();
            ++counter;
            pendingScanSize_ = Statements.back().size();
            pendingScan_ = std::move(scan);
            pendingScanValid_ = true;
        }
        Delimiter = std::move(delimiter);
        AtStatementStart = atStart ? 1 : 0;
        return ClampCount(counter);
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
    if (Statements.empty() || Delimiters.size() != Statements.size() || !Delimiters.back().empty())
        return kPendingNone;
    const std::string& raw = Statements.back();
    CSqlScanner scan;
    scan.ScanAll(raw.data(), raw.data() + raw.size());
    using S = SqlScanState;
    switch (scan.State) {
        case S::kSingle:
        case S::kSingleEscape:
        case S::kDouble:
        case S::kDoubleEscape:
        case S::kBackquote:
        case S::kSlashStar:
        case S::kSlashStarM:
        case S::kComment:
        case S::kCommentStar:
            return kPendingCut;
        default:
            break;
    }
    std::string flat(scan.Flat.data(), scan.TrimmedSize());
    std::string delimiter = Delimiter;
    bool drop = flat.empty();
    if (!drop && AtStatementStart != 0)
        drop = ClassifyStartLine({}, raw, delimiter) != StartLine::kOrdinary;
    pendingScanValid_ = false;
    pendingScan_.Clear();
    if (drop) {
        Statements.pop_back();
        Delimiters.pop_back();
        return kPendingNone;
    }
    std::string statement = std::move(Statements.back());
    const bool delimited = !Delimiter.empty() && flat.ends_with(Delimiter);
    if (!CutStatementBytes(statement, delimited ? std::string_view(Delimiter) : std::string_view()))
        statement.assign(flat, 0, flat.size() - Delimiter.size());
    Statements.back() = std::move(statement);
    Delimiters.back() = Delimiter.empty() ? ";" : Delimiter;
    AtStatementStart = 1;
    return kPendingCompleted;
}

void CSqlScriptParser::Reset(std::string& tail) {
    tail.clear();
    if (!Statements.empty() && Delimiters.size() == Statements.size() &&
        Delimiters.back().empty()) {
        tail = std::move(Statements.back());
    }
    Statements.clear();
    Delimiters.clear();
    AtStatementStart = 1;
    NulInCode = 0;
    Delimiter.assign(1, ';');  // not = ";": GCC 12 gives a false -Wrestrict for that at -O3
    pendingScanValid_ = false;
    pendingScan_.Clear();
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
