#pragma once
// Runs the statements of a restore or a copy on the destination session, several in one round
// trip where that changes nothing a run reports: statements that each give exactly one result
// go to the server together in multi-statement mode, each result is read and checked in
// order, and after a failure the rest is sent again from the statement after the failed one.
// What each statement does and how its failure is reported is as if it had run alone: the
// same error records, ContinueEvenIfError skips only the failed statement, a stop cuts the
// running round trip, a lost connection ends the run, and a replayed row change that found no
// row ends the round trip it closes, so that no statement after it has run when the run stops.
// Statements that may give several results (CALL, EXECUTE of anything but a fragment's row
// statement) or hold a ';' of their own run alone, the latter with multi-statement mode off
// (on for a script of the client, see ClientScript).
// Where each statement would commit by itself, a packet of plain row changes (INSERT,
// REPLACE, UPDATE, DELETE) runs as one transaction: one commit for the packet instead of one
// per statement. A failed statement is undone alone by the server and what ran before it is
// committed, as it would have been; an error after which the server undoes the whole
// transaction (a deadlock, a lock wait timeout) ends the run, so nothing is reported as done
// that was undone.
// Consecutive INSERTs of rows of literals into one table (the rows of a backup) are joined into
// one statement where the server undoes a failed statement as a whole and nothing else can
// tell the difference: a table of a transactional engine without triggers, whose
// auto-increment values the rows give. When the joined statement fails, its statements run
// again one by one, so that each failure is found and reported as its own.
// A fragment's assembly of a row statement into @sql and its PREPARE from @sql go as one
// PREPARE from the assembling expression where the server takes one (MariaDB), the expression
// only reads and the table has no triggers (which could read @sql): @sql then keeps the
// fragment's SHOW VARIABLES guard, so the guards around the row statement are left out too.
// When that PREPARE fails, the two statements run again one by one.
// Where the values of the expressions an assembly reads are known (read from the server once,
// and kept until a statement may change a user variable or the session's quoting rules), and
// the statement it assembles is plain ASCII, that statement goes in place of the PREPARE and
// the EXECUTE after it: the server reads the rows' literals once instead of as a string first,
// and then again to prepare them.
// A statement that would leave the session as it is goes nowhere (KnownSessionState.h): the
// USE of the current database and the CREATE DATABASE IF NOT EXISTS and character-set SETs
// that a backup writes again before every table. It is kept with its round trip's statements
// and goes again with them after a failure before it.
// A USE that fails leaves the session in the database before it, so the statements after it,
// up to the next USE, are left out (each logged) rather than run there (FailedUseSpan.h).
// The runner's jobs stand in files of their own: the shape of a statement (StatementShape.h),
// the failed-USE rule (FailedUseSpan.h), transactions (RunnerTransactions.h), what it reads of
// the destination's tables (DestinationTables.h), what @sql and WEXLARRUN hold
// (FragmentSqlState.h), the values assemblies read (AssemblyValues.h), what a statement leaves
// of the session (KnownSessionState.h) and how a statement is reported (StatementReporter.h);
// this class takes the statements in order, joins, queues and sends them, and weighs results.
// Thread safety: the task's worker thread, with its own session.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/LogRecords.h"
#include "tasks/sinks/AssemblyValues.h"
#include "tasks/sinks/DestinationTables.h"
#include "tasks/sinks/FailedUseSpan.h"
#include "tasks/sinks/FragmentSqlState.h"
#include "tasks/sinks/InsertRows.h"
#include "tasks/sinks/KnownLookups.h"
#include "tasks/sinks/KnownSessionState.h"
#include "tasks/sinks/RunnerTransactions.h"
#include "tasks/sinks/StatementReporter.h"
#include "tasks/sinks/StatementShape.h"

class CMySQLSession;

class CStatementRunner {
  public:
    // `stopRequested` is asked before each statement and after a failure (a stop that cut the
    // round trip is no failure of the statement). `delayMs` is the option Delay: above 0 each
    // statement runs alone with that sleep after it.
    CStatementRunner(CMySQLSession& session, CLogRecord* record, std::string* errorText,
                     bool continueOnError, int32_t delayMs, std::function<bool()> stopRequested);
    ~CStatementRunner();
    CStatementRunner(const CStatementRunner&) = delete;
    CStatementRunner& operator=(const CStatementRunner&) = delete;

    // Queues `statement` after the ones before it; it may run now or with later ones. The
    // result of what ran (ScriptRunResult): kScriptDone, or the end of the run.
    int Add(std::string statement);
    // Runs every queued statement.
    int Flush();
    // Flush, then multi-statement mode off again (the session's later statements run as
    // single statements).
    int Finish();

