/*
 * Compares the stored code of two servers by name and creates on the destination what only the
 * source has. MakeMissingObjects goes through the selected databases and, in each, the entries of
 * kKinds: Read lists both sides, Selected applies the selection, and the definition fetched from
 * the source goes to Make. An object that exists on both sides is left alone even if its body
 * differs. A lost connection ends the run, while an object that cannot be read or made does not
 * stop the others.
 */
#include "tasks/drivers/CopyMissingObjects.h"

#include <mysql.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "engine/session/ServerResult.h"
#include "engine/session/SqlQuoting.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/RunFailure.h"

namespace {

// One kind of stored code: how to list it and how to read its definition. The definition's
// result has the same layout for each: name, sql_mode, text, character_set_client,
// collation_connection.
struct CodeKind {
    const char* word;     // as records name it
    const char* listing;  // names (and, for triggers, tables) of a database given as hex
    const char* show;     // SHOW CREATE ...
    int32_t kind;         // the selection's list
};

// Each listing ends in an open comparison, which the caller completes with the schema name as a
// literal. Routines have no table, so they select '' as the second column and Read can treat the
// three kinds alike.
constexpr CodeKind kKinds[] = {
    {"trigger",
     "SELECT `trigger_name`, `event_object_table` FROM `information_schema`.`triggers` WHERE "
     "`trigger_schema` = ",
     "SHOW CREATE TRIGGER ", kObjectTrigger},
    {"procedure",
     "SELECT `routine_name`, '' FROM `information_schema`.`routines` WHERE `routine_type` = "
     "'PROCEDURE' AND `routine_schema` = ",
     "SHOW CREATE PROCEDURE ", kObjectProcedure},
    {"function",
     "SELECT `routine_name`, '' FROM `information_schema`.`routines` WHERE `routine_type` = "
     "'FUNCTION' AND `routine_schema` = ",
     "SHOW CREATE FUNCTION ", kObjectFunction},
};

using Listing = std::vector<std::pair<std::string, std::string>>;

// The rows of a two-column query as bytes; false when it failed.
bool Read(CMySQLSession& session, const std::string& sql, Listing& rows) {
    // Cleared before the query runs, so a failure never leaves the rows of an earlier call. True
    // with no rows means that nothing exists; false means that nothing is known.
    rows.clear();
    if (session.Execute(sql, ExecuteResults::Keep) != 0)
        return false;
    CServerResult result(session.Handle());
    while (result.Next())
        rows.emplace_back(result.Text(0), result.Text(1));
    return true;
}

// With `selectedOnly` false, an entry counts whatever its state, so a name the selection lists but
// leaves out is still found. A null list holds nothing.
bool Holds(const CDatabaseObjectList* list, const std::string& name, bool selectedOnly) {
    return list != nullptr && std::any_of(list->begin(), list->end(), [&](const auto& o) {
               return o.Name == name && (!selectedOnly || o.SelectState > kSelectNone);
           });
}

// Whether the selection of `database` takes the object: selected, or new to a database that
// takes in new contents.
bool Selected(const CDatabaseItem& database, int32_t kind, const std::string& name) {
    const CDatabaseObjectList* list = database.ListOfKind(kind);
    if (Holds(list, name, true))
        return true;
    // Reached only when the name is not selected. With BackupNewContents set, an object missing
    // from the list is new and is taken, while one listed as kSelectNone was left out on purpose
    // and stays out.
    return database.BackupNewContents != 0 && !Holds(list, name, false);
}

// Runs `definition` (bytes as the source gave them, in `charset`) on `destination` in
// `database` under `sqlMode`, and gives the session's settings back. 0, or the failure.
int Make(CMySQLSession& destination, const std::string& database, const std::string& sqlMode,
         const std::string& charset, const std::string& definition, std::string& error) {
    // The old settings are kept in user variables, which live as long as the session, so the
    // restoring statement can read them whatever happens in between.
    const std::string save =
        "SET @BRISKLYN_OLD_MODE = @@SESSION.sql_mode, @BRISKLYN_OLD_CLIENT = "
        "@@SESSION.character_set_client";
    const std::string restore =
        "SET SESSION sql_mode = @BRISKLYN_OLD_MODE, character_set_client = @BRISKLYN_OLD_CLIENT";
    int rc = destination.Execute(save);
    // The definition may name its object without a schema, so the database must be the current
    // one. From here each step runs only if the one before succeeded: the definition is never sent
    // under the wrong database, mode or character set.
    if (rc == 0)
        rc = destination.SelectDatabase(database) == kDatabaseSelected ? 0 : 1;
    // The server stores the SQL mode in force at creation with the object and reads the
    // statement's bytes in character_set_client, so both must be the source's before the
    // definition is sent.
    if (rc == 0)
        rc = destination.Execute("SET SESSION sql_mode = " + HexLiteral(sqlMode) +
                                 ", character_set_client = " + HexLiteral(charset));
    if (rc == 0)
        rc = destination.Execute(definition);
    // Read before the restoring statement, which would replace the session's last error with its
    // own result.
    if (rc != 0)
        error = ServerErrorRecord(destination);
    // Runs after a failure too, because the caller goes on using this session.
    destination.Execute(restore);
    return rc;
}

}  // namespace

