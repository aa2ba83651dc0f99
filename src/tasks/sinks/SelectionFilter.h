#pragma once
// The statement filter of an output of some databases: a fragment of a task that selects some
// databases, a copy with a filter. It keeps the statements about the task's selection
// (SelectStatement, new objects allowed) and leaves out with them what would only frame
// them in the output:
//   - a transaction none of whose statements is kept goes whole, its BEGIN and COMMIT
//     included;
//   - a statement's timestamp ("SET TIMESTAMP = ...") and default database (USE) go with the
//     statements they were set for.
// The settings that later statements rely on (the SET statements of the session and of user
// variables) stay, also from a transaction that goes. The changes to tables left out are not
// even made into statements: the engine asks KeepsChangesTo first.
//
// To know whether anything is kept, a BEGIN, a timestamp or a USE and the settings after them
// are held until a statement that is kept (and written after them) or the COMMIT comes. Only
// settings are held, a few at a time: only the last timestamp and USE are held, the settings
// come only when the source changed them, and the row statements that are kept end with their
// EXECUTE, which writes what is held.
// Thread safety: one thread at a time (the sink's).
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/SqlScriptParser.h"
#include "model/SelectionRecords.h"
#include "tasks/drivers/StatementSelection.h"

class CSelectionFilter {
  public:
    // The task's selection (none until set: nothing is kept).
    void SetSelection(CBackupObjectsBlock objects) { objects_ = std::move(objects); }

    // Whether the changes to `table` of `database` belong to the selection.
    bool KeepsChangesTo(const std::string& database, const std::string& table) const;

    // Takes the next text of the output and appends to `out` the texts to write now, in
    // order: none while it is left out or held; else those held before it, then it (or the
    // part of its DROP or RENAME list that the selection keeps, with the text's own ending).
    // The first `statementSize` bytes of `text` are its statement, without terminator and
    // line end (what the classifier reads). Appends to `errors` the texts of the error records
    // the statement calls for (a rename across the selection, left out).
    void Take(std::string text, size_t statementSize, std::vector<std::string>& out,
              std::vector<std::string>& errors);

    // The end of one output (a file): appends the settings still held, then Restart.
    void Finish(std::vector<std::string>& out);
    // Forgets what is held; the classifier starts anew (the next output).
    void Restart();

  private:
    enum class Held { kBegin, kTimestamp, kUse, kSetting };
    void Hold(std::string text, Held kind);
    void WriteHeld(std::vector<std::string>& out);
    // The settings among the texts held: a transaction that kept nothing ends.
    void WriteHeldSettings(std::vector<std::string>& out);

    CBackupObjectsBlock objects_;
    // The classifier, whose tree follows every statement of the output, kept or not.
    CSqlScriptParser parser_;
    CSelectedStatement selected_;  // the last statement's answer (its buffers reused)
    // Texts held back, in order, and what each is; at most one timestamp and one USE.
    std::vector<std::string> held_;
    std::vector<Held> heldKinds_;
    bool transactionHeld_ = false;  // a BEGIN is held
};
