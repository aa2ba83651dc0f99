#pragma once
// The SQL script splitter: turns script text and dump bodies into single statements.
// Thread safety: one thread at a time; a parser belongs to one script run or analysis.
//
// Splitting rules: those of the mariadb command-line client reading a script.
// - A statement ends at the current delimiter wherever it stands outside quoted strings ('...'
//   and "..." with backslash escapes and doubled quotes), quoted names (`...`) and comments:
//   "--" followed by a blank or the line end, and "#", up to the line end; /* */ comments.
//   Version comments (/*! */ and /*M! */) hold code: a delimiter inside one ends the statement
//   there, as in the client. A line ends at LF, CR LF or a lone CR; a UTF-8 byte-order mark at
//   the start of the text (after Reset) is skipped.
// - Between statements (nothing but blanks and comments taken since the last one), blanks and
//   line comments are dropped: "--" is a comment there even without a blank after it, and so
//   is "//" at the start of a line. A /* */ comment starts the next statement's text.
// - There, a line whose first word is DELIMITER (any letter case) followed by a blank sets the
//   delimiter to its next word (up to a space or the line end) or to a quoted text ('...',
//   "..." or `...`); the line, the rest of it and the comments taken before it are dropped. A
//   DELIMITER line without a delimiter, or whose delimiter holds a backslash, is dropped and
//   leaves the delimiter as it was; one whose quote does not close on the line is statement
//   text. A DELIMITER line after code of the statement is statement text.
// - A statement that holds no code (a lone delimiter, or only comments) is dropped: the
//   client sends nothing for it.
// - The client's own commands, as it reads them from a script (in any file but our backup
//   files): a long form ("use db") is one when it opens a line with no code of a statement
//   before it, and the line holds neither the delimiter nor "\g"; the whole line is the
//   command, its argument the first word or quoted text after the command's name. A short form
//   ("\u db") is a backslash and a letter anywhere in code (outside quoted strings, quoted
//   names and comments), also after text of a statement under way, which goes on after it;
//   its argument runs to the delimiter on its line, or to the line end. A statement whose text
//   (up to its delimiter) is a long form is that command too ("source f.sql;"). What they
//   give: use and \u a USE of the database; charset and \C a SET NAMES; source and \. the
//   statements of the named file in their place (the name is the rest of the line, blanks
//   inside it kept, blanks at its end cut; a relative name is read from the folder of the
//   script that names it), the file's delimiter changes holding after it as the client's do;
//   \g and \G end the statement under way, \c drops it (and so does \. ); go, ego, clear,
//   warnings, nowarning, print, rehash, status, tee, notee, prompt and their short forms
//   nothing. system, \!, pager and \P are never run: they give an entry refusing them (see
//   kClientCommandRefused), and so does a source whose file cannot be read or is being read
//   already (a file that sources itself). Other commands of the client (quit, help, ...) are
//   statement text. A backslash that ends a line in code is dropped (the line end stays); a
//   backslash before any other byte that names no command stays, with that byte, as text.
// - Backslashes in quoted strings follow the SQL mode the script sets, as the client follows
//   the server's: after a SET of the session's sql_mode that holds NO_BACKSLASH_ESCAPES
//   (by name, by number, or by a user variable that saved a mode), a backslash is an ordinary
//   byte in '...' and "..."; after one without it, an escape again. Every file starts without
//   it (Reset), a sourced file's SET holds after it.
// - In any file but our backup files the CR of a CR LF line end is dropped from a statement,
//   inside quoted strings and stored code too, as the client drops it in its default mode;
//   our backup files' statements keep every byte.
// - In our own backup files (the text opens with their title line) a line comment that ends
//   with the delimiter, blanks after it aside, also ends the statement (before the comment's
//   delimiter): files written before the writer put a line end ahead of such a terminator
//   rely on it.
// A complete statement is kept as the script's bytes, from its first byte that is neither a
// blank nor a dropped comment up to its delimiter: line ends, comments, indentation and blanks
// before the delimiter stay, so that the server stores a routine's text as it was written; the
// delimiter goes. Only a lone CR that ends a "--" or "#" comment inside it becomes LF, since
// the server ends such a comment at LF alone, and outside our backup files the CR of a CR LF
// goes (see above). Text after the last complete statement is kept as the pending text (see
// below).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/EngineCallbacks.h"
#include "engine/sql/SqlScanner.h"
#include "model/SelectionRecords.h"

