#include "tasks/drivers/StatementSelection.h"

#include "engine/binlog/BinlogStatement.h"
#include "engine/session/SqlQuoting.h"
#include "engine/sql/SqlScanner.h"
#include "engine/sql/SqlScriptParser.h"
#include "engine/sql/StatementKinds.h"
#include "engine/sql/StatementTables.h"
#include "model/TextHelpers.h"
#include "tasks/drivers/TaskScripts.h"

namespace {

// `name` found in `list` (without letter case), or, with kMayBeCleaned, stored there cleaned.
const CDatabaseObjectItem* FindObject(const CDatabaseObjectList* list, const std::string& name,
                                      StoredNames names) {
    if (list == nullptr)
        return nullptr;
    for (const CDatabaseObjectItem& o : *list) {
        if (EqualsNoCase(o.Name, name))
            return &o;
    }
    if (names == StoredNames::kExact)
        return nullptr;
    const std::string cleaned = CleanedObjectName(name);
    if (cleaned == name)
        return nullptr;
    for (const CDatabaseObjectItem& o : *list) {
        if (EqualsNoCase(o.Name, cleaned))
            return &o;
    }
    return nullptr;
}

// SelectedIn: no database item matched.
constexpr int kNoDatabaseMatched = -1;

// IsObjectSelected over the database items named `database`; kNoDatabaseMatched when no item
// is.
int SelectedIn(const std::string& object, const std::string& database, int32_t kind,
               const CBackupObjectsBlock& objects, int32_t allowNew, StoredNames names) {
    bool databaseFound = false;
    for (const CDatabaseItem& db : objects.arrDatabase) {
        if (EqualsNoCase(db.Name, database) == 0)
            continue;
        databaseFound = true;
        if (kind == kStatementDatabase)
            return db.SelectState > kSelectNone ? kStatementKept : kStatementDropped;
        if (kind < kObjectTable || kind > kObjectEvent)
            continue;
        const CDatabaseObjectItem* found = FindObject(db.ListOfKind(kind), object, names);
        if (found == nullptr && kind == kObjectTable)
            found = FindObject(db.ListOfKind(kObjectView), object, names);
        if (found != nullptr)
            return found->SelectState > kSelectNone ? kStatementKept : kStatementDropped;
        if (allowNew != 0 && db.BackupNewContents != 0)
            return kStatementKept;
    }
    return databaseFound ? kStatementDropped : kNoDatabaseMatched;
}

// True for statements that set session state or control transactions: "SET ...", "BEGIN",
// "COMMIT", "ROLLBACK", "START TRANSACTION", "SAVEPOINT", "RELEASE SAVEPOINT", "XA ...",
// also inside a version comment ("/*!40101 SET NAMES utf8mb4 */"), and the BINLOG statement of
// a format description, which the row events after it are read by.
bool IsSessionOrTransactionStatement(std::string_view s) {
    std::string database, table;
    if (IsBinlogStatement(s) && !ReadBinlogStatementTable(s, database, table))
        return true;
    return IsSessionOrTransactionKeyword(StatementKeyword(s));
}

std::string QualifiedName(const std::string& database, const std::string& table) {
    return QuoteIdentifier(database) + "." + QuoteIdentifier(table);
}

// A table of a DROP or RENAME list as the statement named it: with its database only where
// the statement gave one (else the script's current database holds it, as it did).
std::string WrittenName(bool qualified, const std::string& database, const std::string& table) {
    return qualified ? QualifiedName(database, table) : QuoteIdentifier(table);
}

// The tables of a DROP TABLE or RENAME TABLE list, or of an ALTER TABLE ... RENAME, each
// judged by its own database: the whole statement when the selection keeps every table, none
// of it when it keeps none, else its kept part written again. A rename between a kept and a
// left-out name is left out and named.
void SelectTables(const CSqlScriptParser& parser, const CBackupObjectsBlock& objects,
                  int32_t allowNew, StoredNames names, CSelectedStatement& out) {
    const auto kept = [&](const std::string& database, const std::string& table) {
        return IsObjectSelected(table, database, kObjectTable, objects, allowNew, names) ==
               kStatementKept;
    };
    std::string list;
    size_t keptCount = 0;
    for (const CNamedTable& t : parser.NamedTables) {
        const bool from = kept(t.Database, t.Table);
        const bool renamed = !t.NewTable.empty();
        const bool to = renamed ? kept(t.NewDatabase, t.NewTable) : from;
        if (from != to) {
            out.Errors.push_back(FormatRunLog(
                t.Exchange ? "The statement exchanges the rows of a partition of the table %s with "
                             "the table %s, between a selected and an unselected database or "
                             "table: it is left out, and the selection cannot hold what moved in "
                             "or out."
                           : "The statement renames the table %s to %s, between a selected and an "
                             "unselected database or table: it is left out, and the selection "
                             "cannot hold what moved in or out.",
                {QualifiedName(t.Database, t.Table), QualifiedName(t.NewDatabase, t.NewTable)}));
        }
        if (!from || !to)
            continue;
        ++keptCount;
        list += list.empty() ? "" : ", ";
        list += WrittenName(t.Qualified, t.Database, t.Table);
        if (renamed)
            list += " TO " + WrittenName(t.NewQualified, t.NewDatabase, t.NewTable);
    }
    if (keptCount == parser.NamedTables.size()) {
        out.Verdict = kStatementKept;
    } else if (keptCount > 0 && !parser.NamedTablesHead.empty()) {
        out.Verdict = kStatementKept;
        out.Statement = parser.NamedTablesHead + list;
    }
}

// A statement that changes rows of the tables of a join (UPDATE, DELETE) is judged by the tables
// it writes, not by the first it names: kept when the selection keeps each of them, whatever it
// reads; left out when it keeps none; left out and named in Errors when it writes tables on both
// sides, as a rename across the selection is. The server's own schemas take no side. False
// when the statement is none such, or a table it writes is of no database (no USE before it):
// the classifier's answer stands then.
bool SelectWrittenTables(const CSqlScriptParser& parser, std::string_view statement,
                         const CBackupObjectsBlock& objects, int32_t allowNew, StoredNames names,
                         CSelectedStatement& out) {
    const std::string verb = RunningKeyword(statement, parser.Reading);
    if (verb != "update" && verb != "delete")
        return false;
    const std::string current =
        parser.CurrentDatabase != nullptr ? parser.CurrentDatabase->Name : std::string();
    const CStatementTables tables = ReadStatementTables(statement, current, parser.Reading);
    std::vector<const CTableName*> kept, left;
    for (const CTableWrite& w : tables.Writes) {
        if (w.Table.first.empty())
            return false;
        if (IsServerSchema(w.Table.first))
            continue;
        const bool selected = IsObjectSelected(w.Table.second, w.Table.first, kObjectTable, objects,
                                               allowNew, names) == kStatementKept;
        (selected ? kept : left).push_back(&w.Table);
    }
    if (kept.empty() && left.empty())
        return false;
    const auto list = [](const std::vector<const CTableName*>& tables) {
        std::string text;
        for (const CTableName* t : tables)
            text += (text.empty() ? "" : ", ") + QualifiedName(t->first, t->second);
        return text;
    };
    if (!kept.empty() && !left.empty()) {
        out.Errors.push_back(FormatRunLog(
            "The statement writes the tables %s, which the selection keeps, and %s, which it "
            "leaves out: it is left out, and the selection cannot hold what it changed.",
            {list(kept), list(left)}));
    }
    const CTableName& named = left.empty() ? *kept.front() : *left.front();
    out.Verdict = left.empty() ? kStatementKept : kStatementDropped;
    out.Database = named.first;
    out.Object = named.second;
    out.ObjectKind = kObjectTable;
    return true;
}

// The database of a run's tree that the selection's entry `name` stands for: the one of that
// name, or one whose cleaned name it is.
const CDatabaseItem* FindDatabase(const std::vector<CDatabaseItem>& tree, const std::string& name) {
    for (const CDatabaseItem& db : tree) {
        if (EqualsNoCase(db.Name, name) || EqualsNoCase(CleanedObjectName(db.Name), name))
            return &db;
    }
    return nullptr;
}

// Whether the entry `name` stands for an object of `list` (whole, or its cleaned name).
bool HoldsObject(const CDatabaseObjectList* list, const std::string& name) {
    if (list == nullptr)
        return false;
    for (const CDatabaseObjectItem& o : *list) {
        if (EqualsNoCase(o.Name, name) || EqualsNoCase(CleanedObjectName(o.Name), name))
            return true;
    }
    return false;
}

const char* KindWord(int32_t kind) {
    static const char* const kWords[] = {"table",     "view",     "trigger",
                                         "procedure", "function", "event"};
    return kind >= kObjectTable && kind <= kObjectEvent ? kWords[kind] : "object";
}

}  // namespace

