#pragma once
// The sinks the engine writes into. Task execution and the wizard derive them; the engine
// holds a borrowed pointer that may be null (then nothing is called) and never destroys it.
// Thread safety: a sink is called on the thread that runs the engine operation.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/binlog/BinlogBackup.h"

class CTriggerReach;

class CMySQLCallBackBase {
  public:
    virtual ~CMySQLCallBackBase() = default;

    // One statement as the dumper forms it (optional versioned comment, statement, terminator,
    // line end), or one DELIMITER line. Bytes, as they go to the file or the server.
    // 0 stops the engine: it emits nothing more and the operation ends with 2.
    virtual int OnSqlText(std::string text) = 0;

    // An event code of the engine (0..22 begin/end of a database, object, output or time span,
    // negative a failed step) with its text. The answer is ignored by the engine.
    virtual int OnMessage(int code, std::string text) = 0;

    // kind 0: total number of progress steps (count = total); kind 1: count more steps done
    // (count 0 is a cancel poll). 0 cancels: the driver restores the session and returns 2.
    virtual int OnProgress(int kind, int count) = 0;

    // Whether the output keeps the changes to `table` of `database`. An output of some
    // databases (a fragment, a filtered copy) answers false for a table it leaves out, and a
    // binary-log backup then writes nothing of that table's changes: neither its row
    // statements nor what would only frame them. Asked before the statements are made, so the
    // answer for a name must not change during an operation. Every table by default.
    virtual bool KeepsChangesTo(const std::string& database, const std::string& table) {
        (void)database;
        (void)table;
        return true;
    }

    // Where in the source's binary log the output reaches: a full backup that starts a chain
    // tells its snapshot's position once it is taken (before its databases), a binary-log
    // backup where it stopped reading (before its closing statements). Nothing by default.
    virtual void OnLogPosition(const CBinlogPosition& position) { (void)position; }

    // A binary-log backup reaches the end of a transaction of the log it converted: the
    // statements that end it come next (OnTransactionEnding), and once they came, where the
    // log goes on after it (OnTransactionEnded; empty where a later backup could not take the
    // log up there: a prepared XA transaction is still held back). 0 stops the engine, as
    // OnSqlText's 0 does. Go on by default.
    virtual int OnTransactionEnding() { return 1; }
    virtual int OnTransactionEnded(const CBinlogPosition& after) {
        (void)after;
        return 1;
    }

    // A binary-log backup whose output hands the rows of tables with triggers to the replaying
    // server's row applier (BINLOG statements) names the first such table (`db`.`t`), before
    // its closing statements. Nothing by default.
    virtual void OnRowApplierTable(const std::string& table) { (void)table; }

    // While a binary-log backup converts, what the statements it passes on reach through the
    // source's triggers and routines (CTriggerReach, which asks the source on its idle session,
    // between the statements). Given before the first statement, borrowed until it is taken
    // back (null) after the last: it must not be used then. Nothing by default.
    virtual void OnTriggerReach(CTriggerReach* reach) { (void)reach; }
    // Whether OnTriggerReach would follow the reach it is given: the run asks the source's stored
    // code ahead only then. No by default.
    virtual bool TakesTriggerReach() { return false; }

    // A rows event of a binary-log backup updated or deleted rows (`changes`, TableChange bits)
    // of a table whose changes the output leaves out (KeepsChangesTo). Nothing by default.
    virtual void OnLeftOutRowsChange(const std::string& database, const std::string& table,
                                     uint8_t changes) {
        (void)database, (void)table, (void)changes;
    }
};

// Progress sink of the script reader.
class CAnalyzeCallBackBase {
  public:
    virtual ~CAnalyzeCallBackBase() = default;

    // Kinds: 0 statements before the final classification pass; 1 characters consumed (or 1
    // per statement classified in that pass); 2 length of a text about to be split; 3 file
    // size in bytes before chunked reading; 4 statements held after each completed statement
    // (only here may the sink take the statements out and reset the parser).
    // 0 tells the parser to stop.
    virtual int OnAnalyzeProgress(int kind, uint64_t amount) = 0;
};
