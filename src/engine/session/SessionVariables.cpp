// The steps that save, change and restore the session variables of a backup's connection, and
// the small queries on its character sets.
#include <mysql.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/session/BackupConnection.h"
#include "engine/session/ServerResult.h"
#include "engine/session/SqlQuoting.h"
#include "platform/AsciiCase.h"

namespace {

// The session steps BatchSessionSteps can send together, one bit each.
constexpr uint32_t kCharsetBit = 1U << 0;
constexpr uint32_t kTimeZoneBit = 1U << 1;
constexpr uint32_t kUniqueChecksBit = 1U << 2;
constexpr uint32_t kForeignKeyChecksBit = 1U << 3;
constexpr uint32_t kSqlModeBit = 1U << 4;
constexpr uint32_t kSqlNotesBit = 1U << 5;

// One session variable a backup changes: saved into a user variable, set, later restored.
struct SessionVariableStep {
    uint32_t bit;
    int32_t minVersion;
    const char* save;
    const char* change;
    bool resultOfBoth;  // false: only the changing statement decides the result
    int32_t CBackupConnection::*flag;
    int32_t event;
    const char* restore;
};

constexpr SessionVariableStep kTimeZoneStep{kTimeZoneBit,
                                            40103,
                                            "SET @OLD_TIME_ZONE=@@TIME_ZONE",
                                            "SET TIME_ZONE='+00:00'",
                                            true,
                                            &CBackupConnection::TimeZoneSaved,
                                            kEventFailTimeZone,
                                            "SET TIME_ZONE=@OLD_TIME_ZONE"};
constexpr SessionVariableStep kUniqueChecksStep{kUniqueChecksBit,
                                                32352,
                                                "SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS",
                                                "SET UNIQUE_CHECKS=0",
                                                true,
                                                &CBackupConnection::UniqueChecksSaved,
                                                kEventFailUniqueChecks,
                                                "SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS"};
constexpr SessionVariableStep kForeignKeyChecksStep{
    kForeignKeyChecksBit,
    32352,
    "SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS",
    "SET FOREIGN_KEY_CHECKS=0",
    true,
    &CBackupConnection::ForeignKeyChecksSaved,
    kEventFailForeignKeyChecks,
    "SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS"};
constexpr SessionVariableStep kSqlModeStep{kSqlModeBit,
                                           40101,
                                           "SET @OLD_SQL_MODE=@@SQL_MODE",
                                           "SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO'",
                                           false,
                                           &CBackupConnection::SqlModeSaved,
                                           kEventFailSqlMode,
                                           "SET SQL_MODE=@OLD_SQL_MODE"};
constexpr SessionVariableStep kSqlNotesStep{kSqlNotesBit,
                                            40111,
                                            "SET @OLD_SQL_NOTES=@@SQL_NOTES",
                                            "SET SQL_NOTES=0",
                                            true,
                                            &CBackupConnection::SqlNotesSaved,
                                            kEventFailSqlNotes,
                                            "SET SQL_NOTES=@OLD_SQL_NOTES"};

// In the order the backups take them, after the character sets.
constexpr const SessionVariableStep* kSetSteps[] = {
    &kTimeZoneStep, &kUniqueChecksStep, &kForeignKeyChecksStep, &kSqlModeStep, &kSqlNotesStep};

// The order RestoreSessionVariables gives them back in, after the character sets.
constexpr const SessionVariableStep* kRestoreOrder[] = {
    &kUniqueChecksStep, &kForeignKeyChecksStep, &kSqlModeStep, &kSqlNotesStep, &kTimeZoneStep};

// Whether BatchSessionSteps ran the save (or the change) of the step `bit`; the answer is
// given once, so that a step taken again runs its own statements.
bool TakeBatched(uint32_t& batched, uint32_t bit) {
    const bool taken = (batched & bit) != 0;
    batched &= ~bit;
    return taken;
}

int RunSetStep(CBackupConnection& d, const SessionVariableStep& step) {
    const bool savedInBatch = TakeBatched(d.StepsSavedInBatch, step.bit);
    if (TakeBatched(d.StepsChangedInBatch, step.bit)) {
        d.*step.flag = 1;
        return 0;
    }
    d.*step.flag = 0;
    if (d.ServerVersion < step.minVersion)
        return 0;
    const int saved = savedInBatch ? 0 : d.ExecuteSql(step.save);
    const int changed = d.ExecuteSql(step.change);
    d.*step.flag = 1;
    const int rc = step.resultOfBoth ? FirstFailure(saved, changed) : changed;
    if (rc != 0)
        d.ReportFailure(step.event);
    return rc;
}

int RunRestoreStep(CBackupConnection& d, const SessionVariableStep& step) {
    if (d.*step.flag == 0)
        return kEngineNothingToDo;
    return d.ExecuteSql(step.restore);
}

constexpr const char* kSaveCharsetStatements[] = {
    "SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT",
    "SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS",
    "SET @OLD_CHARACTER_SET_CONNECTION=@@CHARACTER_SET_CONNECTION",
    "SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION",
};
// Connection before collation: setting the character set resets the collation to its default.
constexpr const char* kRestoreCharsetStatements[] = {
    "SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT",
    "SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS",
    "SET CHARACTER_SET_CONNECTION=@OLD_CHARACTER_SET_CONNECTION",
    "SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION",
};

// "SET a, b, c" of single statements "SET a", "SET b", "SET c".
std::string JoinSets(const std::vector<std::string>& statements) {
    std::string joined;
    for (const std::string& statement : statements) {
        joined += joined.empty() ? "SET " : ", ";
        joined += std::string_view(statement).substr(4);
    }
    return joined;
}

}  // namespace

