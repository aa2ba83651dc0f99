#pragma once
// The lexical scanner under NormalizeSqlText, reading one statement as the server does: it
// follows quoted strings ('...' and "..." with backslash escapes and doubled quotes),
// back-quoted names, /* */ comments (/*! and /*M! comments hold SQL and count as code), and
// "--" and "#" line comments up to a line feed, and builds the flattened text of the statement
// as it goes. (Where statements of a script end is the splitter's business: it reads a script
// as the mariadb client does, see SqlScriptParser.h.)
// Thread safety: values; one thread at a time per object.
//
// Flattening joins lines with one blank and drops carriage returns, but only where that cannot
// change what the server sees: inside quotes every byte is kept (line ends are data there), and
// the line end that closes a "--" or "#" comment stays a line feed (a blank would let the
// comment swallow the rest of the statement). Leading blanks are dropped; trailing blanks are
// cut by the reader of the text (TrimmedSize).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class SqlScanState : uint8_t {
    kCode,
    kDash,          // code, after one '-'
    kDashDash,      // code, after "--": a comment when a blank or control character follows
    kSlash,         // code, after '/'
    kSlashStar,     // after "/*": '!' makes it executable code
    kSlashStarM,    // after "/*M": '!' makes it executable code (MariaDB)
    kComment,       // inside /* */
    kCommentStar,   // inside /* */, after '*'
    kLineComment,   // inside "--" or "#" comment, up to the line feed
    kSingle,        // inside '...'
    kSingleEscape,  // inside '...', after a backslash
    kDouble,        // inside "..."
    kDoubleEscape,  // inside "...", after a backslash
    kBackquote,     // inside `...`
};

// True when a line feed scanned in this state (the state after it) lies inside a quoted string,
// a quoted name or a block comment, where it cannot end a statement.
inline bool SqlScanInsideToken(SqlScanState s) {
    return s == SqlScanState::kSingle || s == SqlScanState::kDouble ||
           s == SqlScanState::kBackquote || s == SqlScanState::kComment;
}

class CSqlScanner {
  public:
    // Scans [p, end) up to and including the first line feed. Returns the position after that
    // line feed, or `end` when there is none; `sawLineFeed` tells which.
    const char* ScanLine(const char* p, const char* end, bool& sawLineFeed);

    // Scans a whole text (all its lines) with no line handling.
    void ScanAll(const char* p, const char* end) {
        bool lf = false;
        while (p < end)
            p = ScanLine(p, end, lf);
    }

    // Back to the start of a statement: code state, empty flat text.
    void Clear() {
        State = SqlScanState::kCode;
        Flat.clear();
        BreakPending = false;
    }

    // Size of Flat without its trailing blanks.
    size_t TrimmedSize() const {
        size_t n = Flat.size();
        while (n > 0 && Flat[n - 1] == ' ')
            --n;
        return n;
    }

    SqlScanState State = SqlScanState::kCode;
    std::string Flat;           // the flattened text so far
    bool BreakPending = false;  // a line comment ended: a line feed goes before the next text
    // A NUL byte was met in code (outside quotes and comments): no SQL text holds one there,
    // binary files and UTF-16 text do. Clear() leaves it set.
    bool NulInCode = false;

  private:
    void Put(char c) {
        if (BreakPending) {
            Flat.push_back('\n');
            BreakPending = false;
        }
        Flat.push_back(c);
    }
    // A blank, literal or from a line feed: dropped at the start and after a comment line.
    void Blank() {
        if (!Flat.empty() && !BreakPending)
            Flat.push_back(' ');
    }
    void Run(const char* b, const char* e);
};

// Whether `statement`, read as the server reads it, ends inside a "--" or "#" comment: a
// terminator or the end of a version comment written right after it would be read as part of
// the comment.
bool EndsInLineComment(std::string_view statement);

// Fast readers of one statement, for the runs that send statements and must know their shape
// before they do; they build no text. Each follows quotes, back-quoted names and comments as
// CSqlScanner does, and reads the text of a version comment (/*!NNNNN ... */, /*M!NNNNNN ...
// */) as code.

// The size of the marker of a version comment that opens at `at` ("/*!" or "/*M!" and the
// version's digits), or 0 when none opens there.
size_t VersionCommentMarker(std::string_view text, size_t at);

// When a quoted string ('...' or "...") or a quoted name (`...`) opens at `at`, the offset just
// after its closing quote (the text's size when it does not close); else `at`. Inside, a doubled
// quote stands for itself, and in '...' and "..." a backslash escapes the next byte, as the
// server reads them by default; with `noBackslashEscapes` (sql_mode NO_BACKSLASH_ESCAPES) a
// backslash is a byte like any other. (Under ANSI_QUOTES "..." is a name, whose backslashes
// escape nothing.)
size_t QuotedTextEnd(std::string_view text, size_t at, bool noBackslashEscapes = false);

// How the session that sent a statement, or that defined a stored body, has its text read:
// what its sql_mode makes of quotes and backslashes, which version comments are code on its
// server, and the character set of its bytes. A statement logged in the binary log carries
// each of them (its query event's sql_mode and client character set, the log's server
// version); a stored body carries its own sql_mode and character set.
struct CSqlReading {
    bool AnsiQuotes = false;          // "..." quotes a name, not a string
    bool NoBackslashEscapes = false;  // a backslash in a string is a plain byte
    // The server's version as a number (10.11.6 is 101106); 0: unknown, every version comment
    // is code (as when the server is at least as new as any comment).
    uint32_t SourceVersion = 0;
    bool MariaDb = true;  // a "/*M!" comment is code (MariaDB); MySQL takes it as a comment
    // The character set of the text's bytes (a MySQL name: latin1, sjis, utf8mb4...); empty,
    // utf8, utf8mb3, utf8mb4, ascii or binary: the bytes are read as they are.
    std::string Charset;
};

