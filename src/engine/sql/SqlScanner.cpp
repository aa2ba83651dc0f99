/*
 * Reads SQL as bytes, without a grammar, at three levels. CSqlScanner is a state machine that
 * flattens text line by line into Flat and carries its state from one ScanLine call to the next.
 * The free functions jump over quotes and comments to find leading words, semicolons and a
 * trailing line comment, relying on VersionCommentMarker and QuotedTextEnd. CSqlTokens splits a
 * text into tokens, from which StatementStart and PlainStatementText work. How its text is read
 * depends on a CSqlReading, which the sql_mode and server version functions fill and which must be
 * complete before the tokens are constructed, as the constructor copies it.
 */
#include "engine/sql/SqlScanner.h"

#include "engine/sql/ByteRuns.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/AsciiCase.h"
#include "platform/CodePages.h"

namespace {

// Each table holds the bytes ScanLine has to look at singly in one state; the rest is copied as a
// run. The carriage return is in the code and comment tables, where ScanLine drops it, but not in
// the quoted ones, so a quoted text keeps it.
constexpr ByteStopTable kCodeSpecials = StopTable("\n\r'\"`-/#\0");
constexpr ByteStopTable kCommentSpecials = StopTable("\n\r*");
constexpr ByteStopTable kLineCommentSpecials = StopTable("\n\r");
constexpr ByteStopTable kSingleSpecials = StopTable("\n'\\");
constexpr ByteStopTable kDoubleSpecials = StopTable("\n\"\\");
constexpr ByteStopTable kBackquoteSpecials = StopTable("\n`");

// States that decide on a single byte, such as the one after a dash or a backslash, get nullptr:
// ScanLine must look at the very next byte there and may not skip ahead.
const ByteStopTable* RunTable(SqlScanState s) {
    switch (s) {
        case SqlScanState::kCode:
            return &kCodeSpecials;
        case SqlScanState::kComment:
            return &kCommentSpecials;
        case SqlScanState::kLineComment:
            return &kLineCommentSpecials;
        case SqlScanState::kSingle:
            return &kSingleSpecials;
        case SqlScanState::kDouble:
            return &kDoubleSpecials;
        case SqlScanState::kBackquote:
            return &kBackquoteSpecials;
        default:
            return nullptr;
    }
}

// What follows "--" to make it a comment: a blank or a control character.
inline bool EndsDashDash(char c) {
    // Where char is signed, a byte from 0x80 is negative and would pass the comparison with 0x20,
    // so the first byte of a UTF-8 character after "--" would start a comment.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
}

}  // namespace

// Appends a run of plain bytes to Flat. Leading blanks are dropped at the start of a statement and
// after a line comment; a run of blanks alone adds nothing there and leaves BreakPending set for
// the next run.
void CSqlScanner::Run(const char* b, const char* e) {
    if (Flat.empty() || BreakPending) {
        while (b < e && *b == ' ')
            ++b;
        if (b == e)
            return;
        // The line feed that ended a line comment is written only once more text follows. It
        // cannot be left out then: the comment's text is kept in Flat, and the code after it would
        // become part of the comment.
        if (BreakPending) {
            Flat.push_back('\n');
            BreakPending = false;
        }
    }
    Flat.append(b, e);
}

