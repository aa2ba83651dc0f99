#pragma once
// The SQL script splitter: turns script text and dump bodies into single statements.
// Thread safety: one thread at a time; a parser belongs to one script run or analysis.
//
// Splitting rules. A statement ends at a line end when its text so far, flattened to one line
// (NormalizeSqlText), ends with the current delimiter and the line end lies outside quoted
// strings, quoted names and /* */ comments. At the start of a statement, a line that flattens
// to "DELIMITER " + text sets the delimiter to that text, and a line beginning with "--", "//"
// or "#" is dropped; inside a statement such lines are ordinary text. Blank lines between
// statements are dropped. A complete statement is kept flattened, without its delimiter; text
// after the last complete statement is kept raw as the pending text (see below).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineCallbacks.h"
#include "engine/SqlScanner.h"
#include "model/SelectionRecords.h"

// Results of SplitStatements and SplitFile.
constexpr int kSplitCancelled = -1;    // SplitStatements: a sink call answered 0
constexpr int kSplitNoMemory = -2;     // SplitStatements: memory ran out
constexpr int kSplitFileFailed = -1;   // SplitFile: cannot open, empty, or cannot read
constexpr int kSplitFileStopped = -2;  // SplitFile: cancelled, or the split failed

// Kinds of CAnalyzeCallBackBase::OnAnalyzeProgress sent by the splitter.
constexpr int kProgressConsumed = 1;       // bytes of the current text consumed so far
constexpr int kProgressTextLength = 2;     // length of a text about to be split
constexpr int kProgressFileSize = 3;       // file size before chunked reading
constexpr int kProgressStatementDone = 4;  // statements held after a completed statement

// The statement flattened to one line: line feeds become one blank, carriage returns go,
// blanks (only U+0020) at both ends are cut. Inside quoted strings and quoted names every byte
// stays as it is, and the line end closing a "--" or "#" comment stays a line feed, so the
// flattened statement means to the server what the original meant.
std::string NormalizeSqlText(std::string_view text);

// One database of the object tree that the classifier builds (filled by the classifier).
struct CScriptDatabaseNode {
    std::string Name;
    std::vector<CDatabaseObjectItem> Objects;
    std::vector<CDatabaseObjectItem> PendingObjects;
    int32_t Flags = 0;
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
    // Sink calls: kind 2 (the text's length) first; kind 1 (bytes consumed) at every line feed
    // and once at the end; kind 4 (the statement counter) after each completed statement.
    // Inside a kind-4 call, and only there, the sink may take the statements out with
    // GetStatements and call Reset: the call's delimiter and the statement under way survive.
    int SplitStatements(CAnalyzeCallBackBase* sink, std::string_view text);

    // Reads the file and splits it, starting with Reset. Whole when `chunkBytes` is 0 or less
    // or at least the file size; else in views of `chunkBytes` (sink kind 3 with the file size
    // first), a statement cut by a view carried into the next as pending text.
    // kSplitFileFailed (cannot open, empty, cannot read: the parser keeps what it split),
    // kSplitFileStopped (cancelled or the split failed; the parser is reset), else the last
    // SplitStatements result. The file is closed on every return.
    int SplitFile(const std::string& path, CAnalyzeCallBackBase* sink, int64_t chunkBytes);

    // Replaces `out` by the complete statements in order (not a trailing pending text).
    // Returns Statements.size(), the pending text counted.
    int GetStatements(std::vector<std::string>& out) const;

    // Gives the pending text in `tail` (else empty), then empties the statements and sets the
    // delimiter to ";" and the statement start. The object tree is not touched.
    void Reset(std::string& tail);

    // Splitting state. Statements and Delimiters have the same length; only the last entry can
    // have an empty delimiter: it is then the pending text, the raw text (line ends included)
    // taken since the last complete statement. Every other entry is a complete statement.
    std::vector<std::string> Statements;
    std::vector<std::string> Delimiters;
    std::string Delimiter = ";";
    int32_t AtStatementStart = 1;  // no line of the next statement taken yet

    // Object tree of the classifier: databases in the order first met, and those first met
    // inside an open transaction. Nodes are owned here; CurrentDatabase points at one of them
    // (the one named by the last USE) or is null. TransactionState: 0 none, 1 open, 2 while a
    // COMMIT is applied, 3 while a ROLLBACK is applied. The splitter never touches them.
    std::vector<std::unique_ptr<CScriptDatabaseNode>> Databases;
    std::vector<std::unique_ptr<CScriptDatabaseNode>> PendingDatabases;
    int32_t TransactionState = 0;
    CScriptDatabaseNode* CurrentDatabase = nullptr;

  private:
    // The scanner state reached at the end of the pending text, kept so the next call need not
    // scan that text again. Valid only while the pending text is the one it was made for.
    bool pendingScanValid_ = false;
    size_t pendingScanSize_ = 0;
    CSqlScanner pendingScan_;
};
