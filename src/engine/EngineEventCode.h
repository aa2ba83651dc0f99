#pragma once
// The event codes the engine passes to CMySQLCallBackBase::OnMessage. A code from 0 to 22
// marks the begin (even) or end (odd) of a database, object, output or time span and comes
// with a name as text; 23 and 24 are notices with their own texts; a negative code says that a step
// failed and comes with a fixed label (EngineEventLabel), except -34 and -36, which carry a
// database or binary-log file name.
// Sinks pick their run-log messages by code, so codes and labels never change, misspellings
// included. Thread safety: constants only.
#include <cstdint>

enum EngineEventCode : int32_t {
    kEventDatabaseBegin = 0,         // database name
    kEventDatabaseEnd = 1,           // database name
    kEventTableBegin = 2,            // table name
    kEventTableEnd = 3,              // table name
    kEventViewStructureBegin = 4,    // view name (structure written ahead of the tables' rows)
    kEventViewStructureEnd = 5,      // view name
    kEventViewBegin = 6,             // view name (the final view)
    kEventViewEnd = 7,               // view name
    kEventTriggerBegin = 8,          // trigger name
    kEventTriggerEnd = 9,            // trigger name
    kEventFunctionBegin = 10,        // function name
    kEventFunctionEnd = 11,          // function name
    kEventProcedureBegin = 12,       // procedure name
    kEventProcedureEnd = 13,         // procedure name
    kEventScheduledEventBegin = 14,  // event name
    kEventScheduledEventEnd = 15,    // event name
    kEventViewsPassBegin = 16,       // database name
    kEventViewsPassEnd = 17,         // database name
    kEventTablespacesBegin = 18,     // "" (all queued databases) or the database name
    kEventTablespacesEnd = 19,       // as for 18, only after success
    kEventOutputBegin = 20,          // database name: the file sink opens the next file
    kEventOutputEnd = 21,            // database name
    kEventBinlogDay = 22,            // "YYYY-MM-DD" reached while converting the binary log
    // The tables a chain's full backup reads outside its snapshot (engines without
    // transactions), as "db.table, db.table".
    kEventTablesOutsideSnapshot = 23,
    // The selected triggers a full backup leaves out with their tables, which the selection
    // leaves out, as "`db`.`trigger` (on the table `t`), ...".
    kEventTriggersLeftOut = 24,

    kEventFailCharset = -1,
    kEventFailTimeZone = -2,
    kEventFailUniqueChecks = -3,
    kEventFailForeignKeyChecks = -4,
    kEventFailSqlMode = -5,
    kEventFailSqlNotes = -6,
    kEventFailNetBuffer = -7,
    kEventFailMaxPacket = -8,
    kEventFailSlaveRunStop = -9,
    kEventFailFlushReadLock = -10,
    kEventFailFlushLogs = -11,
    kEventFailGetBinlog = -12,
    kEventFailStartTransaction = -13,
    kEventFailShowMasterStatus = -14,
    kEventFailShowSlaveStatus = -15,
    kEventFailUnlockTables = -16,
    kEventFailDatabaseFrame = -17,
    kEventFailLockFlushTables = -18,
    kEventFailTablespaces = -19,
    kEventFailShowCreateDatabase = -20,
    kEventFailDeleteBinlog = -21,
    kEventFailSqlQuoteShowCreate = -22,
    kEventFailSessionCharset = -23,
    kEventFailShowCreateTable = -24,
    kEventFailShowFieldsFrom = -25,
    kEventFailShowKeysFrom = -26,
    kEventFailSelectTable = -27,
    kEventFailShowCreateView = -28,
    kEventFailShowTriggersFrom = -29,
    kEventFailShowCreateTrigger = -30,
    kEventFailShowCreateFunction = -31,
    kEventFailShowCreateProcedure = -32,
    kEventFailShowCreateEvent = -33,
    kEventFailSelectDatabase = -34,  // text: the database name
    kEventFailField = -35,
    kEventFailBinlogFile = -36,  // text: the binary-log file name
    kEventFailServerTime = -37,
    // A full backup's selection leaves out tables of a database whose triggers the task's login
    // cannot see (it lacks TRIGGER there): which triggers go with them is not known. Text: the
    // database, then the GRANT that lets the login see them.
    kEventFailTriggersUnseen = -38,
};

struct EngineEventLabelEntry {
    int32_t code;
    const char* label;
};

// The fixed labels of the failure codes, as sinks and run logs know them.
inline constexpr EngineEventLabelEntry kEngineEventLabels[] = {
    {kEventFailCharset, "charset"},
    {kEventFailTimeZone, "time zone"},
    {kEventFailUniqueChecks, "unique checks"},
    {kEventFailForeignKeyChecks, "forignkey checks"},
    {kEventFailSqlMode, "sql mode"},
    {kEventFailSqlNotes, "sql notes"},
    {kEventFailNetBuffer, "net buffer"},
    {kEventFailMaxPacket, "max packet"},
    {kEventFailSlaveRunStop, "slave run/stop"},
    {kEventFailFlushReadLock, "flush read lock"},
    {kEventFailFlushLogs, "flush logs"},
    {kEventFailGetBinlog, "get binlog"},
    {kEventFailStartTransaction, "start transaction"},
    {kEventFailShowMasterStatus, "show master staus"},
    {kEventFailShowSlaveStatus, "show slave staus"},
    {kEventFailUnlockTables, "unlock tables"},
    {kEventFailDatabaseFrame, "database frame"},
    {kEventFailLockFlushTables, "lock/flush tables"},
    {kEventFailTablespaces, "tables spaces"},
    {kEventFailShowCreateDatabase, "show create database"},
    {kEventFailDeleteBinlog, "delete binlog"},
    {kEventFailSqlQuoteShowCreate, "sql quote show create"},
    {kEventFailSessionCharset, "session charset"},
    {kEventFailShowCreateTable, "show create table"},
    {kEventFailShowFieldsFrom, "show fields from"},
    {kEventFailShowKeysFrom, "show keys from"},
    {kEventFailSelectTable, "select table"},
    {kEventFailShowCreateView, "show create view"},
    {kEventFailShowTriggersFrom, "show triggers from"},
    {kEventFailShowCreateTrigger, "show create trigger"},
    {kEventFailShowCreateFunction, "show create function"},
    {kEventFailShowCreateProcedure, "show create procedure"},
    {kEventFailShowCreateEvent, "show create even"},
    {kEventFailField, "field"},
    {kEventFailServerTime, "Get server current time"},
};

// The fixed label of a failure code; "" for the codes whose text is a name or a notice (0 and
// above, -34, -36) and for unknown codes.
constexpr const char* EngineEventLabel(int32_t code) {
    for (const EngineEventLabelEntry& e : kEngineEventLabels) {
        if (e.code == code)
            return e.label;
    }
    return "";
}