// Consumes bytes up to and including the next line feed and returns the position after it, or
// returns `end` with sawLineFeed false. State outlives the call, so a two-byte mark may be split
// between buffers: a "-" that ends one and a "-" that starts the next still meet in kDashDash.
const char* CSqlScanner::ScanLine(const char* p, const char* end, bool& sawLineFeed) {
    using S = SqlScanState;
    sawLineFeed = false;
    while (p < end) {
        if (const ByteStopTable* table = RunTable(State)) {
            const char* q = SkipPlain(p, end, *table);
            if (q > p)
                Run(p, q);
            p = q;
            if (p == end)
                break;
        }
        const char c = *p;
        // Each case either consumes c (++p) or only changes the state, so that c is looked at
        // again in the new state.
        switch (State) {
            case S::kCode:
                ++p;
                switch (c) {
                    case '\n':
                        Blank();
                        sawLineFeed = true;
                        return p;
                    case '\r':
                        break;
                    case '\'':
                        Put(c), State = S::kSingle;
                        break;
                    case '"':
                        Put(c), State = S::kDouble;
                        break;
                    case '`':
                        Put(c), State = S::kBackquote;
                        break;
                    case '-':
                        Put(c), State = S::kDash;
                        break;
                    case '/':
                        Put(c), State = S::kSlash;
                        break;
                    case '#':
                        Put(c), State = S::kLineComment;
                        break;
                    // Only a NUL met as code sets the flag. In quotes and comments it is in no
                    // stop table and passes as an ordinary byte.
                    case '\0':
                        NulInCode = true;
                        Put(c);
                        break;
                    default:
                        Put(c);
                        break;
                }
                break;
            case S::kDash:
                if (c == '-') {
                    Put(c), ++p;
                    State = S::kDashDash;
                } else {
                    State = S::kCode;
                }
                break;
            // The byte after "--" is left unconsumed either way. In "5--3" the 3 sends the state
            // back to code and is then copied as code; in "--" followed by a line feed,
            // kLineComment sees that line feed and ends the comment at once.
            case S::kDashDash:
                State = EndsDashDash(c) ? S::kLineComment : S::kCode;
                break;
            case S::kSlash:
                if (c == '*') {
                    Put(c), ++p;
                    State = S::kSlashStar;
                } else {
                    State = S::kCode;
                }
                break;
            case S::kSlashStar:
                if (c == '!') {
                    Put(c), ++p;
                    State = S::kCode;
                } else if (c == 'M') {
                    Put(c), ++p;
                    State = S::kSlashStarM;
                } else {
                    State = S::kComment;
                }
                break;
            case S::kSlashStarM:
                if (c == '!') {
                    Put(c), ++p;
                    State = S::kCode;
                } else {
                    State = S::kComment;
                }
                break;
            case S::kComment:
                ++p;
                if (c == '*') {
                    Put(c);
                    State = S::kCommentStar;
                } else if (c == '\n') {
                    Blank();
                    sawLineFeed = true;
                    return p;
                }
                break;
            case S::kCommentStar:
                if (c == '/') {
                    Put(c), ++p;
                    State = S::kCode;
                } else {
                    State = S::kComment;
                }
                break;
            case S::kLineComment:
                ++p;
                if (c == '\n') {
                    // The line feed is not stored here; BreakPending makes Run write it when code
                    // follows, so a statement that ends in a line comment gets no trailing line
                    // feed.
                    State = S::kCode;
                    BreakPending = true;
                    sawLineFeed = true;
                    return p;
                }
                break;
            case S::kSingle:
            case S::kDouble:
                ++p;
                Put(c);
                if (c == '\\') {
                    State = State == S::kSingle ? S::kSingleEscape : S::kDoubleEscape;
                } else if (c == '\n') {
                    sawLineFeed = true;
                    return p;
                } else {
                    // The stop tables let only a line feed, a backslash or the state's own quote
                    // through to here. A doubled quote needs no lookahead: in 'it''s' the second
                    // quote closes the text and the third opens it again, with both kept in Flat.
                    State = S::kCode;  // the closing quote
                }
                break;
            case S::kSingleEscape:
            case S::kDoubleEscape:
                ++p;
                Put(c);
                // Whatever byte follows the backslash is consumed here, so an escaped quote does
                // not close the text. An escaped line feed still ends the line for the caller.
                State = State == S::kSingleEscape ? S::kSingle : S::kDouble;
                if (c == '\n') {
                    sawLineFeed = true;
                    return p;
                }
                break;
            case S::kBackquote:
                ++p;
                Put(c);
                if (c == '\n') {
                    sawLineFeed = true;
                    return p;
                }
                State = S::kCode;
                break;
        }
    }
    return p;
}

bool EndsInLineComment(std::string_view statement) {
    // A line comment ends at its line: only one that starts on the last line can run to the
    // end, and that line holds its "#" or "--".
    // memrchr: the converter's statements are one line of megabytes, and rfind looks at them
    // a byte at a time.
    const void* lastLine =
        statement.empty() ? nullptr : memrchr(statement.data(), '\n', statement.size());
    const std::string_view last =
        lastLine == nullptr
            ? statement
            : statement.substr(static_cast<const char*>(lastLine) - statement.data() + 1);
    if (last.find('#') == std::string_view::npos && last.find("--") == std::string_view::npos)
        return false;
    // The mark on the last line may stand inside a quoted text or a block comment opened lines
    // earlier, so the statement is scanned from its start. "SELECT '#'" ends in code and gives
    // false, "SELECT 1 # x" gives true.
    CSqlScanner scan;
    scan.ScanAll(statement.data(), statement.data() + statement.size());
    return scan.State == SqlScanState::kLineComment;
}