// Results of SplitStatements and SplitFile.
constexpr int kSplitCancelled = -1;       // SplitStatements: a sink call answered 0
constexpr int kSplitNoMemory = -2;        // SplitStatements: memory ran out
constexpr int kSplitFileFailed = -1;      // SplitFile: cannot open, empty, or cannot read
constexpr int kSplitFileStopped = -2;     // SplitFile: cancelled, or the split failed
constexpr int kSplitFileNotSqlText = -3;  // SplitFile: a view held a NUL byte in code

// Results of CompletePendingStatement.
constexpr int kPendingNone = 0;
constexpr int kPendingCompleted = 1;
constexpr int kPendingCut = -1;

// The delimiter of an entry that is no statement: the reason why a command of the client in
// the script was not carried out (system and pager are never run; a source whose file cannot
// be read). The entry is never sent: a run reports its text as an error, as it reports a
// failed statement. No delimiter can be a line feed, so no statement carries it.
inline constexpr std::string_view kClientCommandRefused = "\n";

// Whether `text` (a line, or a statement as the splitter gives it) is a command of the client
// that reads a file or runs a program (source, system or pager, long or short form), in the
// form a parser with KeepClientCommands keeps it: a statement list kept for later holds such
// commands as written, to be split again (carried out or refused) when it runs.
bool IsKeptClientCommand(std::string_view text);

// Results of CheckScriptFile.
constexpr int kScriptFileSplits = 0;        // a statement with its delimiter, nothing cut
constexpr int kScriptFileUnreadable = -1;   // cannot be opened or read, or empty
constexpr int kScriptFileStopped = -2;      // `stopped` answered true
constexpr int kScriptFileNotSqlText = -3;   // a NUL byte in code: a binary file or UTF-16 text
constexpr int kScriptFileCut = -4;          // ends inside a quoted string, quoted name or comment
constexpr int kScriptFileNoStatement = -5;  // not one statement with its delimiter

// Whether the file at `path` can be split as a script, told before any of its statements is
// run: it is split as SplitFile splits it (in views of `chunkBytes`, the files it sources read
// in their place), every statement let go as soon as it is complete, so that memory holds one
// statement and one view at a time. A NUL byte in code ends the check at once: a large binary
// file is never read whole. The files it sources, at any depth, are checked for what makes them
// unsafe to read: one that cannot be opened or read (a FIFO or anything else than a regular
// file among them), a NUL byte in code, or an end inside a quoted string, a quoted name or a
// comment fails the check as it would fail in the script itself, with `faultyFile` set to that
// file's path as the splitter named it (else it is emptied). A sourced file need not hold a
// statement: one of client commands only (delimiter), comments or nothing is read as the
// client reads it; only the script itself must hold one (kScriptFileNoStatement). Each is read once
// for each delimiter and sql_mode it is sourced under (SourceEachFileOnce). Other entries that
// refuse a client command (kClientCommandRefused: system, pager, a source that names no file or a
// file being read already) are no fault of the splitting: the run reports them. `stopped` (may be
// empty) is asked between lines and statements. kScriptFileSplits or a failure above.
int CheckScriptFile(const std::string& path, int64_t chunkBytes,
                    const std::function<bool()>& stopped, std::string& faultyFile);

// Kinds of CAnalyzeCallBackBase::OnAnalyzeProgress sent by the splitter.
constexpr int kProgressConsumed = 1;       // bytes of the current text consumed so far
constexpr int kProgressTextLength = 2;     // length of a text about to be split
constexpr int kProgressFileSize = 3;       // file size before chunked reading
constexpr int kProgressStatementDone = 4;  // statements held after a completed statement

// The statement flattened to one line, as run logs and dialogs show it (what runs is the
// statement's own bytes): line feeds become one blank, carriage returns go, blanks (only
// U+0020) at both ends are cut. Inside quoted strings and quoted names every byte stays as it
// is, and the line end closing a "--" or "#" comment stays a line feed, so the flattened
// statement means to the server what the original meant.
std::string NormalizeSqlText(std::string_view text);

