/*
 * Checks the callbacks that follow a backup or restore, and the helpers that format run logs and
 * decide which objects a task covers. The sink tests send numbered events and read back the log
 * records, the error text and the progress stored in the CTaskListItem. A sink keeps state between
 * calls, such as names, totals and positions, so the order of the calls within a test matters. The
 * selection test builds one block of databases and runs a table of questions against it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/RecordQueue.h"
#include "model/TaskItemList.h"
#include "support/LogQueues.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/sinks/DatabaseSinks.h"

namespace {

using testsupport::TakeLogRecords;

// The names passed in are the literal words db, obj and text, so an expected string shows which of
// the three arguments an event uses. The same code can read differently by kind: code 1 names the
// database for a backup but is just "Completed." for a restore. An empty string means that the
// event has no text for that kind.
TEST(SinkEvents, TextsOfEachSinkKind) {
    struct Case {
        int32_t code;
        int32_t kind;
        const char* expected;
    };
    const Case cases[] = {
        {0, kSinkBackupToDatabase, "Backing up the database: db..."},
        {0, kSinkRestoreToDatabase, "Restoring the database: db..."},
        {1, kSinkBackupToDatabase, "Completed backing up the database: db."},
        {1, kSinkRestoreToDatabase, "Completed."},
        {2, kSinkBackupToFile, "Backing up the table: db.obj..."},
        {2, kSinkRestoreToDatabase, "Restoring the table: db.obj..."},
        {6, kSinkRestoreToDatabase, "Restoring the view records: db.obj..."},
        {12, kSinkBackupToDatabase, "Backing up the procedure: db.obj..."},
        {16, kSinkRestoreToDatabase, "Restoring view records in the database: db..."},
        {18, kSinkBackupToDatabase, "Backing up the tablespaces..."},
        {19, kSinkRestoreToDatabase, "Completed."},
        {20, kSinkBackupToDatabase, ""},
        {21, kSinkRestoreToDatabase, ""},
        {22, kSinkRestoreToDatabase, "Restoring up the incremental data on text..."},
        {23, kSinkBackupToDatabase,
         "Tables without transactions are read outside the snapshot, so changes made to them "
         "during this backup may be applied again by the chain's next backup: text."},
        {24, kSinkBackupToFile,
         "The selection leaves out the tables of these selected triggers, so they are left out "
         "with them: text."},
        {25, kSinkBackupToDatabase, ""},
        {-17, kSinkRestoreToDatabase, "Failed to get any databases in the restore queue!"},
        {-20, kSinkBackupToDatabase, "Failed to back up the database: \"db\"!"},
        {-35, kSinkRestoreToDatabase, "Failed to restore the tables: \"obj\"!"},
        {-28, kSinkBackupToDatabase, "Failed to back up the view: \"obj\""},
        {-33, kSinkRestoreToDatabase, "Failed to restore the even: \"obj\"!"},
        {-34, kSinkRestoreToDatabase, "Failed to use database: \"text\"!"},
        {-36, kSinkBackupToFile,
         "Failed to extract incremental data from the MySQL log file: \"text\"!"},
        {-1, kSinkBackupToFile, "Failed to set MySQL server!"},
        {-37, kSinkBackupToDatabase, "Failed to read the current time of the MySQL server!"},
        {-12, kSinkBackupToFile, "Failed to read the binary log of the MySQL server!"},
        {-15, kSinkRestoreToDatabase, "Failed to read the replica status of the MySQL server!"},
        {-21, kSinkRestoreToDatabase, "Failed to set source MySQL server!"},
        {-22, kSinkBackupToDatabase, ""},
        {-30, kSinkRestoreToDatabase, ""},
        {-38, kSinkBackupToDatabase,
         "The task's login cannot see the triggers of the database text, so the backup cannot "
         "tell which of them go with the tables the selection leaves out, nor back up those of "
         "the tables it keeps."},
        {-39, kSinkBackupToFile, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.kind));
        // The kind comes before the code here, the other way round than in Case. Both are int32_t,
        // so the compiler would not notice a swap.
        EXPECT_EQ(SinkEventText(c.kind, c.code, "db", "obj", "text"), c.expected);
    }
}

TEST(SinkEvents, RestoreSinkNamesFollowTheEvents) {
    // The result is dropped on purpose: records left by earlier tests would otherwise be counted
    // among those of this one.
    TakeLogRecords();
    CTaskListItem item;
    CLogRecord record;
    std::string errors;
    CRestoreToDatabaseCallBack sink(&item, &record, &errors);
    // Event 0 sets the database and event 2 the object, so the failure -24, sent with an empty
    // text, can still name "orders". Event 1 ends the database and clears its name, which is why
    // the later table shows as ".lines".
    sink.OnMessage(0, "shop");
    sink.OnMessage(2, "orders");
    sink.OnMessage(-24, "");
    sink.OnMessage(3, "orders");
    sink.OnMessage(1, "shop");
    sink.OnMessage(2, "lines");  // no database until the next 0 or 16
    sink.OnMessage(20, "shop");
    sink.OnMessage(-30, "x");
    std::vector<std::string> texts;
    std::vector<int32_t> types;
    for (const CLogRecord& r : TakeLogRecords()) {
        texts.push_back(r.LogInformation);
        types.push_back(r.LogType);
    }
    // Eight events give six records, because 20 and -30 have no text for a restore and log
    // nothing.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Restoring the database: shop...", "Restoring the table: shop.orders...",
                         "Failed to restore the tables: \"orders\"!", "Completed.", "Completed.",
                         "Restoring the table: .lines..."}));
    EXPECT_EQ(types, (std::vector<int32_t>{kLogGeneral, kLogGeneral, kLogError, kLogGeneral,
                                           kLogGeneral, kLogGeneral}));
    EXPECT_NE(errors.find("Failed to restore the tables: \"orders\"!"), std::string::npos);
    // Event 20 carried "shop" but did not set the database again, and -30 did not replace the
    // object.
    EXPECT_EQ(sink.Database, "");
    EXPECT_EQ(sink.Object, "lines");
}

TEST(SinkEvents, ProgressWithoutATotalIsZeroAndChangesOnlyOnANewPercent) {
    CTaskListItem item;
    CLogRecord record;
    std::string errors;
    CBackupToDatabaseCallBack sink(&item, &record, &errors);
    // Kind 0 gives the total and kind 1 adds a step to what is done.
    EXPECT_EQ(sink.OnProgress(1, 5), 1);  // before the total is known
    EXPECT_EQ(item.Progress.load(), 0);
    EXPECT_EQ(sink.OnProgress(0, 0), 1);
    EXPECT_EQ(sink.OnProgress(1, 1), 1);
    EXPECT_EQ(item.Progress.load(), 0);
    // The steps sent before the total was known are dropped here, so that one step of three gives
    // 33 percent.
    sink.Done = 0;
    sink.OnProgress(0, 3);
    sink.OnProgress(1, 1);
    EXPECT_EQ(item.Progress.load(), 33);
    item.Progress = 77;  // a step within the same percent stores nothing
    // 99 of 300 is again 33 percent, the value last stored, so the step of 0 must leave the 77
    // alone. The 77 is only a marker: any store would overwrite it.
    sink.Total = 300;
    sink.Done = 99;
    sink.OnProgress(1, 0);
    EXPECT_EQ(item.Progress.load(), 77);
    sink.OnProgress(1, 3);  // 102 of 300: a new percent
    EXPECT_EQ(item.Progress.load(), 34);
}

// Each file has an equal share of the bar, and a file split into parts shares its portion equally
// among them. Kind 1 reports a position, while the meaning of kind 2 depends on whether the file
// is measured in parts.
TEST(SinkEvents, RestoreFromFilesPercentOverFilesAndParts) {
    CRestoreFormFileCallBack sink;
    CTaskListItem item;
    // Only the list item is given, since progress is all that this test looks at.
    sink.Init(nullptr, &item, nullptr, nullptr, nullptr);
    // No files, no total yet: 0, never a division by zero.
    EXPECT_EQ(sink.OnAnalyzeProgress(1, 50), 1);
    EXPECT_EQ(item.Progress.load(), 0);

    // The second of two files starts at 50 percent and is worth another 50. Position 100 of 200 is
    // half of that, so 50 + 25 = 75 is shown.
    sink.FileCount = 2;
    sink.FileIndex = 1;
    EXPECT_EQ(sink.OnAnalyzeProgress(2, 200), 1);  // a new total
    EXPECT_EQ(sink.OnAnalyzeProgress(1, 100), 1);  // shown, not committed
    EXPECT_EQ(item.Progress.load(), 75);
    // A kind 1 value above 1 is only shown, so Position stays 0 until something commits it.
    EXPECT_EQ(sink.Position, 0);
    EXPECT_EQ(sink.OnAnalyzeProgress(1, 0), 1);  // 0 and 1 count one unit
    EXPECT_EQ(sink.OnAnalyzeProgress(1, 1), 1);
    EXPECT_EQ(sink.Position, 2);

    // Two-step measure in parts: kind 3 total, kind 2 commits the pending position.
    sink.PartCount = 4;
    sink.PartIndex = 2;
    EXPECT_EQ(sink.OnAnalyzeProgress(3, 1000), 1);
    EXPECT_EQ(sink.OnAnalyzeProgress(1, 500), 1);
    EXPECT_EQ(sink.OnAnalyzeProgress(2, 9999), 1);
    EXPECT_EQ(sink.Position, 500);
    EXPECT_EQ(sink.Total, 1000);
    // One finished file gives 50, two finished parts of 12.5 give 25, and half of the third part
    // gives 6.25. The sum of 81.25 is cut to 81.
    EXPECT_EQ(sink.PercentAt(500), int(50 + 2 * 50 / 4.0 + 0.5 * 50 / 4.0));
}

TEST(TaskScriptsText, OrdinalsAndFormatting) {
    const std::pair<int, const char*> ordinals[] = {
        {1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {21, "21th"}, {22, "22th"}};
    for (const auto& [n, text] : ordinals)
        EXPECT_EQ(StatementOrdinal(n), text);
    // Arguments replace the %s marks in order and are not scanned again, so the %s inside "DROP
    // %s" stays as it is. A doubled percent sign becomes a single one.
    EXPECT_EQ(FormatRunLog("Failed (%s): \"%s\" 100%%", {"2nd", "DROP %s"}),
              "Failed (2nd): \"DROP %s\" 100%");
}

CDatabaseObjectItem Obj(const char* name, int32_t state) {
    CDatabaseObjectItem o;
    o.Name = name;
    o.SelectState = state;
    return o;
}

TEST(TaskScriptsSelection, IsObjectSelected) {
    CBackupObjectsBlock block;
    CDatabaseItem shop;
    shop.Name = "Shop";
    shop.SelectState = kSelectPartly;
    shop.arrTableList = {Obj("orders", kSelectAll), Obj("audit", kSelectNone)};
    shop.arrViewList = {Obj("v_sales", kSelectAll)};
    shop.arrStoredProcedures = {Obj("refill", kSelectAll)};
    // Together with allowNew, this lets objects that are not in the lists count as selected. The
    // database "off" does not set it, so a new object there is refused.
    shop.BackupNewContents = 1;
    CDatabaseItem off;
    off.Name = "off";
    off.SelectState = kSelectNone;
    // Names are data: "sales$eu" is not "saleseu", "a$b" not "ab".
    CDatabaseItem sales;
    // SelectState is left at its default here and in "a$b", and the case that asks for "a$b"
    // itself shows that the default counts as selected.
    sales.Name = "sales$eu";
    sales.arrTableList = {Obj("prix\xE2\x82\xAC", kSelectAll)};
    CDatabaseItem ab;
    ab.Name = "ab";
    ab.SelectState = kSelectNone;
    CDatabaseItem aDollarB;
    aDollarB.Name = "a$b";
    // "a$b" stands before "ab" on purpose. A lookup that dropped the $ would stop at the selected
    // "a$b" when asked for "ab" and answer 1 instead of 0.
    block.arrDatabase = {shop, off, sales, aDollarB, ab};

    struct Case {
        const char* object;
        const char* database;
        int32_t kind;
        int32_t backupNewDatabases;
        int32_t allowNew;
        int expected;
    };
    // A database that is not listed needs both backupNewDatabases and allowNew: 1 and 1 give 1,
    // while 1 and 0 or 0 and 1 give 0. A new object in a listed database does not depend on
    // backupNewDatabases, but on allowNew and the item's own BackupNewContents. Kind 7 gives 0
    // even where both of those are set.
    const Case cases[] = {
        {"ORDERS", "shop", 0, 0, 0, 1},   // names without letter case
        {"audit", "shop", 0, 0, 0, 0},    // listed, not selected
        {"v_sales", "shop", 0, 0, 0, 1},  // kind 0 also looks among the views
        {"orders", "shop", 1, 0, 0, 0},   // a view list holds no such view
        {"refill", "shop", 3, 0, 0, 1},   // procedure list
        {"refill", "shop", 4, 0, 0, 0},   // not a function
        {"newtab", "shop", 0, 0, 0, 0},   // restore: a missing object is skipped
        {"newtab", "shop", 0, 0, 1, 1},   // backup: new objects of the item are kept
        {"", "shop", -1, 0, 0, 1},        // the database itself, partly selected
        {"", "off", -1, 0, 0, 0},         // the database itself, not selected
        {"x", "off", 0, 0, 1, 0},         // found database, no new contents
        {"x", "other", 0, 1, 1, 1},       // new database kept when asked
        {"x", "other", 0, 1, 0, 0},       // restore never keeps a new database
        {"x", "other", 0, 0, 1, 0},
        {"x", "shop", 7, 0, 1, 0},                     // unknown kind: the database was found
        {"prix\xE2\x82\xAC", "sales$eu", 0, 0, 0, 1},  // names compared whole
        {"prix", "sales$eu", 0, 0, 0, 0},
        {"", "saleseu", -1, 0, 0, 0},
        {"", "ab", -1, 0, 0, 0},
        {"", "a$b", -1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + "@" + c.database + " kind " + std::to_string(c.kind));
        // The block is shared by all cases, so the flag has to be set again for each one or it
        // would carry over from the case before.
        block.BackupNewDatabases = c.backupNewDatabases;
        EXPECT_EQ(IsObjectSelected(c.object, c.database, c.kind, block, c.allowNew), c.expected);
    }
}

}  // namespace