size_t VersionCommentMarker(std::string_view text, size_t at) {
    size_t end;
    if (text.compare(at, 3, "/*!") == 0)
        end = at + 3;
    else if (text.compare(at, 4, "/*M!") == 0)
        end = at + 4;
    else
        return 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - at;
}

// Offset just after the closing quote; `at` itself when no quote stands there, and text.size()
// when the text is not closed. For 'it''s' the first closing candidate is at 3, the quote at 4
// doubles it, the search resumes at 5 and finds the quote at 6, so the result is 7.
size_t QuotedTextEnd(std::string_view text, size_t at, bool noBackslashEscapes) {
    if (at >= text.size())
        return at;
    const char quote = text[at];
    if (quote != '\'' && quote != '"' && quote != '`')
        return at;
    // Straight to the closing quote, or to a backslash before it: texts are long. The search
    // for a backslash stops at the quote, so that a statement of many texts is read once.
    const bool escapes = quote != '`' && !noBackslashEscapes;
    size_t close = at;  // the next quote from i, while it is not behind i
    for (size_t i = at + 1;;) {
        // The quote found earlier stays valid while i has not passed it. Searching again after
        // each backslash would read a long text with many escapes over and over.
        if (close < i)
            close = std::min(text.find(quote, i), text.size());
        const size_t backslash =
            escapes ? text.substr(0, close).find('\\', i) : std::string_view::npos;
        if (backslash != std::string_view::npos) {
            i = backslash + 2;  // past the byte it escapes
            // A backslash as the last byte puts i one past the end, so nothing is left to close
            // the text.
            if (i >= text.size())
                return text.size();
        } else if (close == text.size()) {
            return text.size();
        } else if (close + 1 < text.size() && text[close + 1] == quote) {
            i = close + 2;  // a doubled quote
        } else {
            return close + 1;
        }
    }
}

std::string_view StatementKeyword(std::string_view s) {
    size_t i = 0;
    for (;;) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;
        if (const size_t marker = VersionCommentMarker(s, i); marker > 0) {
            i += marker;
            continue;
        }
        if (s.compare(i, 2, "/*") == 0) {
            const size_t close = s.find("*/", i + 2);
            if (close == std::string_view::npos)
                return {};
            i = close + 2;
            continue;
        }
        if (i < s.size() && (s[i] == '#' || (s.compare(i, 2, "--") == 0 &&
                                             (i + 2 == s.size() || EndsDashDash(s[i + 2]))))) {
            const size_t lineEnd = s.find('\n', i);
            if (lineEnd == std::string_view::npos)
                return {};
            i = lineEnd + 1;
            continue;
        }
        break;
    }
    size_t end = i;
    while (end < s.size() && ((s[end] >= 'a' && s[end] <= 'z') || (s[end] >= 'A' && s[end] <= 'Z')))
        ++end;
    return s.substr(i, end - i);
}

std::vector<std::string> LeadingCodeWords(std::string_view statement, size_t count) {
    std::vector<std::string> words;
    std::string word;
    size_t i = 0;
    auto endWord = [&] {
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
    };
    while (i < statement.size() && words.size() < count) {
        const char c = statement[i];
        if (statement.compare(i, 2, "/*") == 0) {
            endWord();
            if (const size_t marker = VersionCommentMarker(statement, i); marker > 0) {
                i += marker;
                continue;
            }
            const size_t close = statement.find("*/", i + 2);
            i = close == std::string_view::npos ? statement.size() : close + 2;
            continue;
        }
        if (statement.compare(i, 2, "*/") == 0) {
            endWord();
            i += 2;
            continue;
        }
        if (c == '#' || (statement.compare(i, 2, "--") == 0 &&
                         (i + 2 == statement.size() || EndsDashDash(statement[i + 2])))) {
            endWord();
            const size_t lineEnd = statement.find('\n', i);
            i = lineEnd == std::string_view::npos ? statement.size() : lineEnd + 1;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ++i;
            continue;
        }
        endWord();
        if (!std::isspace(static_cast<unsigned char>(c)))
            break;
        ++i;
    }
    // Takes the word that ran to the end of the statement. It cannot exceed `count`: when the loop
    // stops because enough words are there, endWord has just emptied `word`.
    endWord();
    return words;
}

