#include "tasks/drivers/RunSelection.h"

#include <mysqld_error.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "engine/session/MySQLSession.h"
#include "engine/session/SqlQuoting.h"
#include "platform/AsciiCase.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/RunFailure.h"

namespace {

const char* KindWord(int32_t kind) {
    static const char* const kWords[] = {"table",     "view",     "trigger",
                                         "procedure", "function", "event"};
    return kind >= kObjectTable && kind <= kObjectEvent ? kWords[kind] : "object";
}

bool NamesDatabase(const CBackupObjectsBlock& objects, const std::string& name) {
    for (const CDatabaseItem& db : objects.arrDatabase) {
        if (db.Name == name)
            return true;
    }
    return false;
}

// Why a listing failed (`what` names what was listed), logged; kTaskRunFailed.
int ListingFailed(CDriverRun& run, CMySQLSession& session, const std::string& what) {
    if (LogConnectionLost(session, run.Log(), &run.ErrorText()))
        return kTaskRunFailed;
    return run.Fail("Failed to list " + what + "! " + ServerErrorRecord(session));
}

// The objects of `name` into `item`: kGoOn; kNotListed when the server no longer has it or
// the account may not list it (the backup of the database reports that in its own words);
// the run's failure when the connection is gone.
constexpr int kNotListed = 0;
int ListDatabase(CDriverRun& run, CMySQLSession& session, const std::string& name,
                 CDatabaseItem& item) {
    if (session.ListObjects(item, name) == kSessionOk)
        return kGoOn;
    if (LogConnectionLost(session, run.Log(), &run.ErrorText()))
        return kTaskRunFailed;
    return kNotListed;
}

}  // namespace

bool IsSystemSchema(std::string_view name) {
    return AsciiEqualsNoCase(name, "information_schema") ||
           AsciiEqualsNoCase(name, "performance_schema") || AsciiEqualsNoCase(name, "sys");
}

void TakeInNewObjects(CDatabaseItem& stored, const CDatabaseItem& listed,
                      std::vector<std::string>& added) {
    for (int32_t kind = kObjectTable; kind <= kObjectEvent; ++kind) {
        CDatabaseObjectList& list = *stored.ListOfKind(kind);
        // Names compare whole and with their letter case: on this platform `Shop` and `shop`
        // are two tables, and the server gives each name back as it was made. The task's names
        // are looked up in a sorted list of views on them, as a database may hold tens of
        // thousands of tables (a set of copies of the names took more than the list itself); the
        // new objects join the list once all are known, so that the views stay valid.
        std::vector<std::string_view> held;
        held.reserve(list.size());
        for (const CDatabaseObjectItem& o : list)
            held.push_back(o.Name);
        std::sort(held.begin(), held.end());
        std::unordered_set<std::string_view> taken;  // the new names, each taken once
        CDatabaseObjectList fresh;
        for (const CDatabaseObjectItem& object : *listed.ListOfKind(kind)) {
            if (std::binary_search(held.begin(), held.end(), std::string_view(object.Name)) ||
                !taken.insert(object.Name).second)
                continue;
            CDatabaseObjectItem item;
            item.Type = kind;
            item.Name = object.Name;
            item.SelectState = kSelectAll;
            fresh.push_back(std::move(item));
            added.push_back(std::string(KindWord(kind)) + " " + QuoteIdentifier(stored.Name) + "." +
                            QuoteIdentifier(object.Name));
        }
        list.insert(list.end(), std::make_move_iterator(fresh.begin()),
                    std::make_move_iterator(fresh.end()));
    }
}

int TakeInNewContents(CDriverRun& run, CMySQLSession& session, CBackupObjectsBlock& objects,
                      NewDatabases databases) {
    std::vector<std::string> added;
    for (CDatabaseItem& db : objects.arrDatabase) {
        if (db.SelectState <= kSelectNone || db.BackupNewContents == 0)
            continue;
        CDatabaseItem listed;
        const int rc = ListDatabase(run, session, db.Name, listed);
        if (rc == kNotListed)
            continue;
        if (rc != kGoOn)
            return rc;
        TakeInNewObjects(db, listed, added);
    }
    if (databases == NewDatabases::kTakenIn && objects.BackupNewDatabases != 0) {
        std::vector<std::string> names;
        if (session.ListDatabases(names) != kSessionOk)
            return ListingFailed(run, session, "the databases of the MySQL server");
        for (const std::string& name : names) {
            if (IsSystemSchema(name) || NamesDatabase(objects, name))
                continue;
            CDatabaseItem item;
            const int rc = ListDatabase(run, session, name, item);
            if (rc == kNotListed) {
                if (session.GetErrorNumber() != ER_BAD_DB_ERROR)
                    run.Error("Failed to list the objects of the database " +
                              QuoteIdentifier(name) + ", added after the task was made! " +
                              ServerErrorRecord(session));
                continue;
            }
            if (rc != kGoOn)
                return rc;
            item.Name = name;
            item.SelectState = kSelectAll;
            item.BackupNewContents = 1;
            item.BackupStruct = objects.DefaultBackupStruct;
            item.BackupRecords = objects.DefaultBackupRecords;
            objects.arrDatabase.push_back(std::move(item));
            added.push_back("database " + QuoteIdentifier(name));
        }
    }
    if (!added.empty()) {
        std::string list;
        for (const std::string& name : added)
            list += (list.empty() ? "" : ", ") + name;
        run.General("Taking in what was added after the task was made: " + list + ".");
    }
    return kGoOn;
}