// Kinds that ClassifyStatement reports besides the object kinds 0 (table) to 5 (event) of
// ObjectKind.
constexpr int32_t kStatementOther = -2;     // not recognised; also BEGIN, COMMIT, ROLLBACK
constexpr int32_t kStatementDatabase = -1;  // CREATE DATABASE, USE, DROP DATABASE

// Results of ClassifyStatement and AnalyzeStatement.
constexpr int kClassifyDone = 0;
constexpr int kClassifyUnplaced = 1;  // an object statement without a database, or CREATE
                                      // without a kind word; the tree is unchanged

// Results of AnalyzeFile.
constexpr int kAnalyzeDone = 0;
constexpr int kAnalyzeStopped = 1;      // no statement in the file, or one could not be placed
constexpr int kAnalyzeCancelled = 2;    // a sink call answered 0
constexpr int kAnalyzeFileFailed = -1;  // cannot open, empty, cannot read, memory ran out

// Kind of CAnalyzeCallBackBase::OnAnalyzeProgress sent by AnalyzeFile before its final pass
// (the number of statements left to classify); kind 1 with amount 1 follows each of them.
constexpr int kProgressStatementsLeft = 0;

// TransactionState of the parser.
constexpr int32_t kTransactionNone = 0;
constexpr int32_t kTransactionOpen = 1;         // after BEGIN
constexpr int32_t kTransactionCommitting = 2;   // while a COMMIT is applied
constexpr int32_t kTransactionRollingBack = 3;  // while a ROLLBACK is applied

// State word of a database node (Flags) and of an object (IsDelete). Bit 1 keeps the committed
// state while a transaction is open, so 3 and 5 occur too.
constexpr int32_t kTreeExists = 0;
constexpr int32_t kTreeDropped = 1;
constexpr int32_t kTreeDroppedPending = 2;  // dropped inside the open transaction
constexpr int32_t kTreeCreatedPending = 4;  // created inside the open transaction

// One database of the object tree that the classifier builds (filled by the classifier).
// Names are unique within a list ignoring ASCII case; a DROP flags, it never removes.
struct CScriptDatabaseNode {
    std::string Name;
    std::vector<CDatabaseObjectItem> Objects;
    std::vector<CDatabaseObjectItem> PendingObjects;
    int32_t Flags = 0;
};

// A table that a statement names, with its database: as the statement wrote it (Qualified),
// else the current one; for a rename also the name it gets, for an exchange of a partition the
// table it exchanges rows with (both keep their names).
struct CNamedTable {
    bool Qualified = false;
    std::string Database;
    std::string Table;
    bool NewQualified = false;
    std::string NewDatabase;  // a rename's or an exchange's: empty otherwise
    std::string NewTable;
    bool Exchange = false;  // ALTER TABLE ... EXCHANGE PARTITION ... WITH TABLE NewTable
};

// What a script's SET statements made of the session's sql_mode, as far as the splitter reads
// it: whether backslashes escape in quoted strings, and the user variables that hold a saved
// mode (their names in lower case, and whether that mode has NO_BACKSLASH_ESCAPES).
struct CScriptSqlMode {
    bool NoBackslashEscapes = false;
    std::vector<std::pair<std::string, bool>> Saved;
    bool operator==(const CScriptSqlMode&) const = default;
};

class CSqlScriptParser {
  public:
    CSqlScriptParser() = default;
    CSqlScriptParser(const CSqlScriptParser&) = delete;
    CSqlScriptParser& operator=(const CSqlScriptParser&) = delete;

    // Splits `text`, continuing from the state the previous call left (delimiter, statement
    // start, pending text). `sink` may be null. Returns the call's statement counter: the
    // entries held when the call began (after taking out a pending text) plus the statements
    // completed, plus 1 for a new pending text; this equals Statements.size() unless the sink
    // took statements out. kSplitCancelled when a sink call answered 0: statements completed
    // before stay, the delimiter and statement start are as before the call and the pending
    // text is gone. kSplitNoMemory when memory ran out.
    //
    // Sink calls: kind 2 (the text's length) first; kind 1 (bytes of the text consumed) at every
    // line feed and once at the end; kind 4 (the statement counter) after each completed
    // statement.
    // Inside a kind-4 call, and only there, the sink may take the statements out with
    // GetStatements and call Reset: the call's delimiter and the statement under way survive.
    int SplitStatements(CAnalyzeCallBackBase* sink, std::string_view text);