CStatementCode ScanStatementCode(std::string_view s) {
    CStatementCode code;
    // Only a statement with a ';' or a line comment needs its text followed.
    if (s.find(';') == std::string_view::npos && s.find('#') == std::string_view::npos &&
        s.find("--") == std::string_view::npos)
        return code;
    enum { kCode, kLineComment, kBlockComment } state = kCode;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        switch (state) {
            case kCode:
                if (c == '\'' || c == '"' || c == '`') {
                    // One less than the end, because the loop's own ++i then lands on the byte
                    // after the quote. An unclosed text puts i on the last byte and so ends the
                    // loop.
                    i = QuotedTextEnd(s, i) - 1;
                } else if (c == ';') {
                    code.OwnSemicolon = true;
                } else if (c == '#' ||
                           (s.compare(i, 2, "--") == 0 &&
                            (i + 2 == s.size() || static_cast<unsigned char>(s[i + 2]) <= ' '))) {
                    state = kLineComment;
                } else if (c == '/' && s.compare(i, 2, "/*") == 0 &&
                           VersionCommentMarker(s, i) == 0) {
                    state = kBlockComment;
                    ++i;
                }
                break;
            case kLineComment:
                if (c == '\n')
                    state = kCode;
                break;
            case kBlockComment:
                if (c == '*' && s.compare(i, 2, "*/") == 0) {
                    state = kCode;
                    ++i;
                }
                break;
        }
    }
    code.EndsInLineComment = state == kLineComment;
    return code;
}