std::string CleanedObjectName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            c == '-' || c == '_')
            out += c;
    }
    return out;
}

int IsObjectSelected(const std::string& object, const std::string& database, int32_t kind,
                     const CBackupObjectsBlock& objects, int32_t allowNew, StoredNames names) {
    int rc = SelectedIn(object, database, kind, objects, allowNew, names);
    if (rc == kNoDatabaseMatched && names == StoredNames::kMayBeCleaned) {
        const std::string cleaned = CleanedObjectName(database);
        if (cleaned != database)
            rc = SelectedIn(object, cleaned, kind, objects, allowNew, names);
    }
    if (rc != kNoDatabaseMatched)
        return rc;
    return allowNew != 0 && objects.BackupNewDatabases != 0 ? kStatementKept : kStatementDropped;
}

void SelectStatement(CSqlScriptParser& parser, std::string_view statement,
                     const CBackupObjectsBlock& objects, NewContents newContents, StoredNames names,
                     CSelectedStatement& out) {
    out.Verdict = kStatementDropped;
    out.Statement.clear();
    out.Errors.clear();
    out.Database.clear();
    out.Object.clear();
    out.ObjectKind = -1;
    const int32_t allowNew = newContents == NewContents::kKept ? 1 : 0;
    int32_t kind = kStatementOther;
    std::string database;
    std::string object;
    const int rc = parser.ClassifyStatement(kind, object, statement, database);
    // The rows events of a BINLOG statement: each table's own stay or go. A part that stays is
    // read into out.Statement, whose buffer the caller keeps from one statement to the next.
    if (rc == kClassifyDone && !database.empty()) {
        const BinlogRowsKept rows = KeepBinlogStatementTables(
            statement,
            [&](const std::string& db, const std::string& table) {
                return IsObjectSelected(table, db, kObjectTable, objects, allowNew, names) ==
                       kStatementKept;
            },
            out.Statement);
        if (rows != BinlogRowsKept::kUnreadable) {
            out.Verdict = rows == BinlogRowsKept::kNone ? kStatementDropped : kStatementKept;
            return;
        }
    }
    if (rc == kClassifyDone && !parser.NamedTables.empty()) {
        SelectTables(parser, objects, allowNew, names, out);
        return;
    }
    if (rc == kClassifyDone && kind == kObjectTable &&
        SelectWrittenTables(parser, statement, objects, allowNew, names, out))
        return;
    if (rc == kClassifyDone && (!database.empty() || !object.empty())) {
        out.Verdict = IsObjectSelected(object, database, kind, objects, allowNew, names);
        out.Database = database;
        out.Object = object;
        out.ObjectKind = kind;
        return;
    }
    if (IsSessionOrTransactionStatement(statement)) {
        out.Verdict = kStatementKept;
        return;
    }
    // What the classifier cannot name runs in the current database: kept only when that
    // database is selected.
    if (parser.CurrentDatabase != nullptr) {
        out.Verdict = IsObjectSelected("", parser.CurrentDatabase->Name, kStatementDatabase,
                                       objects, allowNew, names);
        return;
    }
    out.Verdict = rc == kClassifyDone ? kStatementKept : kStatementDropped;
}

