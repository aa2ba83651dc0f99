#pragma once
// The statement filter of an output of some databases: a fragment of a task that selects some
// databases, a copy with a filter. It keeps the statements about the task's selection
// (SelectStatement, new objects allowed) and leaves out with them what would only frame
// them in the output:
//   - a transaction none of whose statements is kept goes whole, its BEGIN and COMMIT
//     included;
//   - a statement's timestamp ("SET TIMESTAMP = ...") and default database (USE) go with the
//     statements they were set for;
//   - the bytes of a LOAD DATA file (FragmentStatements.h) go with the LOAD DATA statement
//     that loads them: a file loaded into a table left out leaves nothing, not even the
//     assignment that frees them.
// The settings that later statements rely on (the SET statements of the session and of user
// variables) stay, also from a transaction that goes. The changes to tables left out are not
// even made into statements: the engine asks KeepsChangesTo first.
//
// To know whether anything is kept, a BEGIN, a timestamp or a USE and the settings after them
// are held until a statement that is kept (and written after them) or the COMMIT comes; the
// blocks of a LOAD DATA file are held until its statement comes. Only the last timestamp and
// USE are held, the settings come only when the source changed them, and the row statements
// that are kept end with their EXECUTE, which writes what is held; the blocks of a file are as
// many as its size asks, so what is held beyond a small amount waits in a temporary file
// (CSpillFile) and is read back one text at a time when it is written.
// Thread safety: one thread at a time (the sink's).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/EngineCallbacks.h"
#include "engine/binlog/BinlogTriggerReach.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/SelectionRecords.h"
#include "platform/SpillFile.h"
#include "tasks/drivers/StatementSelection.h"

// The run-log records a statement calls for, in order.
struct CFilterRecords {
    std::vector<std::string> Errors;
    std::vector<std::string> Notices;
};

class CSelectionFilter {
  public:
    // Bytes of held texts kept in memory before the next go to a temporary file.
    static constexpr size_t kHeldInMemory = 1 << 20;
    // Takes one text to write now; false when it could not be written (the output then stops).
    using Writer = std::function<bool(std::string)>;

    explicit CSelectionFilter(size_t heldInMemory = kHeldInMemory) : heldInMemory_(heldInMemory) {}
    CSelectionFilter(const CSelectionFilter&) = delete;
    CSelectionFilter& operator=(const CSelectionFilter&) = delete;

    // The task's selection (none until set: nothing is kept), as a copy of the filter's own.
    void SetSelection(CBackupObjectsBlock objects) {
        ownObjects_ = std::move(objects);
        objects_ = &ownObjects_;
    }
    // The task's selection read where it is, without a copy: a task may name tens of thousands
    // of tables. `objects` must outlive the filter's use and not change meanwhile.
    void ReadSelection(const CBackupObjectsBlock& objects) {
        ownObjects_ = CBackupObjectsBlock();
        objects_ = &objects;
    }

    // What the statements of a binary-log backup reach through the source's triggers and
    // routines, while it converts (null: nothing to follow; borrowed until set again). A
    // statement logged as text runs its tables' triggers where it is replayed, and the routines
    // they call: where the selection keeps the statement but not a table they write (or read),
    // or such a table but not the statement, the statement's changes there would be lost or
    // fail, and Take names both tables and the way between them in an error record.
    // A selection that leaves nothing out (every database, object and new one kept) asks
    // nothing of it: nothing can cross.
    void SetTriggerReach(CTriggerReach* reach);
    // Whether SetTriggerReach would follow a reach: the selection leaves something out.
    bool FollowsTriggerReach() const;
    // The run's one record of the triggers and routines its statements needed and the task's
    // login could not see (what the source shows it there is no answer), with the databases and
    // the GRANT that would let it see them, and of the cascading foreign keys the source did
    // not answer about when a change needed them; empty when it saw all it needed, or there is
    // no reach. Asked before the reach is taken back.
    std::string UnseenRecord() const;

    // Rows of `table` of `database`, which the selection leaves out, changed by a change logged
    // as rows (`changes`, TableChange bits; the rows themselves are not converted): where a
    // foreign key of a table the selection keeps follows that change (CASCADE or SET NULL),
    // the server changed its rows without logging them, and an error record names both tables
    // (once a run).
    void LeftOutRowsChange(const std::string& database, const std::string& table, uint8_t changes,
                           CFilterRecords& records);