    // The largest packet of several statements, in bytes: about the size of the INSERTs
    // mariadb-dump writes. MariaDB spends more per row on longer statements (rows joined into
    // 4 MB took it twice as long as in 1 MB), and 256 KB or 512 KB gain nothing.
    size_t PacketLimit = 1 << 20;
    // Set once a result said the run must end; every later Add and Flush returns it again.
    int Ended = 0;
    // The statements come from a script of the mariadb client, not from our backup files: one
    // holding a ';' of its own (a DELIMITER block of several statements) runs with
    // multi-statement mode on, as the client sends it, so that the server runs each of them.
    bool ClientScript = false;

  private:
    // ---- Taking statements in order

    // A statement not yet weighed.
    struct CPending {
        std::string Text;
        bool Unjoined = false;  // runs as a statement of its own
    };
    // A statement being taken, and what weighing it found.
    struct CTaken {
        std::string Text;
        bool Unjoined = false;
        CInsertRows Rows;       // its rows, where it is an INSERT of rows (views into Text)
        bool Joinable = false;  // its rows may join those of the INSERT before
        CStatementShape Shape;
        bool Batch = false;  // it may go with others in one round trip
    };
    // Takes statements from the input in order, queueing or running them; with `force` the
    // queue is sent too.
    int Pump(bool force);
    // Takes one statement: leaves it out, queues it (alone, joined or fused with the one
    // before) or runs it; or puts it back to the front of the input after sending what is
    // queued first. kScriptDone when the run goes on.
    int Take(CTaken& statement);
    // How weighing a statement ended.
    enum class Weighed { kReady, kSendFirst, kStopped };
    // Whether `statement` may be joined, batched or fused: kSendFirst when what decides it is
    // read from the server only once nothing is queued or on its way.
    Weighed Weigh(CTaken& statement);
    // For an assembly whose statement is worked out here: where it is a row INSERT, the second
    // into its table in a row, its table is looked up for joining (kSendFirst while something
    // is queued or on its way).
    Weighed WeighAssembledInsert(std::string_view assembly);
    // Reads whether the rows of INSERTs into the table of `rows` may be joined, once nothing is
    // queued or on its way (kSendFirst before that).
    Weighed LookUpInsertTable(const CInsertRows& rows);
    // Appends the rows of `statement` to the last queued INSERT where they fit; false when
    // they do not join it.
    bool JoinLastUnit(CTaken& statement);
    // Puts `statement` back to the front of the input and sends what is queued.
    int SendFirst(CTaken& statement);
    // Queues or runs a weighed statement.
    int Queue(CTaken& statement);
    // Whether `statement` is the PREPARE that makes one unit with the last queued assembly.
    bool FusesWithLast(const CTaken& statement) const;
    // Whether `statement` is the EXECUTE that the last queued unit, an assembled statement,
    // runs in place of.
    bool RunsInPlace(const CTaken& statement) const;
    // Joins the rows of the last queued unit, a fragment's row INSERT run in place, to the row
    // INSERT into the same table queued before it, where a backup's INSERTs would be joined.
    void JoinAssembledInsert();
    // Makes the last queued assembly and the PREPARE `statement` one unit.
    void FuseWithAssembly(std::string statement);
    // Queues `statement` as a unit of its own; `elide`: it changes nothing and stays out of
    // its round trip.
    void QueueUnit(CTaken& statement, bool elide);
    // After a failed USE (the run going on after errors), true for a statement to leave out
    // up to the next USE, logged as left out: it was written for the database the session
    // could not enter and would act on the one it is still in.
    bool SkippedOutsideDatabase(const std::string& statement);
    // Follows what the statement changes of the session: @sql and WEXLARRUN, transactions,
    // tables, values and what may be left out. `ranInPlace`: an EXECUTE WEXLARRUN whose
    // statement went in its place; `several`: its shape holds a ';' of its own; `elided`: it
    // is left out, as it would change nothing.
    void Follow(std::string_view statement, bool ranInPlace, bool several, bool elided = false);
    bool Batchable(std::string_view statement, const CStatementShape& shape) const;
    bool Elidable(std::string_view statement) const;
    // Whether the assembly `statement` may go with the PREPARE after it as one statement; a
    // table not yet known is looked up. kFuse or kKeepApart, or kSettleFirst when the lookup
    // must wait until nothing is queued or on its way.
    enum FuseAnswer { kFuse, kKeepApart, kSettleFirst };
    FuseAnswer FusesWithPrepare(std::string_view statement);
    // Works out the statement the assembly `statement` assembles into assembled_, where it may
    // run in place of its PREPARE and EXECUTE (else assembled_ is empty). False when the values
    // of its expressions must be read first and something is queued or on its way.
    bool AssembleHere(std::string_view statement);
    // Bounds PacketLimit by the server's max_allowed_packet (read once); false when it
    // cannot be read.
    bool ReadPacketLimit();

    // ---- Round trips