    // Reads the file and splits it, starting with Reset. Whole when `chunkBytes` is 0 or less
    // or at least the file size; else in views of `chunkBytes` (sink kind 3 with the file size
    // first), a statement cut by a view carried into the next as pending text.
    // kSplitFileFailed (cannot open, empty, cannot read: the parser keeps what it split),
    // kSplitFileStopped (cancelled or the split failed; the parser is reset),
    // kSplitFileNotSqlText (a view held a NUL byte in code, NulInCode: no SQL script, and no
    // further view is read, so a large binary file costs one view of memory; the parser is
    // reset), else the last SplitStatements result. The file is closed on every return.
    int SplitFile(const std::string& path, CAnalyzeCallBackBase* sink, int64_t chunkBytes);

    // Replaces `out` by the complete statements in order (not a trailing pending text).
    // Returns Statements.size(), the pending text counted.
    int GetStatements(std::vector<std::string>& out) const;

    // At the end of a script: makes the pending text the last complete statement, as a
    // command-line client runs a last statement that lacks its delimiter (its bytes without the
    // blanks after them). The end of the script ends its last line: a DELIMITER line there takes
    // effect, a line comment ends. kPendingCompleted; kPendingNone when there is no pending text
    // or it holds no code (blanks, comments, a DELIMITER line: it is dropped); kPendingCut when
    // it ends inside a quoted string, a quoted name or a /* */ comment: the script was cut short,
    // and the pending text stays as it is.
    int CompletePendingStatement();

    // Gives the pending text in `tail` (else empty), then empties the statements and sets the
    // delimiter to ";", the statement start and the session's sql_mode as the splitter follows
    // it (no NO_BACKSLASH_ESCAPES, no saved mode). The object tree is not touched.
    void Reset(std::string& tail);

    // --- Classifier and object tree ---
    //
    // Classifies one statement: which kind (kStatementOther, kStatementDatabase or an object
    // kind 0..5), which object and which database it concerns, and records what it creates,
    // changes or drops in the object tree. The statement is a complete statement as the
    // splitter gives it (or a raw pending text); it is only read. The kind word must open the
    // statement (after comments and version-comment markers): "INSERT INTO house" is an
    // insert, never a USE. `kind` is kStatementOther and both names empty until a statement is
    // placed. For CREATE DATABASE, USE, DROP DATABASE and ALTER DATABASE both names are the
    // database's; for an object statement the object's name as the server reads it and its
    // database's name as the tree holds it. A statement counts for the database it names
    // (the qualifier of its table, the ON table of CREATE and DROP INDEX, ...), else for the
    // current one. BEGIN (START TRANSACTION), COMMIT and ROLLBACK open, settle or undo the
    // pending part of the tree (kind kStatementOther). A "SET STATEMENT ... FOR" prefix is
    // passed over. Statements of several tables also fill NamedTables.
    // kClassifyDone, or kClassifyUnplaced (kind stays kStatementOther, tree unchanged) when an
    // object statement names no database and none is current, when CREATE names no object
    // kind (CREATE USER, ROLE and SERVER name an account or a server: kClassifyDone, kind
    // kStatementOther, as ALTER USER), or when memory runs out.
    int ClassifyStatement(int32_t& kind, std::string& objectName, std::string_view statement,
                          std::string& databaseName);

    // How the statements classified from here on are read (CSqlReading): the session's
    // sql_mode, its client character set, the source's version. The SET statements the
    // classifier reads change it as they change the session (sql_mode by name or number,
    // NAMES, character_set_client); a run that knows the session of each statement (a logged
    // one) sets it before each. ResetObjectTree leaves it.
    CSqlReading Reading;

    // Makes `database` the current database, as a USE of it would (empty: none), for a
    // statement whose default database is known beside its text (a logged one).
    void UseDatabase(std::string_view database);

    // ClassifyStatement of one statement of the binary log on its own: the object tree
    // emptied, the statement read as `reading` (its session's) with `defaultDatabase` current.
    int ClassifyLoggedStatement(int32_t& kind, std::string& objectName, std::string_view statement,
                                std::string& databaseName, const std::string& defaultDatabase,
                                const CSqlReading& reading);