    // Whether the changes to `table` of `database` belong to the selection.
    bool KeepsChangesTo(const std::string& database, const std::string& table) const;

    // Takes the next text of the output and passes to `write` the texts to write now, in
    // order: none while it is left out or held; else those held before it, then it (or the
    // part of its DROP or RENAME list that the selection keeps, with the text's own ending).
    // The first `statementSize` bytes of `text` are its statement, without terminator and
    // line end (what the classifier reads). Appends to `records` the texts of the run-log
    // records the statement calls for: errors (a rename across the selection, left out; a
    // statement whose triggers and routines reach across it) and notices (code on the way that
    // cannot be read). False when `write` refused a text or a held text could not be kept or
    // read back (Failure() tells why).
    bool Take(std::string text, size_t statementSize, const Writer& write, CFilterRecords& records);

    // The end of one output (a file): passes the settings still held to `write`, then Restart.
    // False as for Take.
    bool Finish(const Writer& write);
    // Forgets what is held; the classifier starts anew (the next output).
    void Restart();

    // Why the last Take or Finish failed on the temporary file of held texts; empty when it
    // did not (a text `write` refused is the writer's to tell).
    const std::string& Failure() const { return failure_; }

  private:
    enum class Held { kBegin, kTimestamp, kUse, kSetting, kLoadBlock };
    // One held text in memory, or texts of one kind (and file) that wait one after the other
    // in the temporary file, each there as its length (8 bytes, little-endian) and its bytes.
    struct HeldText {
        Held Kind;
        std::string Text;
        uint64_t Waiting = 0;  // texts in the temporary file from WaitingAt on; 0: Text
        uint64_t WaitingAt = 0;
        std::string File;  // a LOAD DATA block: the name of its file
    };

    bool Hold(std::string text, Held kind, std::string file = {});
    bool WriteHeld(const Writer& write);
    // The settings among the texts held: a transaction that kept nothing ends. The blocks of
    // files no statement loaded go: nothing reads them.
    bool WriteHeldSettings(const Writer& write);
    // Passes the held texts of `held` to `write`, read back one at a time from the temporary
    // file when they wait there.
    bool WriteOne(HeldText& held, const Writer& write);
    // Forgets the blocks held of the LOAD DATA file `file`.
    void DropBlocksOf(std::string_view file);
    void ClearHeld();
    bool SpillFailed(int error);
    // Appends to `records` what the statement just classified (selected_) reaches across the
    // selection through triggers and routines, and the code on the way that cannot be read.
    void CheckTriggersAcross(std::string_view statement, CFilterRecords& records);
    // A CREATE TRIGGER or DROP TRIGGER just classified (selected_) goes with the trigger's
    // table: left out where the selection leaves that out. The table is the statement's own
    // (CREATE), the one an earlier CREATE of the output named, or the source's.
    void FollowTriggerTable(std::string_view statement);
    // Whether what a statement the selection keeps (`kept`) or not reaches is across it.
    bool Crosses(const CReached& reached, bool kept) const;

    CBackupObjectsBlock ownObjects_;
    const CBackupObjectsBlock* objects_ = &ownObjects_;  // the selection read
    // The classifier, whose tree follows every statement of the output, kept or not.
    CSqlScriptParser parser_;
    CSelectedStatement selected_;  // the last statement's answer (its buffers reused)
    // Texts held back, in order; at most one timestamp and one USE.
    std::vector<HeldText> held_;
    bool transactionHeld_ = false;  // a BEGIN is held
    size_t loadBlocksHeld_ = 0;
    std::string droppedFile_;  // the file of the LOAD DATA just left out, until it is freed
    const size_t heldInMemory_;
    size_t heldBytesInMemory_ = 0;
    CSpillFile spill_;  // the held texts beyond heldInMemory_; emptied when none waits there
    std::string failure_;
    CTriggerReach* reach_ = nullptr;
    bool leavesOut_ = true;  // the selection leaves something out (read with the reach)
    // What was told already, by the statement's table (its database and an empty name for a
    // statement on none), the kind of reach and the table or code reached: each is told once.
    std::set<std::tuple<CTableName, int, CTableName>> triggersTold_;
    // The table of each trigger a CREATE TRIGGER of the output made, by the trigger (its
    // database, its name in lower case).
    std::map<CTableName, CTableName> triggerTables_;
};