    struct CQueued;
    // Sends the queued statements in one round trip, after weighing the results of the one
    // before (Settle); with nothing queued, only the latter.
    int SendQueue();
    // Reads and weighs the results of the packet on its way; statements that did not run go
    // back to the front of the input, ahead of those queued meanwhile.
    int Settle();
    // Reads the results of the packet on its way, if any, without weighing them.
    void DrainPending();
    // Puts the queued statements back to the front of the input.
    void ReturnQueued();
    // Puts the statements of `units` from `from` on back to the front of the input (a joined
    // unit as its statements; the runner's own probes are dropped).
    void PutBack(std::vector<CQueued>& units, size_t from);
    // Queues the probe that stops the server after a row change that matched no row.
    void QueueProbe();
    // After a joined unit failed: what ran before it stays, its statements run again unjoined.
    int JoinedUnitFailed(std::vector<CQueued>& units, size_t at, bool wrap);
    // Splits the last queued unit into its statements again.
    void SplitLastUnit();
    // Ends the transaction a packet opened after one of its statements failed; kScriptDone
    // when what ran before the failure is committed.
    int CommitAfterFailure();
    int RunAlone(const std::string& statement, bool multiStatementsOff);
    // `rc`, remembered in Ended (everything waiting dropped) when it ends the run.
    int End(int rc);

    // ---- Checks and failures

    // Forgets what a failed statement may have left, and reports it (CStatementReporter):
    // kScriptDone when the run goes on.
    int Failed(const std::string& statement, const std::string& preparedFrom = {});
    // What the statements queued or sent were to leave of the session (the guard in @sql, the
    // settings and the lookups it holds) is no longer known: after a failure, or when they go
    // again.
    void ForgetWhatStatementsLeft();
    // The replayed-row check for each statement of a fused unit, else for its text.
    int CheckedUnit(const CQueued& unit);

    // Fixed after construction:
    CMySQLSession& session_;
    int32_t delayMs_;
    CStatementReporter reporter_;

    // What the runner knows of the session, as the statements queued leave it:
    CFailedUseSpan failedUse_;
    CTransactionFollower transactions_;
    CDestinationTables tables_;
    CFragmentSqlState sql_;
    CAssemblyValues values_;
    CKnownSessionState sessionState_;
    CKnownLookups lookups_;

    // The statements on their way:
    std::deque<CPending> input_;  // not yet weighed
    // A unit for the next round trip: one of the script's statements, several INSERTs joined,
    // or the runner's own probe.
    struct CQueued {
        std::string Text;
        std::vector<std::string> Parts;  // the statements a joined unit was made of
        std::string Head;                // the INSERT head that later rows may join, or ""
                                         // (of a fused unit: its rows checked for joining)
        bool LineComment = false;        // a line feed must close it
        bool Plain = false;              // ShapeOfStatement's PlainChange
        // Left out of its round trip, as it would change nothing (see sessionState_ and
        // lookups_, or a fragment's guard put into @sql while @sql holds it); kept so that it goes
        // again after a failure before it.
        bool Elided = false;
        bool Internal = false;  // the runner's own probe
        bool Fused = false;     // an assembly and its PREPARE as one PREPARE (Parts: the two)
        // A fused unit whose Text is the assembled statement itself: with the EXECUTE after it
        // (Parts: the three) it runs in their place; without it (the unit goes before the
        // EXECUTE comes), it goes as the fused PREPARE.
        bool Direct = false;
        std::string Assembled;     // an assembly: the statement it assembles, where known
        std::string PreparedFrom;  // EXECUTE WEXLARRUN: the expression its PREPARE read
    };
    std::vector<CQueued> queue_;
    size_t queuedBytes_ = 0;
    std::string packet_;
    // The packet sent whose results are not read yet.
    struct CInFlight {
        std::vector<CQueued> Units;
        std::vector<size_t> Sent;  // the units that went (the others were left out)
        bool Wrap = false;         // between autocommit off and COMMIT
        size_t First = 0;          // the result of Sent[0]
        size_t Total = 0;          // results expected
    };
    CInFlight inFlight_;
    bool pending_ = false;

    // What the session allows:
    bool multiOn_ = false;
    bool limitRead_ = false;
    bool noMultiStatements_ = false;  // the server refused the mode: each statement alone
    bool noWrap_ = false;             // the server refused to open a transaction for a packet

    // What the statements taken so far decided for the next ones:
    bool probeDue_ = false;     // the last queued statement is a row change to probe
    uint64_t probeRows_ = 1;    // of that many rows
    std::string previousHead_;  // the head of the last statement taken when it was a row INSERT
    // The head of the last fragment row INSERT worked out here, while only its own statements
    // followed it.
    std::string previousAssembledHead_;
    bool assemblyFuses_ = false;  // the last assembly may go with its PREPARE
    std::string assembled_;       // what AssembleHere worked out for the last assembly
    bool inPlaceTable_ = false;   // the last assembly's table may take statements in place
};
