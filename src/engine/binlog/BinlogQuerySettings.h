#pragma once
// The session settings that query events carry in their status variables, as the last query
// event left them: each query's are compared with these, so that only what changed is set
// again in the replaying session.
// Thread safety: plain values.
#include <cstdint>
#include <string>
#include <vector>

struct CBinlogQuerySettings {
    int32_t Flags2Known = 0;  // whether a query event carried flags2
    uint32_t Flags2 = 0;
    // flags2 as the values of their session variables ("0" or "1").
    std::string ForeignKeyChecks;
    std::string SqlAutoIsNull;
    std::string UniqueChecks;
    std::string Autocommit;
    // MariaDB's flags2 as the values of theirs ("0" or "1"; empty for a MySQL source).
    std::string CheckConstraintChecks;
    std::string IfExists;
    std::string ExplicitDefaultsForTimestamp;
    std::string InsertHistory;
    std::string SqlMode;  // as a number
    std::string TimeZone;
    std::string LcTimeNames;
    std::string CharsetDatabase;
    std::vector<std::string> CharsetNames;   // client charset, connection and server collation
    std::vector<std::string> AutoIncrement;  // increment, offset
};

// Which of the settings the current query event changed.
struct CBinlogQueryChanges {
    bool Flags2 = false;
    bool SqlMode = false;
    bool AutoIncrement = false;
    bool Charset = false;
    bool TimeZone = false;
    bool LcTimeNames = false;
    bool CharsetDatabase = false;
};