int StatementInSelection(CSqlScriptParser& parser, std::string_view statement,
                         const CBackupObjectsBlock& objects, NewContents newContents) {
    CSelectedStatement selected;
    SelectStatement(parser, statement, objects, newContents, StoredNames::kExact, selected);
    return selected.Verdict;
}

std::vector<std::string> SelectionEntriesNotFound(const CSqlScriptParser& parser,
                                                  const CBackupObjectsBlock& objects) {
    std::vector<CDatabaseItem> tree;
    parser.GetDatabaseItems(tree);
    std::vector<std::string> missing;
    for (const CDatabaseItem& entry : objects.arrDatabase) {
        if (entry.SelectState <= kSelectNone)
            continue;
        const CDatabaseItem* db = FindDatabase(tree, entry.Name);
        if (db == nullptr) {
            missing.push_back("database " + QuoteIdentifier(entry.Name));
            continue;
        }
        for (int32_t kind = kObjectTable; kind <= kObjectEvent; ++kind) {
            const CDatabaseObjectList* list = entry.ListOfKind(kind);
            if (list == nullptr)
                continue;
            // A table of the selection may be a view in the files, and the other way round.
            const int32_t alike = kind == kObjectTable  ? kObjectView
                                  : kind == kObjectView ? kObjectTable
                                                        : kind;
            for (const CDatabaseObjectItem& o : *list) {
                if (o.SelectState <= kSelectNone || HoldsObject(db->ListOfKind(kind), o.Name) ||
                    HoldsObject(db->ListOfKind(alike), o.Name))
                    continue;
                missing.push_back(std::string(KindWord(kind)) + " " +
                                  QualifiedName(entry.Name, o.Name));
            }
        }
    }
    return missing;
}