    // Of the last ClassifyStatement: every table of a DROP TABLE (DROP TEMPORARY TABLE, DROP
    // SEQUENCE), every pair of a RENAME TABLE, the old and new name of an ALTER TABLE ...
    // RENAME, the two tables of an ALTER TABLE ... EXCHANGE PARTITION; empty for any other
    // statement (its one object is the result, which for these is the first table).
    // NamedTablesHead: the statement's opening with which a part of a DROP or RENAME list can be
    // written again ("DROP TEMPORARY TABLE IF EXISTS ", "RENAME TABLE "); empty for ALTER TABLE,
    // which cannot be cut.
    std::vector<CNamedTable> NamedTables;
    std::string NamedTablesHead;

    // ClassifyStatement for the tree alone.
    int AnalyzeStatement(std::string_view statement);

    // Reads and splits a backup or script file (whole when `chunkBytes` is 0 or less or at
    // least the file size, else in views of `chunkBytes`, the statements of each view
    // classified as the next one is read) and classifies every statement into the tree, a
    // trailing text without line end included. Sink calls: the splitter's, kind 3 with the file
    // size before chunked reading, kind 0 with the statements left before the final pass and
    // kind 1 with 1 after each of them. kAnalyzeDone (the parser is reset; the tree keeps what
    // was found, so several files can be analysed into one tree), kAnalyzeStopped (the file
    // holds no statement, or a statement could not be placed: the analysis ends there),
    // kAnalyzeCancelled (the parser is reset), kAnalyzeFileFailed (cannot open, empty, cannot
    // read, memory ran out). The file is closed on every return.
    int AnalyzeFile(const std::string& path, CAnalyzeCallBackBase* sink, int64_t chunkBytes);

    // Replaces `out` by the committed tree: one CDatabaseItem per node of Databases in order
    // (IsDelete = Flags & 1, other fields at their defaults), each object of its Objects in its
    // kind's list (IsDelete & 1). What an open transaction added is left out.
    void GetDatabaseItems(std::vector<CDatabaseItem>& out) const;

    // Empties the tree: no transaction, no current database. The splitting fields stay.
    void ResetObjectTree();

    // Settle the pending part of the tree at COMMIT: dropped (bit 2) becomes 1, created
    // (bit 4) 0, else the committed bit stays; pending objects join their node's Objects and
    // pending nodes join Databases (CurrentDatabase follows its node).
    void CommitPending();
    // Undo it at ROLLBACK: states keep only their committed bit, pending objects and pending
    // nodes go (CurrentDatabase becomes null when it was a pending node).
    void RollbackPending();

    // Splitting state. Statements and Delimiters have the same length; only the last entry can
    // have an empty delimiter: it is then the pending text, the raw text (line ends included)
    // taken since the last complete statement, the blanks and comments dropped before it left
    // out. Every other entry is a complete statement (its bytes, see the splitting rules above).
    std::vector<std::string> Statements;
    std::vector<std::string> Delimiters;
    std::string Delimiter = ";";
    int32_t AtStatementStart = 1;  // nothing of the next statement taken yet
    // 1 once the text split since the last Reset held a NUL byte outside quoted strings,
    // quoted names and comments: a binary file or UTF-16 text, no SQL script. Set before the
    // sink hears of the statement that holds it.
    int32_t NulInCode = 0;
    // 1 once the text split since the last Reset opens with the title line of our backup
    // files (known before the sink hears of its first statement).
    int32_t OwnBackupFile = 0;

    // Settings of the client's commands; Reset leaves them.
    // The folder a relative name of a source command is read from: the script's own (SplitFile
    // and AnalyzeFile set it); empty for a script typed into a task, which can source files by
    // their absolute names only.
    std::string ScriptFolder;
    // 1: source, system and pager commands are kept as entries of their own text (a statement
    // list stored now and run later, see IsKeptClientCommand) instead of being carried out or
    // refused.
    int32_t KeepClientCommands = 0;
    // 1: a file sourced again under the delimiter and sql_mode it was read with before is not
    // read again: it adds no entries, and the delimiter and mode it left hold again after it.
    // For a check of a script (CheckScriptFile), which runs nothing; a run reads it each time.
    int32_t SourceEachFileOnce = 0;