void CBackupConnection::BatchSessionSteps(bool charset, bool timeZone) {
    StepsSavedInBatch = 0;
    StepsChangedInBatch = 0;
    uint32_t bits = 0;
    std::vector<std::string> saves;
    std::vector<std::string> changes;
    // Before 4.1 the character sets are set one by one: that step keeps its own statements.
    if (charset && ServerVersion >= 40100) {
        bits |= kCharsetBit;
        saves.assign(std::begin(kSaveCharsetStatements), std::end(kSaveCharsetStatements));
        changes.push_back("SET NAMES '" + EscapeString(Connection, ConnectionCharset) + "'");
    }
    for (const SessionVariableStep* step : kSetSteps) {
        if ((step != &kTimeZoneStep || timeZone) && ServerVersion >= step->minVersion) {
            bits |= step->bit;
            saves.emplace_back(step->save);
            changes.emplace_back(step->change);
        }
    }
    if (bits == 0)
        return;
    // The server checks every assignment of a SET before it makes any: a statement that fails
    // has changed nothing, and the steps then run their own statements, which fail (and are
    // reported) as they always did. The saves go first, on their own, so that whatever the
    // changes do, the saved values are the session's own.
    if (ExecuteSql(JoinSets(saves)) != 0)
        return;
    StepsSavedInBatch = bits;
    if (ExecuteSql(JoinSets(changes)) != 0)
        return;
    StepsChangedInBatch = bits;
    CharsetInBatch = (bits & kCharsetBit) != 0 ? ConnectionCharset : std::string();
    // What is changed is undone at the end even if a step is not taken after all.
    CharsetSaved = (bits & kCharsetBit) != 0 ? 1 : CharsetSaved;
    for (const SessionVariableStep* step : kSetSteps) {
        if ((bits & step->bit) != 0)
            this->*step->flag = 1;
    }
}

int CBackupConnection::GetConnectionCollation(std::string& collation) {
    return QuerySingleValue("SELECT @@COLLATION_CONNECTION", collation);
}

int CBackupConnection::GetServerCharset(std::string& charset) {
    return QuerySingleValue("SELECT @@CHARACTER_SET_SERVER", charset);
}

int CBackupConnection::GetDatabaseCharset(std::string& charset) {
    return QuerySingleValue("SELECT @@CHARACTER_SET_DATABASE", charset);
}

int CBackupConnection::GetTableCharset(std::string_view table, std::string& charset) {
    charset.clear();
    if (ExecuteSql("SHOW CREATE TABLE " + QuoteIdentifier(table)) != 0) {
        ReportFailure(kEventFailShowCreateTable);
        return 0;
    }
    CServerResult result(Connection);
    if (!result.Next())
        return 0;
    const std::string create = result.Text(1);
    // The table options follow the closing parenthesis of the column list; searching only
    // there keeps a column comment such as 'old charset=latin1' from being taken for them.
    size_t from = create.rfind("\n)");
    if (from == std::string::npos)
        from = 0;
    const std::string lower = AsciiToLower(create);
    constexpr std::string_view kKey = " charset=";
    const size_t at = lower.find(kKey, from);
    if (at == std::string::npos)
        return 0;
    std::string rest = create.substr(at + kKey.size());
    size_t cut = rest.find(' ');
    if (cut == std::string::npos)
        cut = rest.find('\r');
    if (cut == std::string::npos)
        cut = rest.find('\n');
    charset = rest.substr(0, cut);
    return 0;
}