int MakeMissingObjects(CDriverRun& run, CMySQLSession& source, CMySQLSession& destination,
                       const CBackupObjectsBlock& objects) {
    for (const CDatabaseItem& database : objects.arrDatabase) {
        if (database.SelectState == kSelectNone)
            continue;
        const std::string schema = HexLiteral(database.Name);
        Listing tables;
        // The destination's tables serve twice: to tell whether there is anything to compare with,
        // and to check that a trigger's table exists. If this query fails on a live connection,
        // the whole pass ends with kGoOn and later databases are not looked at.
        if (!Read(destination,
                  "SELECT `table_name`, '' FROM `information_schema`.`tables` WHERE "
                  "`table_schema` = " +
                      schema,
                  tables))
            return LogConnectionLost(destination, run.Log(), &run.ErrorText()) ? kTaskRunFailed
                                                                               : kGoOn;
        if (tables.empty())
            continue;  // the destination has not the database (a run told why)
        for (const CodeKind& kind : kKinds) {
            Listing there, here;
            if (!Read(source, kind.listing + schema, there)) {
                if (LogConnectionLost(source, run.Log(), &run.ErrorText()))
                    return kTaskRunFailed;
                continue;
            }
            // A failed listing must not pass for an empty one: every object of the source would
            // then look missing. The kind is skipped instead, and the next one is tried.
            if (!Read(destination, kind.listing + schema, here)) {
                if (LogConnectionLost(destination, run.Log(), &run.ErrorText()))
                    return kTaskRunFailed;
                continue;
            }
            for (const auto& [name, table] : there) {
                // The name is enough for triggers as well, since the server keeps trigger names
                // unique within a schema, not within a table.
                const bool exists = std::any_of(here.begin(), here.end(),
                                                [&](const auto& h) { return h.first == name; });
                if (exists || !Selected(database, kind.kind, name))
                    continue;
                // A trigger on `orders` passes only if `orders` is itself selected and is among
                // the destination's tables; without the table, CREATE TRIGGER would fail.
                if (kind.kind == kObjectTrigger &&
                    (!Selected(database, kObjectTable, table) ||
                     std::none_of(tables.begin(), tables.end(),
                                  [&](const auto& t) { return t.first == table; })))
                    continue;
                const std::string object =
                    QuoteIdentifier(database.Name) + "." + QuoteIdentifier(name);
                // The definition as the source stores it: read as bytes.
                source.Execute("SET SESSION character_set_results = 'binary'");
                std::string sqlMode, definition, charset;
                bool read = false;
                // The inner scope ends the result object before the next statement goes out on the
                // same session; the strings declared outside carry the values on.
                if (source.Execute(kind.show + object, ExecuteResults::Keep) == 0) {
                    CServerResult result(source.Handle());
                    if (result.Next()) {
                        sqlMode = result.Text(1);
                        definition = result.Text(2);
                        charset = result.Text(3);
                        // A row without a definition text counts as not read, so an empty
                        // statement is never sent to the destination.
                        read = !definition.empty();
                    }
                }
                // Sent whether or not the read succeeded, so that the name listings of the next
                // kinds do not come back as binary.
                source.Execute("SET SESSION character_set_results = DEFAULT");
                if (!read) {
                    if (LogConnectionLost(source, run.Log(), &run.ErrorText()))
                        return kTaskRunFailed;
                    continue;  // gone since it was listed
                }
                std::string error;
                if (Make(destination, database.Name, sqlMode, charset, definition, error) == 0) {
                    run.General("The destination lacked the " + std::string(kind.word) + " " +
                                object + " of the source: it was made.");
                    continue;
                }
                // Only a lost connection ends the run here. Any other failure becomes an error
                // record, and the loop goes on with the next object.
                if (LogConnectionLost(destination, run.Log(), &run.ErrorText()))
                    return kTaskRunFailed;
                run.Error("The destination lacks the " + std::string(kind.word) + " " + object +
                          " of the source, and it could not be made: " + error);
            }
        }
    }
    // Also the result when some objects could not be made: those failures show only in the log and
    // the run's error text.
    return kGoOn;
}