    // The first file a source command named, since SplitFile or AnalyzeFile began, that cannot
    // be split as a script: kScriptFileUnreadable (it cannot be opened or read, or is no regular
    // file), kScriptFileNotSqlText (a NUL byte in code) or kScriptFileCut (it ends inside a
    // quoted string, a quoted name or a comment); kScriptFileSplits while there is none.
    // SourcedFaultPath: its path as the splitter named it.
    int32_t SourcedFault = 0;
    std::string SourcedFaultPath;

    // Object tree of the classifier: databases in the order first met, and those first met
    // inside an open transaction. Nodes are owned here; CurrentDatabase points at one of them
    // (the one named by the last USE) or is null. TransactionState: 0 none, 1 open, 2 while a
    // COMMIT is applied, 3 while a ROLLBACK is applied. The splitter never touches them.
    std::vector<std::unique_ptr<CScriptDatabaseNode>> Databases;
    std::vector<std::unique_ptr<CScriptDatabaseNode>> PendingDatabases;
    int32_t TransactionState = 0;
    CScriptDatabaseNode* CurrentDatabase = nullptr;

  private:
    // The readings that user variables saved (SET @saved = @@sql_mode), by the variable's name
    // in lower case ("@saved"), for a SET that gives them back.
    std::vector<std::pair<std::string, CSqlReading>> savedReadings_;
    // Tree helpers. They look only at the lists that TransactionState allows: committed lists
    // with no transaction, the pending lists first and then the committed ones in an open
    // transaction, nothing while a COMMIT or ROLLBACK is applied (then they find and add
    // nothing). Names compare ignoring ASCII case. FindObject matches tables and views,
    // FindObjectOfKind only `kind`. AddObject takes kinds 0..5 only. Returned pointers are
    // valid until the next change of the same list.
    CScriptDatabaseNode* FindDatabase(std::string_view name);
    CScriptDatabaseNode* AddDatabase(std::string_view name);
    CDatabaseObjectItem* FindObject(CScriptDatabaseNode& database, std::string_view name);
    CDatabaseObjectItem* FindObjectOfKind(CScriptDatabaseNode& database, std::string_view name,
                                          int32_t kind);
    CDatabaseObjectItem* AddObject(CScriptDatabaseNode& database, std::string_view name,
                                   int32_t kind);
    // `head` is the statement up to the words that name its object, `whole` all of it (both
    // without comments).
    int ClassifyPrepared(int32_t& kind, std::string& objectName, const std::string& head,
                         const std::string& whole, std::string& databaseName);
    // The tables of a DROP or RENAME list into the tree (each old name dropped, each new name
    // made) and NamedTables; the first table is the result.
    int ClassifyTables(int32_t& kind, std::string& objectName,
                       const std::vector<CNamedTable>& tables, std::string& databaseName);
    // The node of a name's database: its qualifier's (found or added), else the current one.
    CScriptDatabaseNode* DatabaseOfName(bool qualified, std::string_view database);
    // The table or view `name` of `database`, added as a table when the tree lacks it.
    CDatabaseObjectItem* TableOf(CScriptDatabaseNode& database, std::string_view name);
    // A row statement on the table `table` of `database`, both named exactly (a fragment's row
    // statement or BINLOG statement): what ClassifyPrepared makes of "INSERT INTO `database`.
    // `table`", without writing and reading that text.
    int ClassifyRowTable(int32_t& kind, std::string& objectName, const std::string& database,
                         const std::string& table, std::string& databaseName);

    friend class CSplitPass;  // one pass of the splitter over a text (SqlSplitter.cpp)