// The reading an sql_mode gives: as a text (information_schema and @@sql_mode write its names,
// combination modes such as ANSI expanded), or as the number a query event carries.
CSqlReading SqlModeReading(std::string_view sqlModeText);
void ApplySqlModeBits(CSqlReading& reading, uint64_t sqlModeBits);

// A server's version text ("10.11.6-MariaDB-log", "8.0.36") as CSqlReading holds it.
void ApplyServerVersion(CSqlReading& reading, std::string_view versionText);

// Whether the version comment whose marker ("/*!" or "/*M!" and its digits) opens `marker`
// holds code for `reading`, or is a comment like any other.
bool VersionCommentIsCode(std::string_view marker, const CSqlReading& reading);

// The text in UTF-8, as the server reads names from it: the text itself when its character
// set needs no conversion or it holds no byte from 0x80; else converted into `buffer` (bytes
// that do not convert kept as they are).
std::string_view SqlTextInUtf8(std::string_view text, const std::string& charset,
                               std::string& buffer);

// Where the statement proper of `statement` opens, read as the server reads it: past blanks,
// comments of every kind (a version comment's marker too, when it holds code) and a MariaDB
// "SET STATEMENT var=value[, ...] FOR" prefix. The offset of its first word, or the text's
// size when there is none.
size_t StatementStart(std::string_view statement, const CSqlReading& reading = {});

// The first word of a statement's code (ASCII letters), behind blanks, comments ("/* */",
// "#" and "-- " lines) and the marker of a version comment ("/*!40101 SET ..." gives "SET");
// empty when there is none.
std::string_view StatementKeyword(std::string_view statement);

// The first `count` words of `statement` (ASCII letters and '_'), upper case: blanks, comments
// ("/* */", "#" and "-- " lines), version-comment markers and their closing "*/" are passed over;
// anything else (a name, a value, a quote) ends the opening of the statement and the list.
std::vector<std::string> LeadingCodeWords(std::string_view statement, size_t count);

// What the code of one statement holds, read as the server reads a statement it is sent: a "--"
// comment starts at "--" followed by a blank, a control byte or the end of the text.
struct CStatementCode {
    bool OwnSemicolon = false;       // a ';' outside quotes and comments: it may be several
    bool EndsInLineComment = false;  // a "--" or "#" comment runs to its end
};
CStatementCode ScanStatementCode(std::string_view statement);

// One token of a statement's code (CSqlTokens).
struct CSqlToken {
    enum Kind : uint8_t {
        kEnd,       // no code left
        kWord,      // a bare word: a keyword, a name or a number (ASCII letters and digits, '_',
                    // '$' and every byte from 0x80)
        kName,      // a quoted name: `...`, or "..." under ANSI_QUOTES
        kString,    // '...', or "..." without ANSI_QUOTES
        kVariable,  // @name, @@name, @@session.name, @'...', @`...`
        kSymbol,    // any other byte, alone
    };
    Kind kind = kEnd;
    std::string_view text;  // as written, quotes included
};

// The tokens of a statement, or of the body of a trigger or a stored routine, read as the server
// reads them: blanks and comments are passed over, and the text of a version comment is code
// (its marker and closing "*/" are passed over). Quotes as QuotedTextEnd reads them.
class CSqlTokens {
  public:
    // `text` must outlive the reader; `reading` says how its session reads it (a text in
    // another character set than UTF-8 is read converted: tokens are then views of the
    // reader's own copy, valid as long as the reader).
    explicit CSqlTokens(std::string_view text, const CSqlReading& reading = {});
    CSqlTokens(const CSqlTokens&) = delete;
    CSqlTokens& operator=(const CSqlTokens&) = delete;

    // The next token; kEnd (an empty text) once the code is read.
    CSqlToken Next();
    // The offset in Text() just after the last token Next gave.
    size_t Offset() const { return at_; }
    // The text the tokens are views of (in UTF-8).
    std::string_view Text() const { return text_; }

  private:
    std::string converted_;
    std::string_view text_;
    size_t at_ = 0;
    bool ansiQuotes_;
    bool noBackslashEscapes_;
    uint32_t sourceVersion_;
    bool mariaDb_;
    bool inVersionComment_ = false;  // its "*/" is passed over
};

// The name a word or a quoted name stands for: without its quotes, a doubled quote single.
std::string SqlTokenName(const CSqlToken& token);

// The statement as a plain reading of it: its tokens in order, comments out (version comments
// that hold code kept, without their markers), one blank where the text had blanks or
// comments between two tokens or where two words or quoted texts would otherwise join, none
// around a "." between names, "..." names (ANSI_QUOTES) written `...`, and strings in the
// default escaping ('...' with backslashes doubled where NO_BACKSLASH_ESCAPES made them plain
// bytes). What keyword-based readers take, whatever the session's settings were; in UTF-8.
std::string PlainStatementText(std::string_view statement, const CSqlReading& reading = {});