int CBackupConnection::SetTimeZoneUtc() {
    return RunSetStep(*this, kTimeZoneStep);
}
int CBackupConnection::DisableUniqueChecks() {
    return RunSetStep(*this, kUniqueChecksStep);
}
int CBackupConnection::DisableForeignKeyChecks() {
    return RunSetStep(*this, kForeignKeyChecksStep);
}
int CBackupConnection::SetSqlMode() {
    return RunSetStep(*this, kSqlModeStep);
}
int CBackupConnection::DisableSqlNotes() {
    return RunSetStep(*this, kSqlNotesStep);
}

int CBackupConnection::RestoreTimeZone() {
    return RunRestoreStep(*this, kTimeZoneStep);
}
int CBackupConnection::RestoreUniqueChecks() {
    return RunRestoreStep(*this, kUniqueChecksStep);
}
int CBackupConnection::RestoreForeignKeyChecks() {
    return RunRestoreStep(*this, kForeignKeyChecksStep);
}
int CBackupConnection::RestoreSqlMode() {
    return RunRestoreStep(*this, kSqlModeStep);
}
int CBackupConnection::RestoreSqlNotes() {
    return RunRestoreStep(*this, kSqlNotesStep);
}

int CBackupConnection::SetCharsetVariables(std::string_view charset) {
    const bool savedInBatch = TakeBatched(StepsSavedInBatch, kCharsetBit);
    if (TakeBatched(StepsChangedInBatch, kCharsetBit) && charset == CharsetInBatch) {
        CharsetSaved = 1;
        return 0;
    }
    CharsetSaved = 0;
    // The four variables are saved on every server, so that the end of the backup gives the
    // session back its own character sets and collation.
    int saveFailed = 0;
    for (const char* statement : kSaveCharsetStatements) {
        if (!savedInBatch && ExecuteSql(statement) != 0)
            saveFailed = 1;
    }
    const std::string name = EscapeString(Connection, charset);
    int rc = 0;
    if (ServerVersion >= 40100) {
        rc = ExecuteSql("SET NAMES '" + name + "'");
        if (rc == 0)
            rc = saveFailed;
    } else {
        int failed = saveFailed;
        for (const char* variable :
             {"CHARACTER_SET_CLIENT", "CHARACTER_SET_RESULTS", "CHARACTER_SET_CONNECTION"}) {
            if (ExecuteSql(std::string("SET ") + variable + "='" + name + "'") != 0)
                failed = 1;
        }
        rc = failed;
    }
    CharsetSaved = 1;
    if (rc != 0)
        ReportFailure(kEventFailCharset);
    return rc;
}

int CBackupConnection::RestoreCharsetVariables() {
    if (CharsetSaved == 0)
        return kEngineNothingToDo;
    for (const char* statement : kRestoreCharsetStatements)
        ExecuteSql(statement);
    return 0;
}

int CBackupConnection::ChangeConnectionCharset(std::string_view charset) {
    if (charset.empty())
        return 0;
    const std::string name(charset);
    const int rc = mysql_set_character_set(Connection, name.c_str()) == 0 ? 0 : 1;
    if (rc == 0)
        ConnectionCharset = name;
    return rc;
}

int CBackupConnection::SetResultCharsetBinary() {
    if (ServerVersion >= 40100)
        ExecuteSql("SET SESSION character_set_results = 'binary'");
    return 0;
}

int CBackupConnection::SetResultCharset(std::string_view charset) {
    if (ServerVersion < 40100)
        return 0;
    const int rc = ExecuteSql("SET SESSION character_set_results = " + Literal(charset));
    if (rc != 0)
        ReportFailure(kEventFailSessionCharset);
    return rc;
}

void CBackupConnection::RestoreSessionVariables() {
    if (SlaveSqlThreadStopped != 0)
        ControlSlaveSqlThread(1);
    UnlockTables();
    // The snapshot transaction only read; ending it keeps whatever the session runs next (the
    // task's closing SQL) out of a transaction that closing the session would roll back.
    if (SnapshotStarted != 0 && ExecuteSql("COMMIT") == 0)
        SnapshotStarted = 0;
    StepsSavedInBatch = 0;
    StepsChangedInBatch = 0;
    // One statement where the server takes it; the single ones otherwise (the server checks
    // every assignment before it makes any, and each single one is safe to run again).
    std::vector<std::string> restores;
    if (CharsetSaved != 0)
        restores.assign(std::begin(kRestoreCharsetStatements), std::end(kRestoreCharsetStatements));
    for (const SessionVariableStep* step : kRestoreOrder) {
        if (this->*step->flag != 0)
            restores.emplace_back(step->restore);
    }
    if (!restores.empty() && ExecuteSql(JoinSets(restores)) == 0)
        return;
    RestoreCharsetVariables();
    RestoreUniqueChecks();
    RestoreForeignKeyChecks();
    RestoreSqlMode();
    RestoreSqlNotes();
    RestoreTimeZone();
}