    // The script file at `path`, open as `fd`, is the one split now: relative names of its
    // source commands are read from its folder, and sourcing it again is refused.
    void SplittingFile(const std::string& path, int fd);
    // CompletePendingStatement with the sink told of each entry the end of the text completes;
    // `completed` (may be null) counts them.
    int CompletePending(CAnalyzeCallBackBase* sink, int64_t* completed);
    // The files being read, the script and the files it sources (device and inode), innermost
    // last, and the views in which sourced files are read.
    std::vector<std::pair<uint64_t, uint64_t>> sourceChain_;
    int64_t sourceChunkBytes_ = 10000000;
    int32_t sourceDepth_ = 0;  // above 0 while a sourced file is split
    // Statements completed since the file began (entries refusing a client command aside).
    int64_t statementsSplit_ = 0;
    // The sourced files read so far (SourceEachFileOnce): each under the delimiter and
    // sql_mode it was sourced with, and those it left.
    struct CSourcedRead {
        std::pair<uint64_t, uint64_t> File;
        std::string Delimiter;
        CScriptSqlMode Mode;
        std::string DelimiterAfter;
        CScriptSqlMode ModeAfter;
        int64_t Statements = 0;  // completed while it was read
    };
    std::vector<CSourcedRead> sourcedReads_;
    // Notes the first fault of a sourced file (SourcedFault).
    void NoteSourcedFault(int fault, const std::string& path);

    // The last entry is a pending text.
    bool HasPendingText() const;

    // The session's sql_mode as the script's SET statements made it.
    CScriptSqlMode sessionMode_;

    // Where the split stands between calls, at the end of what was scanned: inside which kind
    // of text, and what the statement under way holds.
    enum class ScriptLex : uint8_t {
        kCode,
        kSingle,        // '...'
        kDouble,        // "..."
        kBackquote,     // `...`
        kBlockComment,  // /* */
        kLineComment,   // "--" or "#", up to the line end
    };
    struct CScriptScan {
        ScriptLex Lex = ScriptLex::kCode;
        bool HasCode = false;    // the statement under way holds code, not only comments
        bool LineStart = true;   // nothing but blanks since the last line end
        bool TextStart = true;   // nothing split since Reset: a byte-order mark may come
        bool OurFile = false;    // the text opens with the title line of our backup files
        size_t PendingSize = 0;  // the size of the pending text the state was left for
        // The last bytes of the pending text, not scanned yet: a decision there needed the
        // text that follows (a delimiter cut in two, a DELIMITER line without its line end).
        size_t Unscanned = 0;
        // Offsets in the statement under way of the CRs that ended a line comment; one
        // followed by LF is left as it is when the statement completes.
        std::vector<size_t> CommentCrs;
        size_t CommentAt = 0;  // offset in the statement under way of the last comment opened
    };
    CScriptScan scan_;
};

// What a statement that changes a table does to what its rows are read by.
enum class RowShapeChange {
    // Only what rows do not depend on: an ALTER TABLE whose every change is a table option
    // (COMMENT, AUTO_INCREMENT, ROW_FORMAT, ...), ALGORITHM or LOCK, FORCE, ORDER BY, an index
    // that is not unique added, a column's default set or dropped, or the upkeep of partitions
    // (ANALYZE, CHECK, OPTIMIZE, REPAIR, REBUILD); or a CREATE INDEX of such an index. The
    // columns (names, types, order, what is hidden, invisible or generated), the unique keys
    // and the history stay as they were.
    kNone,
    // The same, and columns added after the others (ADD [COLUMN] without FIRST or AFTER, and
    // without a key of their own): the columns before them, the unique keys and the history
    // stay as they were.
    kTrailingColumns,
    // The same, and columns added anywhere, moved, retyped or renamed (ADD, MODIFY, CHANGE,
    // RENAME COLUMN, none of them with a key, constraint, reference or period of its own): the
    // keys stay the keys of the same columns, some of which may have another name or type.
    kColumns,
    // Anything else (a column dropped, a key added, dropped or renamed, versioning, ...), or a
    // statement that cannot be read whole.
    kAny,
};
// What `statement` changes of a table. With kColumns, `touched` (when given) gets the names of
// the columns it modified, changed or renamed (old and new names, as written).
RowShapeChange ReadRowShapeChange(std::string_view statement,
                                  std::vector<std::string>* touched = nullptr,
                                  const CSqlReading& reading = {});

// The first word of the statement that runs, in lower case: behind blanks, comments,
// version-comment markers and MariaDB's "SET STATEMENT ... FOR" prefix ("set" for a SET
// statement of its own). Empty when there is none.
std::string RunningKeyword(std::string_view statement, const CSqlReading& reading = {});