namespace {

// The bytes of a bare word: ASCII letters and digits, '_', '$' and every byte from 0x80.
constexpr ByteStopTable kNotWordBytes = [] {
    // Starting from zeros leaves the bytes from 0x80 as word bytes, so the loop only has to judge
    // ASCII and a UTF-8 character never splits a word.
    ByteStopTable t{};
    for (int c = 0; c < 0x80; ++c) {
        const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                          (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        t[static_cast<size_t>(c)] = word ? 0 : 1;
    }
    return t;
}();

bool IsBareWordByte(char c) {
    return kNotWordBytes[static_cast<unsigned char>(c)] == 0;
}

}  // namespace

// text_ views either the caller's text or converted_, so the caller's text must outlive the
// tokens. converted_ is written while text_ is being initialised and therefore has to be declared
// before it.
CSqlTokens::CSqlTokens(std::string_view text, const CSqlReading& reading)
    : text_(SqlTextInUtf8(text, reading.Charset, converted_)),
      ansiQuotes_(reading.AnsiQuotes),
      noBackslashEscapes_(reading.NoBackslashEscapes),
      sourceVersion_(reading.SourceVersion),
      mariaDb_(reading.MariaDb) {}

CSqlToken CSqlTokens::Next() {
    const std::string_view s = text_;
    size_t& i = at_;
    auto at = [&](size_t k, char c) { return k < s.size() && s[k] == c; };
    for (;;) {
        while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
            ++i;
        if (i >= s.size())
            return {};
        const char c = s[i];
        if (c == '/' && at(i + 1, '*')) {
            if (const size_t marker = VersionCommentMarker(s, i); marker > 0) {
                CSqlReading reading;
                reading.SourceVersion = sourceVersion_;
                reading.MariaDb = mariaDb_;
                if (!inVersionComment_ && VersionCommentIsCode(s.substr(i, marker), reading)) {
                    i += marker;
                    inVersionComment_ = true;
                    continue;
                }
            }
            const size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? s.size() : close + 2;
            continue;
        }
        if (c == '*' && inVersionComment_ && at(i + 1, '/')) {
            i += 2;
            inVersionComment_ = false;
            continue;
        }
        if (c == '#' ||
            (c == '-' && at(i + 1, '-') && (i + 2 == s.size() || EndsDashDash(s[i + 2])))) {
            const size_t lineEnd = s.find('\n', i);
            i = lineEnd == std::string_view::npos ? s.size() : lineEnd + 1;
            continue;
        }
        break;
    }
    const size_t start = i;
    const char c = s[i];
    CSqlToken token;
    if (c == '\'' || c == '"' || c == '`') {
        const bool name = c == '`' || (c == '"' && ansiQuotes_);
        // A quoted name's backslashes escape nothing; a string's, unless NO_BACKSLASH_ESCAPES.
        i = QuotedTextEnd(s, i, name || noBackslashEscapes_);
        token.kind = name ? CSqlToken::kName : CSqlToken::kString;
    } else if (c == '@') {
        // The at signs and the name or quoted text after them form one token, dots included, so
        // "@@session.sql_mode" is not split. In 'root'@'localhost' the string is one token and the
        // rest, from the at sign on, another.
        ++i;
        if (at(i, '@'))
            ++i;
        if (at(i, '\'') || at(i, '"') || at(i, '`')) {
            i = QuotedTextEnd(s, i);
        } else {
            while (i < s.size() && (IsBareWordByte(s[i]) || s[i] == '.'))
                ++i;
        }
        token.kind = CSqlToken::kVariable;
    } else if (IsBareWordByte(c)) {
        i = static_cast<size_t>(SkipPlain(s.data() + i, s.data() + s.size(), kNotWordBytes) -
                                s.data());
        token.kind = CSqlToken::kWord;
    } else {
        ++i;
        token.kind = CSqlToken::kSymbol;
    }
    token.text = s.substr(start, i - start);
    return token;
}

// Removes the quotes of a quoted name and halves its doubled quotes: `a``b` gives a`b. Only the
// name's own quote is halved, so two backquotes within double quotes both stay. Other tokens come
// back as written, strings with their quotes.
std::string SqlTokenName(const CSqlToken& token) {
    if (token.kind != CSqlToken::kName || token.text.size() < 2)
        return std::string(token.text);
    const char quote = token.text.front();
    std::string name;
    const std::string_view inside = token.text.substr(1, token.text.size() - 2);
    for (size_t i = 0; i < inside.size(); ++i) {
        name.push_back(inside[i]);
        if (inside[i] == quote && i + 1 < inside.size() && inside[i + 1] == quote)
            ++i;
    }
    return name;
}

namespace {

// The sql_mode bits that change how a statement's text is read (the server's own numbers).
constexpr uint64_t kModeAnsiQuotes = 1ULL << 2;
constexpr uint64_t kModeNoBackslashEscapes = 1ULL << 20;

bool IsNameKind(const CSqlToken& t) {
    return t.kind == CSqlToken::kWord || t.kind == CSqlToken::kName;
}

bool IsDot(const CSqlToken& t) {
    return t.kind == CSqlToken::kSymbol && t.text == ".";
}

// The iconv name of a MySQL character set whose bytes need converting; empty for those read
// as they are (UTF-8 and its subsets) and those handled here (latin1).
const char* IconvCharset(std::string_view charset) {
    static constexpr std::pair<std::string_view, const char*> kNames[] = {
        {"big5", "BIG5"},
        {"cp1250", "CP1250"},
        {"cp1251", "CP1251"},
        {"cp1256", "CP1256"},
        {"cp1257", "CP1257"},
        {"cp850", "CP850"},
        {"cp852", "CP852"},
        {"cp866", "CP866"},
        {"cp932", "CP932"},
        {"eucjpms", "EUC-JP-MS"},
        {"euckr", "EUC-KR"},
        {"gb18030", "GB18030"},
        {"gb2312", "GB2312"},
        {"gbk", "GBK"},
        {"greek", "ISO-8859-7"},
        {"hebrew", "ISO-8859-8"},
        {"koi8r", "KOI8-R"},
        {"koi8u", "KOI8-U"},
        {"latin2", "ISO-8859-2"},
        {"latin5", "ISO-8859-9"},
        {"latin7", "ISO-8859-13"},
        {"macroman", "MACINTOSH"},
        {"sjis", "SHIFT_JIS"},
        {"tis620", "TIS-620"},
        {"ujis", "EUC-JP"},
        {"armscii8", "ARMSCII-8"},
        {"geostd8", "GEORGIAN-PS"},
        {"keybcs2", "CP895"},
        {"macce", "MAC-CENTRALEUROPE"},
        {"cp1253", "CP1253"},
    };
    for (const auto& [name, iconvName] : kNames) {
        if (AsciiEqualsNoCase(charset, name))
            return iconvName;
    }
    // A character set that is not listed ends here too, and SqlTextInUtf8 then leaves the text
    // unconverted.
    return nullptr;
}

}  // namespace

// Starts from a fresh reading, so the character set and server version have to be filled in
// afterwards. An empty text gives one empty piece that matches no mode.
CSqlReading SqlModeReading(std::string_view sqlModeText) {
    CSqlReading reading;
    size_t from = 0;
    while (from <= sqlModeText.size()) {
        size_t comma = sqlModeText.find(',', from);
        if (comma == std::string_view::npos)
            comma = sqlModeText.size();
        const std::string_view mode = sqlModeText.substr(from, comma - from);
        // The combination modes that hold ANSI_QUOTES, where a text names them alone.
        for (std::string_view ansi :
             {"ANSI_QUOTES", "ANSI", "ORACLE", "POSTGRESQL", "MSSQL", "DB2", "MAXDB"}) {
            if (AsciiEqualsNoCase(mode, ansi))
                reading.AnsiQuotes = true;
        }
        if (AsciiEqualsNoCase(mode, "NO_BACKSLASH_ESCAPES"))
            reading.NoBackslashEscapes = true;
        from = comma + 1;
    }
    return reading;
}

// Sets both flags from the bits, replacing what they held; the other fields stay. A value of 4
// means ANSI_QUOTES alone, 1048576 NO_BACKSLASH_ESCAPES alone.
void ApplySqlModeBits(CSqlReading& reading, uint64_t sqlModeBits) {
    reading.AnsiQuotes = (sqlModeBits & kModeAnsiQuotes) != 0;
    reading.NoBackslashEscapes = (sqlModeBits & kModeNoBackslashEscapes) != 0;
}

// Folds the version into the number form of version comments: "8.0.36-log" gives 80036, and
// "10.11.6-MariaDB" gives 101106 with MariaDb set. Reading stops at the first byte that is neither
// digit nor dot, or at a third dot. A text without leading digits gives 0, which
// VersionCommentIsCode takes as unknown.
void ApplyServerVersion(CSqlReading& reading, std::string_view versionText) {
    uint32_t parts[3] = {0, 0, 0};
    size_t part = 0;
    size_t i = 0;
    for (; i < versionText.size() && part < 3; ++i) {
        const char c = versionText[i];
        if (c >= '0' && c <= '9')
            parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
        else if (c == '.')
            ++part;
        else
            break;
    }
    reading.SourceVersion = parts[0] * 10000 + parts[1] * 100 + parts[2];
    reading.MariaDb = versionText.find("MariaDB") != std::string_view::npos;
}

bool VersionCommentIsCode(std::string_view marker, const CSqlReading& reading) {
    const bool mariaDbOnly = marker.compare(0, 4, "/*M!") == 0;
    if (mariaDbOnly && !reading.MariaDb)
        return false;
    const std::string_view digits = marker.substr(mariaDbOnly ? 4 : 3);
    if (digits.empty() || reading.SourceVersion == 0)
        return true;
    // The server reads five digits (MariaDB six, where a sixth follows).
    uint64_t version = 0;
    for (size_t k = 0; k < digits.size() && k < 6; ++k)
        version = version * 10 + static_cast<uint64_t>(digits[k] - '0');
    return version <= reading.SourceVersion;
}

// Conversion comes before tokenizing because in sets such as sjis, gbk and big5 the second byte of
// a character can equal a backslash, which would then seem to escape a closing quote. The result
// views `text` or `buffer`, so both must stay alive and unchanged while it is used.
std::string_view SqlTextInUtf8(std::string_view text, const std::string& charset,
                               std::string& buffer) {
    if (charset.empty() || AsciiStartsWithNoCase(charset, "utf8") ||
        AsciiEqualsNoCase(charset, "ascii") || AsciiEqualsNoCase(charset, "binary"))
        return text;
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return text;
    if (AsciiEqualsNoCase(charset, "latin1")) {
        // MySQL's latin1 is Windows-1252, its five unassigned bytes the C1 controls.
        buffer = Cp1252ToUtf8(text);
        return buffer;
    }
    const char* from = IconvCharset(charset);
    if (from == nullptr)
        return text;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text;
    buffer.clear();
    buffer.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char out[4096];
    while (inLeft > 0) {
        char* o = out;
        size_t outLeft = sizeof out;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        buffer.append(out, static_cast<size_t>(o - out));
        // E2BIG only means that `out` is full; iconv has moved `in` forward and the next round
        // goes on from there. On another error one byte is copied and stepped over, which keeps
        // the loop moving but can leave bytes in the result that are not UTF-8.
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte that does not convert stays as it is.
            buffer.push_back(*in);
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return buffer;
}

// Offset of the first token that is not a comment, or, for SET STATEMENT ... FOR, of the statement
// after FOR. "SET STATEMENT a=1 FOR SELECT 2" gives 22, the S of SELECT. Without a matching FOR it
// is the offset of SET, and with no token at all statement.size().
size_t StatementStart(std::string_view statement, const CSqlReading& reading) {
    CSqlReading bytes = reading;
    // With a character set the tokens could view the converted buffer, and subtracting
    // statement.data() from their pointers would mean nothing.
    bytes.Charset.clear();  // offsets in the text itself
    CSqlTokens tokens(statement, bytes);
    CSqlToken t = tokens.Next();
    auto offsetOf = [&](const CSqlToken& token) {
        return token.kind == CSqlToken::kEnd
                   ? statement.size()
                   : static_cast<size_t>(token.text.data() - statement.data());
    };
    if (!(t.kind == CSqlToken::kWord && AsciiEqualsNoCase(t.text, "SET")))
        return offsetOf(t);
    const size_t set = offsetOf(t);
    CSqlToken second = tokens.Next();
    if (!(second.kind == CSqlToken::kWord && AsciiEqualsNoCase(second.text, "STATEMENT")))
        return set;
    // The settings end at the FOR outside parentheses.
    int depth = 0;
    for (CSqlToken u = tokens.Next(); u.kind != CSqlToken::kEnd; u = tokens.Next()) {
        if (u.kind == CSqlToken::kSymbol && u.text == "(")
            ++depth;
        else if (u.kind == CSqlToken::kSymbol && u.text == ")")
            --depth;
        else if (depth <= 0 && u.kind == CSqlToken::kWord && AsciiEqualsNoCase(u.text, "FOR"))
            return offsetOf(tokens.Next());
    }
    return set;
}

// Rewrites a statement so that it reads the same under default quoting: comments go, gaps become
// one blank, double-quoted names get backquotes. With ANSI quotes, SELECT "a" . "b" becomes SELECT
// `a`.`b`. The result is in UTF-8 when the character set was converted.
std::string PlainStatementText(std::string_view statement, const CSqlReading& reading) {
    CSqlTokens tokens(statement, reading);
    const std::string_view text = tokens.Text();
    std::string out;
    out.reserve(text.size());
    CSqlToken before;      // the token written last
    CSqlToken beforeThat;  // and the one before it
    size_t beforeEnd = 0;  // the offset after `before`
    for (CSqlToken t = tokens.Next(); t.kind != CSqlToken::kEnd; t = tokens.Next()) {
        const size_t start = static_cast<size_t>(t.text.data() - text.data());
        if (before.kind != CSqlToken::kEnd) {
            const bool gap = start > beforeEnd;
            const bool joinsDot = (IsDot(t) && IsNameKind(before)) ||
                                  (IsDot(before) && IsNameKind(beforeThat) && IsNameKind(t));
            // Names that touch need a blank even without a gap in the source: "a"`b` would
            // otherwise come out as `a``b`, which is a single name.
            const bool wouldJoin =
                (before.kind == CSqlToken::kName && t.kind != CSqlToken::kSymbol) ||
                (t.kind == CSqlToken::kName && before.kind != CSqlToken::kSymbol);
            if (!joinsDot && (gap || wouldJoin))
                out.push_back(' ');
        }
        const char quote = t.text.empty() ? 0 : t.text.front();
        if (t.kind == CSqlToken::kName && quote == '"') {
            out.push_back('`');
            // The name is unquoted first and then quoted anew, since a backquote that stood single
            // within double quotes has to be doubled within backquotes.
            for (char c : SqlTokenName(t)) {
                out.push_back(c);
                if (c == '`')
                    out.push_back('`');
            }
            out.push_back('`');
        } else if (t.kind == CSqlToken::kString && reading.NoBackslashEscapes) {
            // Here a backslash was an ordinary byte; doubled, it keeps its meaning where
            // backslashes escape. 'C:\' becomes 'C:\\', whose closing quote still closes.
            for (char c : t.text) {
                out.push_back(c);
                if (c == '\\')
                    out.push_back('\\');
            }
        } else {
            out.append(t.text);
        }
        beforeThat = before;
        before = t;
        beforeEnd = tokens.Offset();
    }
    return out;
}
