// The copy tasks (types 1, 2, 4, 5) between the two test servers: the source on the first, the
// destination on the second. The round trips run the real engine; the chain and cancellation
// tests give the driver stand-in engine calls that write known statements.
#include "tasks/drivers/CopyDrivers.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "datafiles/RecordQueue.h"
#include "engine/EngineCallbacks.h"
#include "engine/EngineEventCode.h"
#include "model/OptionRecords.h"
#include "model/TextHelpers.h"
#include "model/TimeHelpers.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/TaskHostFakes.h"
#include "support/TaskRuns.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"
#include "tasks/drivers/CopyApplyJournal.h"

namespace {

using namespace taskhosttest;
using roundtrip::Quoted;
using roundtrip::RawRows;
using roundtrip::Value;
using testsupport::TakeLogTexts;

// Picks the second server wherever it is passed to testserver::Connection or ASSERT_OPEN_SESSION;
// the same calls without it give the first server.
const char* const kSecond = "BRISKLYN_TEST2";

// Compares whole texts, so a caller must build the complete log line; a part of a line is not
// found.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A local port where nothing listens.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind lets the system choose a free one and
    // getsockname reads back which. The socket is closed without having listened, so a connection
    // to that port is refused as long as no other program takes it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Every object of `db` with its definition as the server shows it, and every table's checksum.
// The database's own name inside definitions reads "DB", so that a copy under another name
// compares too.
std::map<std::string, std::string> Snapshot(CMySQLSession& s, const std::string& db) {
    // Keys are the kind and the name, such as "view cheap" or "checksum items", so two snapshots
    // are equal just when the same objects exist with the same texts, whatever order they were
    // made in.
    std::map<std::string, std::string> objects;
    const std::string q = Quoted(db);
    s.SelectDatabase(db);  // definitions name objects of the current database without it
    auto add = [&](const std::string& key, const std::string& query, size_t column) {
        const auto rows = RawRows(s, query);
        std::string text = rows.empty() || rows[0].size() <= column || !rows[0][column]
                               ? "<none>"
                               : *rows[0][column];
        // Just the backquoted form of the name is replaced. A definition that held the bare name,
        // for instance inside a string, would still differ between a database and its copy under
        // another name.
        objects[key] = ReplaceAll(text, q, "`DB`");
    };
    for (const auto& row : RawRows(s, "SHOW FULL TABLES FROM " + q)) {
        const std::string name = *row[0];
        if (*row[1] == "VIEW") {
            add("view " + name, "SHOW CREATE VIEW " + q + "." + Quoted(name), 1);
        } else {
            add("table " + name, "SHOW CREATE TABLE " + q + "." + Quoted(name), 1);
            // SHOW CREATE TABLE above covers the structure and the next AUTO_INCREMENT value; the
            // checksum covers the rows. Views hold no rows of their own and get a definition entry
            // alone.
            add("checksum " + name, "CHECKSUM TABLE " + q + "." + Quoted(name), 1);
        }
    }
    // The name goes into the literal unescaped, so a database name given here must not hold a
    // single quote or a backslash. A backquote is harmless, because Quoted handles it in the SHOW
    // statements.
    const std::string literal = "'" + db + "'";
    for (const auto& row : RawRows(s,
                                   "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS "
                                   "WHERE TRIGGER_SCHEMA = " +
                                       literal))
        add("trigger " + *row[0], "SHOW CREATE TRIGGER " + q + "." + Quoted(*row[0]), 2);
    // The type is both part of the key and the keyword after SHOW CREATE, so a function and a
    // procedure of the same name stay two entries.
    for (const auto& row : RawRows(s,
                                   "SELECT ROUTINE_TYPE, ROUTINE_NAME FROM "
                                   "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = " +
                                       literal))
        add(*row[0] + " " + *row[1], "SHOW CREATE " + *row[0] + " " + q + "." + Quoted(*row[1]), 2);
    for (const auto& row : RawRows(s,
                                   "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE "
                                   "EVENT_SCHEMA = " +
                                       literal))
        add("event " + *row[0], "SHOW CREATE EVENT " + q + "." + Quoted(*row[0]), 3);
    return objects;
}

bool DatabaseExists(CMySQLSession& s, const std::string& db) {
    return Value(s, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + db +
                        "'") == "1";
}

// The selection "all of `db`" as the wizard stores it: the database and each of its objects.
CDatabaseItem WholeDatabase(CMySQLSession& s, const std::string& db) {
    // Describes the database as it stands now, so call it after the objects are made. What is
    // created later is not in the listing; BackupNewContents lets such tables into the fragments
    // too. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    CDatabaseItem item;
    EXPECT_EQ(s.ListObjects(item, db), kSessionOk);
    item.Name = db;
    item.SelectState = kSelectAll;
    item.BackupNewContents = 1;
    return item;
}

using taskruns::NextSecond;

// The fixture keeps two kinds of access to the servers: its own sessions, which prepare and
// inspect data, and the connection blocks in `task`, which the driver uses. The one `task` record
// goes through successive Run calls and carries the chain from run to run, so a test that wants a
// second fragment just calls Run again.
class CopyDrivers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(source);
        ASSERT_OPEN_SESSION(destination, kSecond);
        db = testserver::UniqueDatabaseName();
        // Clears what an earlier run may have left under this name and, at the same time, enters
        // the name for TearDown.
        Drop(db);
        // History files are written below this temporary folder, which is where History() looks
        // for them.
        g_DataFolder.Set(data.Path());
        // Empties the queue of texts left by earlier tests, so that the first Run collects its
        // own.
        TakeLogTexts();
        task.ID = 5;
        task.Name = "copy";
        task.SourceServer = testserver::Connection();
        task.DestinationServer = testserver::Connection(kSecond);
    }
    void TearDown() override {
        // The loop runs over the list that Drop can append to. That works because these names are
        // already in it, so Drop adds nothing and the iteration stays valid; a Drop of a new name
        // in here would break it.
        for (const std::string& name : dropped)
            Drop(name);
        TakeLogTexts();
    }
    // Call this for any database a test will create, before creating it: the name is remembered
    // once and dropped on both servers at the end, even when the test stops early. A test may also
    // change `db` afterwards, since the old name stays in the list.
    void Drop(const std::string& name) {
        if (std::find(dropped.begin(), dropped.end(), name) == dropped.end())
            dropped.push_back(name);
        source.Execute("DROP DATABASE IF EXISTS " + Quoted(name));
        destination.Execute("DROP DATABASE IF EXISTS " + Quoted(name));
    }
    // A failed ASSERT returns from Exec alone, so the test is marked as failed but goes on with
    // its next statement.
    void Exec(CMySQLSession& s, const std::string& sql) {
        ASSERT_EQ(s.Execute(sql), kSessionOk) << sql << ": " << mysql_error(s.Handle());
    }

    // A small database of every kind of object.
    void MakeSourceDatabase() {
        const std::string q = Quoted(db);
        // The order matters: the rows go in before the trigger exists, so the log table starts
        // empty. A copy that made the trigger first and then loaded the rows would fill the
        // destination's log and change its checksum. The trigger, function, procedure and event
        // name tables without a database, or none, so they work on the copy's own tables under
        // another name. The event is disabled so that it cannot empty the log during a test.
        for (const std::string& sql : {
                 "CREATE DATABASE " + q + " CHARACTER SET latin1",
                 "CREATE TABLE " + q +
                     ".items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) CHARSET "
                     "utf8mb4, price DECIMAL(10,2), seen DATETIME(3), data BLOB)",
                 "INSERT INTO " + q +
                     ".items (name, price, seen, data) VALUES ('caf\xc3\xa9', 1.50, "
                     "'2024-02-29 10:11:12.345', 0x00FF27), ('it''s', NULL, NULL, ''), "
                     "('\xf0\x9f\x8d\xb0', -0.01, '1999-12-31 23:59:59', NULL)",
                 "CREATE TABLE " + q + ".log (item INT, at TIMESTAMP NULL)",
                 "CREATE VIEW " + q + ".cheap AS SELECT id, name FROM " + q +
                     ".items WHERE price < 2",
                 "CREATE TRIGGER " + q + ".items_ai AFTER INSERT ON " + q +
                     ".items FOR EACH ROW INSERT INTO log VALUES (NEW.id, NULL)",
                 "CREATE FUNCTION " + q + ".twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2",
                 "CREATE PROCEDURE " + q +
                     ".touch() BEGIN UPDATE items SET price = price + 1 WHERE id = 1; END",
                 "CREATE EVENT " + q +
                     ".tidy ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO "
                     "DELETE FROM log",
             })
            Exec(source, sql);
    }

    // Runs the driver in this thread, without starting the host, on a list item made from `task`.
    // `during` gets the run's parameters in a second thread, which lets a test watch the servers
    // and ask for a stop while CopyTask is busy. The results are the return code, `errors`,
    // `texts` and the updated `task`; the two text members hold the last run alone.
    int Run(int32_t type, const CCopyEngine& engine = DefaultCopyEngine(),
            const std::function<void(CTaskWorkerParam&)>& during = {}) {
        task.Type = type;
        CTaskItemList list;
        CTaskHost host(list);
        auto item = std::make_shared<CTaskListItem>(task);
        CTaskWorkerParam run(&host, item, 1);
        // Points at a local of this function, so it has to be set back to null below before `run`
        // goes out of scope.
        item->WorkerParam = &run;
        errors.clear();
        std::future<void> side;
        if (during)
            side = std::async(std::launch::async, [&] { during(run); });
        finished = false;
        const int rc = CopyTask(type, errors, *item, run, engine);
        // Set before side.get(): the side function may be waiting for this flag, and joining it
        // first would hold both up until that wait times out.
        finished = true;
        if (side.valid())
            side.get();
        item->WorkerParam = nullptr;
        // The driver works on the item's record, not on `task`. Copying it back keeps the
        // HistoryFilePath the run filled in; without it History() would find no file and the next
        // run could not continue the chain.
        task = item->WithTask([](const CTaskRecord& t) { return t; });
        texts = TakeLogTexts();
        return rc;
    }

    // Reads the state the last run left, through the path in `task`, so it needs a Run before it.
    // With no record it returns a default one, so the caller's comparisons fail instead of reading
    // from an empty vector.
    CBackupHistoryRecord History() {
        std::vector<CBackupHistoryRecord> records;
        LoadHistory(data.Path() + "History/" + task.HistoryFilePath, records);
        EXPECT_EQ(records.size(), 1u);  // a copy task keeps only its chain's state
        return records.empty() ? CBackupHistoryRecord() : records.back();
    }

    // The log line the driver writes before it connects, where `which` is "source" or
    // "destination".
    std::string Connecting(const char* which, const CConnectionBlock& c) const {
        return std::string("Connecting to the ") + which + " MySQL server (" + c.Host + ":" +
               std::to_string(c.Port) + ")... ";
    }

    CMySQLSession source;
    CMySQLSession destination;
    testsupport::TempFolder data;
    std::string db;
    std::vector<std::string> dropped;
    // Shared by the runs of a test: settings changed between two runs apply to the next, while the
    // chain's history path stays.
    CTaskRecord task;
    std::string errors;
    std::vector<std::string> texts;
    // Atomic because the thread of `during` reads it while the test's thread writes it.
    std::atomic<bool> finished{false};
};

// The first run finds no chain and makes a full copy even though the type is incremental; the
// second brings the later changes over from the binary log. A snapshot comparison after each run
// checks structure, rows and stored code together.
TEST_F(CopyDrivers, ServerCopyFullThenIncrementalLeavesTheDestinationEqual) {
    // Other tests write to the same binary log meanwhile: the fragment keeps only the
    // selection's statements.
    MakeSourceDatabase();
    const std::string q = Quoted(db);
    task.BackupOptions.arrDatabase = {WholeDatabase(source, db)};
    task.BackupOptions.BackupType = kBackupIncremental;

    ASSERT_EQ(Run(kTaskBackupToServer), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Snapshot(destination, db), Snapshot(source, db));
    // Kept for the comparisons after the second run. IsFinish 0 means the chain is still open, so
    // the next run adds a fragment to it instead of beginning a new one.
    const CBackupHistoryRecord full = History();
    EXPECT_EQ(full.BackupTimes, 1);
    EXPECT_EQ(full.IsFinish, 0);
    EXPECT_NE(full.ServerDate, 0);
    // The fragment starts at the snapshot's log position, not at its second: the statements
    // that made the database (perhaps in the same second) are not applied again.
    EXPECT_FALSE(full.ServerDateLogFile.empty());

    // The insert into items fires items_ai, so the log table must gain one row on the destination
    // too: a fragment that applied the trigger's row and also let the trigger fire would leave two
    // and change the checksum. The procedure call changes a row indirectly, and the `later` table
    // is missing from the selection made above.
    for (const std::string& sql : {
             "INSERT INTO " + q + ".items (name, price) VALUES ('new', 0.5)",
             "UPDATE " + q + ".items SET name = CONCAT(name, '!'), data = 0x0A0D5C WHERE id = 2",
             "DELETE FROM " + q + ".items WHERE id = 3",
             "CALL " + q + ".touch()",
             "CREATE TABLE " + q + ".later (k VARCHAR(10) PRIMARY KEY, v DOUBLE)",
             "INSERT INTO " + q + ".later VALUES ('a', 1e300), ('b', -0.0)",
             "ALTER TABLE " + q + ".log ADD COLUMN note TEXT",
         })
        Exec(source, sql);
    NextSecond();  // a fragment ends before the second it starts in

    ASSERT_EQ(Run(kTaskBackupToServer), kTaskRunSucceeded) << errors;
    EXPECT_TRUE(errors.empty()) << errors;
    EXPECT_TRUE(Contains(
        texts, "Backing up the datas between " + FormatTime("%Y-%m-%d %H:%M:%S", full.ServerDate) +
                   " and " + FormatTime("%Y-%m-%d %H:%M:%S", History().ServerLastDate) + "."));
    EXPECT_EQ(Snapshot(destination, db), Snapshot(source, db));
    const CBackupHistoryRecord fragment = History();
    EXPECT_EQ(fragment.BackupTimes, 2);
    // ServerDate stays at the chain's full copy, while ServerLastDate and its log position move on
    // with the fragment.
    EXPECT_EQ(fragment.ServerDate, full.ServerDate);
    EXPECT_GT(fragment.ServerLastDate, full.ServerLastDate);
    // File and position are compared together, because positions start again in each new log file:
    // a later place can have a smaller number.
    EXPECT_GT(
        CompareBinlogPositions({fragment.ServerLastDateLogFile, fragment.ServerLastDateLogPosition},
                               {full.ServerLastDateLogFile, full.ServerLastDateLogPosition}),
        0);
}

// A fragment stopped half-way through its range has committed part of it on the destination;
// it says how far it got, and the next run takes the range up there: no transaction is applied
// twice (a row again would fail on its key, a count again would count twice) or left out.
TEST_F(CopyDrivers, AFragmentStoppedWhileApplyingIsTakenUpByTheNextRun) {
    const std::string q = Quoted(db);
    Exec(source, "CREATE DATABASE " + q);
    // InnoDB can roll a transaction back, so a stop between the insert and the update of one
    // transaction leaves neither. The same holds for the counter table.
    Exec(source, "CREATE TABLE " + q + ".t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
    Exec(source, "CREATE TABLE " + q + ".counter (k INT PRIMARY KEY, n INT) ENGINE=InnoDB");
    // The counter row exists before the full copy, so the copy brings it over with n = 0 and the
    // fragments merely add to it.
    Exec(source, "INSERT INTO " + q + ".counter VALUES (1, 0)");
    task.BackupOptions.arrDatabase = {WholeDatabase(source, db)};
    task.BackupOptions.BackupType = kBackupIncremental;
    ASSERT_EQ(Run(kTaskBackupToServer), kTaskRunSucceeded) << errors;

    constexpr int kTransactions = 120;
    // One transaction adds a row and counts it, so the number of rows in t equals n just when
    // whole transactions were applied once: after transaction 10 there are 10 rows and n is 10.
    for (int i = 1; i <= kTransactions; ++i) {
        Exec(source, "START TRANSACTION");
        Exec(source, "INSERT INTO " + q + ".t VALUES (" + std::to_string(i) + ", " +
                         std::to_string(i * 7) + ")");
        Exec(source, "UPDATE " + q + ".counter SET n = n + 1 WHERE k = 1");
        Exec(source, "COMMIT");
    }
    NextSecond();

    // Slowed down, and stopped once part of the range is on the destination.
    const CSystemOptions saved = g_SystemOptions.Snapshot();
    // Starts from a copy of the current options, so that nothing but the delay changes.
    CSystemOptions slow = saved;
    slow.Delay = 10;
    g_SystemOptions.Assign(slow);
    const std::string applied = "SELECT COUNT(*) FROM " + q + ".t";
    // The side function has its own session because it works in another thread. If the session
    // does not open, the ASSERT leaves the lambda without asking for a stop; the run then goes
    // through and the check for kTaskRunCancelled fails.
    const int stopped = Run(kTaskBackupToServer, DefaultCopyEngine(), [&](CTaskWorkerParam& run) {
        CMySQLSession watcher;
        CConnectionBlock settings = testserver::Connection(kSecond);
        settings.ResolveCharsetChoice();
        ASSERT_EQ(watcher.Open(settings), kSessionOk);
        // Another session sees committed rows, so 10 rows here mean that at least 10 transactions
        // are through. If the wait times out, the stop is still requested and the run does not go
        // on to its end.
        EXPECT_TRUE(WaitUntil([&] { return std::stoi(Value(watcher, applied)) >= 10; },
                              std::chrono::seconds(60)));
        run.RequestStop();
    });
    // The options are global. They are restored before the first ASSERT that could leave the test,
    // or the tests after it would run slowed down.
    g_SystemOptions.Assign(saved);
    ASSERT_EQ(stopped, kTaskRunCancelled) << errors;
    const int part = std::stoi(Value(destination, applied));
    EXPECT_GE(part, 10);
    ASSERT_LT(part, kTransactions) << "the stop came after the range was through";
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back(), "User cancel.");
    // The driver says how far it got just before its closing "User cancel.", hence the last text
    // but one; the size check above keeps the index valid.
    const std::string said = texts[texts.size() - 2];
    const std::string prefix = "Applied the binary log up to ";
    const std::string suffix = "; the next run takes up from there.";
    ASSERT_TRUE(said.starts_with(prefix) && said.ends_with(suffix)) << said;
    // Cuts out what stands between the fixed beginning and end. The position's format does not
    // matter here: the next run has to name the same place word for word.
    const std::string where =
        said.substr(prefix.size(), said.size() - prefix.size() - suffix.size());
    // The destination holds whole transactions: each row with its count.
    EXPECT_EQ(Value(destination, "SELECT n FROM " + q + ".counter"), std::to_string(part));
    EXPECT_EQ(History().BackupTimes, 1);  // the chain's record waits for a run that is through

    ASSERT_EQ(Run(kTaskBackupToServer), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(Contains(texts,
                         "The last run ended before it was through, having applied the "
                         "binary log up to " +
                             where + ": this run takes up where it left off."))
        << ::testing::PrintToString(texts);
    EXPECT_EQ(Snapshot(destination, db), Snapshot(source, db));
    EXPECT_EQ(Value(destination, "SELECT n FROM " + q + ".counter"), std::to_string(kTransactions));
    EXPECT_EQ(History().BackupTimes, 2);
    // The journal lies in the history file's folder. The substr keeps the path up to the last
    // slash, so "a/b" gives "a/"; without a slash, rfind gives npos, adding 1 makes it 0 and the
    // folder part is empty.
    EXPECT_FALSE(std::filesystem::exists(
        data.Path() + "History/" +
        task.HistoryFilePath.substr(0, task.HistoryFilePath.rfind('/') + 1) +
        kCopyApplyJournalName));

    // The run after it goes on from where that one ended, with nothing to take up.
    Exec(source, "UPDATE " + q + ".counter SET n = n + 1 WHERE k = 1");
    NextSecond();
    ASSERT_EQ(Run(kTaskBackupToServer), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    for (const std::string& text : texts)
        EXPECT_FALSE(text.starts_with("The last run ended")) << text;
    EXPECT_EQ(Snapshot(destination, db), Snapshot(source, db));
}

TEST_F(CopyDrivers, DatabaseCopyIntoANewDatabaseAtAFixedTime) {
    db = "t_copy_newdb";  // short: the expanded name must fit in 64 characters
    Drop(db);
    MakeSourceDatabase();
    task.BackupOptions.arrDatabase = {WholeDatabase(source, db)};
    task.ToDestinationNewDB = 1;
    task.DestNewDBName = "%DATABASE%_%DATE%_%TIME%";
    const int64_t fixed = 1767323045;
    // The expected name is built from the same second the engine's clock will report. Its length
    // is 12 + 1 + 10 + 1 + 8 = 32 characters, well within the limit of 64.
    const std::string expanded =
        db + "_" + FormatTime("%Y-%m-%d", fixed) + "_" + FormatTime("%H-%M-%S", fixed);
    Drop(expanded);
    CCopyEngine engine = DefaultCopyEngine();
    // The clock is replaced so that the name is known before the run and can be entered with Drop.
    // It has to return the value of `fixed`, or the snapshot would look for another database.
    engine.Now = [] { return int64_t{1767323045}; };

    ASSERT_EQ(Run(kTaskBackupToDatabase, engine), kTaskRunSucceeded) << errors;
    EXPECT_TRUE(errors.empty()) << errors;
    EXPECT_EQ(Snapshot(destination, expanded), Snapshot(source, db));
    // The copy goes to the expanded name alone; the source's own name must not appear on the
    // destination.
    EXPECT_FALSE(DatabaseExists(destination, db));

    // Typed text that would end the name and run as SQL unless quoted with its backquote doubled.
    const std::string typed = db + "_x` y;z";
    task.DestNewDBName = "%DATABASE%_x` y;z";
    Drop(typed);
    // Uses the other database copy type, so both types are checked for expanding the name pattern.
    ASSERT_EQ(Run(kTaskRestoreFromDatabase, engine), kTaskRunSucceeded) << errors;
    EXPECT_TRUE(errors.empty()) << errors;
    EXPECT_EQ(Snapshot(destination, typed), Snapshot(source, db));
}

TEST_F(CopyDrivers, CopyIntoAnExistingDatabaseDropsNothingElse) {
    MakeSourceDatabase();
    const std::string target = db + "_into";
    Drop(target);
    // The destination also has a database named like the source, and the chosen one holds a
    // table of its own.
    Exec(destination, "CREATE DATABASE " + Quoted(db));
    Exec(destination, "CREATE TABLE " + Quoted(db) + ".keep (v INT)");
    Exec(destination, "CREATE DATABASE " + Quoted(target));
    Exec(destination, "CREATE TABLE " + Quoted(target) + ".own (v INT)");
    Exec(destination, "INSERT INTO " + Quoted(target) + ".own VALUES (7)");
    // A table with a name from the source but other columns: the copy has to replace it, not
    // insert into it.
    Exec(destination, "CREATE TABLE " + Quoted(target) + ".items (old INT)");
    task.BackupOptions.arrDatabase = {WholeDatabase(source, db)};
    // With 0 the database in DestCurDBName is the destination; with 1 the name comes from the
    // pattern in DestNewDBName.
    task.ToDestinationNewDB = 0;
    task.DestCurDBName = target;

    ASSERT_EQ(Run(kTaskBackupToDatabase), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Value(destination, "SELECT v FROM " + Quoted(target) + ".own"), "7");
    // The count "0" shows that the table still exists and is empty; had the database been dropped,
    // the query would fail instead of counting.
    EXPECT_EQ(Value(destination, "SELECT COUNT(*) FROM " + Quoted(db) + ".keep"), "0");
    std::map<std::string, std::string> copied = Snapshot(destination, target);
    // The table that was there before has no counterpart in the source, so both of its entries,
    // definition and checksum, leave the comparison.
    copied.erase("table own");
    copied.erase("checksum own");
    EXPECT_EQ(copied, Snapshot(source, db));  // the copied table replaced the old "items"
}

TEST_F(CopyDrivers, UnreachableDestinationFailsAfterTheSourceConnected) {
    MakeSourceDatabase();
    const auto before = Snapshot(source, db);
    task.Type = kTaskRestoreFromDatabase;
    task.BackupOptions.arrDatabase = {WholeDatabase(source, db)};
    task.ToDestinationNewDB = 1;
    task.DestinationServer.Port = ClosedPort();
    // The script before the run is executed between the two connections, so the log shows it after
    // the source connected and before the destination is tried.
    task.UseSQLCmd = 1;
    task.SQLCmdBegin = "SELECT 1;";

    // Through the task host, as the program runs it.
    CTaskItemList list;
    RecordingStore store;
    CTaskHost host(list);
    host.SetLogStore(&store);
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto item = host.AddTask(task);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }));
    // Stopped before the store is read, after the wait has seen the run end.
    host.StopTaskHost();

    const std::vector<std::string> lines = store.TextsOf(item->TaskId());
    ASSERT_EQ(lines.size(), 9u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], Connecting("source", task.SourceServer));
    EXPECT_EQ(lines[2].rfind("Successfully connected to the MySQL server.", 0), 0u);
    EXPECT_EQ(lines[3], "Executing the MySQL script before running: 1 statements...");
    EXPECT_EQ(lines[5], Connecting("destination", task.DestinationServer));
    // A starts-with test: the beginning "200" accepts both 2002 and 2003, the client library's
    // errors for a server that cannot be reached.
    EXPECT_EQ(lines[6].rfind("Failed to connect to the MySQL server! Error NO. 200", 0), 0u)
        << lines[6];
    EXPECT_EQ(lines[7], "Finished.");
    EXPECT_EQ(lines[8], kRunFailedText);  // the run failed, and its log ends saying so
    EXPECT_TRUE(store.Has("error: " + lines[6]));
    EXPECT_EQ(Snapshot(source, db), before);
}

// Runs that must fail before they reach a server: the servers named do not exist.
TEST_F(CopyDrivers, NothingToCopyOrNoDestinationNameFailsBeforeConnecting) {
    CDatabaseItem unselected;
    unselected.Name = "shop";
    unselected.SelectState = kSelectNone;
    CDatabaseItem shop = unselected;
    shop.SelectState = kSelectAll;
    const std::string noDatabase = "Failed to get any databases in the backup queue!";
    const std::string noRestoreDatabase = "Failed to get any databases in the restore queue!";
    const std::string noName = "No destination database was chosen!";
    struct Case {
        int32_t type;
        std::vector<CDatabaseItem> selection;
        int32_t toNew;
        std::string current, pattern, error;
    };
    // The last two rows leave the name that counts empty and fill the other field: toNew 0 with
    // just a pattern, and toNew 1 with just "shop" as the current database. The filled field must
    // not be used in its place.
    const Case cases[] = {
        {kTaskBackupToServer, {}, 0, "", "", noDatabase},
        {kTaskRestoreFromServer, {unselected}, 0, "", "", noRestoreDatabase},
        {kTaskBackupToDatabase, {}, 1, "", "%DATABASE%_%DATE%", noDatabase},
        {kTaskRestoreFromDatabase, {unselected}, 1, "", "%DATABASE%", noRestoreDatabase},
        {kTaskBackupToDatabase, {shop}, 0, "", "%DATABASE%", noName},
        {kTaskRestoreFromDatabase, {shop}, 1, "shop", "", noName},
    };
    // Nothing listens on this port, so a run that went as far as connecting would log further
    // texts and fail the exact comparison below.
    task.SourceServer.Port = ClosedPort();
    task.DestinationServer.Port = task.SourceServer.Port;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error + " type " + std::to_string(c.type));
        task.BackupOptions.arrDatabase = c.selection;
        task.ToDestinationNewDB = c.toNew;
        task.DestCurDBName = c.current;
        task.DestNewDBName = c.pattern;
        EXPECT_EQ(Run(c.type), kTaskRunFailed);
        EXPECT_EQ(texts, std::vector<std::string>{c.error});
        EXPECT_NE(errors.find(c.error), std::string::npos);
    }
}

TEST_F(CopyDrivers, ACopyNeverWritesOntoTheDatabaseItReads) {
    MakeSourceDatabase();
    const auto before = Snapshot(source, db);
    task.BackupOptions.arrDatabase = {WholeDatabase(source, db)};
    task.DestinationServer = task.SourceServer;
    // The refusal names the database, so the test can tell it from any other failure of the run.
    const std::string refused = "The destination database is the source database: \"" + db + "\"!";
    struct Case {
        int32_t type;
        int32_t toNew;
        std::string current, pattern;
    };
    // A server copy keeps the database's name, so the same server at both ends is enough. A
    // database copy has to be led to the same name: once by choosing `db` itself, once by a
    // pattern that expands to it.
    const Case cases[] = {
        {kTaskBackupToServer, 0, "", ""},
        {kTaskRestoreFromServer, 0, "", ""},
        {kTaskBackupToDatabase, 0, db, ""},
        {kTaskRestoreFromDatabase, 1, "", "%DATABASE%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        task.ToDestinationNewDB = c.toNew;
        task.DestCurDBName = c.current;
        task.DestNewDBName = c.pattern;
        EXPECT_EQ(Run(c.type), kTaskRunFailed);
        EXPECT_TRUE(Contains(texts, refused)) << ::testing::PrintToString(texts);
        EXPECT_EQ(Snapshot(source, db), before);
    }
}

// Stand-in engine calls: a full copy writes a table, each fragment one row; both report what
// they were asked. A full copy's snapshot stands at log.000001:1000 times the call's number,
// a fragment ends at log.000002:10 times its number.
class CopyChain : public CopyDrivers {
  protected:
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure is looked
    // up here before anything is built on sessions that may not be open.
    void SetUp() override {
        CopyDrivers::SetUp();
        if (HasFatalFailure())
            return;
        CDatabaseItem copied;
        copied.Name = db;
        copied.BackupNewContents = 1;  // the fragments write a table the selection never listed
        task.BackupOptions.arrDatabase = {copied};
        engine = DefaultCopyEngine();
        engine.BackupFull = [this](CMySQLSession&, int64_t* serverTime, CMySQLCallBackBase* sink,
                                   const std::string&, const CBackupObjectsBlock&,
                                   CBinlogPosition* snapshot) {
            // The call is recorded first, and the numbers below count it: the first call gives the
            // time 1700000100 and position 1000, the fourth 1700000400 and 4000. "full+time" means
            // the driver asked for the server's time, as it does for a copy that fragments may
            // follow.
            calls.push_back(serverTime != nullptr ? "full+time" : "full");
            if (serverTime != nullptr)
                *serverTime = 1700000000 + 100 * int64_t(calls.size());
            if (snapshot != nullptr)
                *snapshot = {"log.000001", 1000 * calls.size()};
            sink->OnMessage(kEventDatabaseBegin, db);
            for (const std::string& sql :
                 {"DROP DATABASE IF EXISTS " + Quoted(db), "CREATE DATABASE " + Quoted(db),
                  "CREATE TABLE " + Quoted(db) + ".runs (n INT)"}) {
                if (sink->OnSqlText(sql + "\r\n") == 0)
                    return 2;
            }
            return failEngine ? 1 : 0;
        };
        engine.BackupFromBinlog = [this](CMySQLSession&, int64_t start, int64_t end, int32_t,
                                         CMySQLCallBackBase* sink, const CBackupObjectsBlock&,
                                         CBinlogRange* range) {
            // Records where the driver asked the fragment to start, both as a time and as a log
            // position, so that the tests can follow the chain from call to call.
            calls.push_back("from " + std::to_string(start) + " at " + range->Resume.File + ":" +
                            std::to_string(range->Resume.Position));
            ends.push_back(end);
            // The real engine reads such a range through before the sink gets anything.
            if (!notHeld.empty()) {
                range->NotHeld = notHeld;
                return kEngineCannotHold;
            }
            // The number counts full copies too: the first fragment after a full copy is call 2
            // and ends at position 20, the next is call 3 and ends at 30. The row written below
            // holds the same number.
            range->End = {"log.000002", 10 * calls.size()};
            if (sink->OnSqlText("INSERT INTO " + Quoted(db) + ".runs VALUES (" +
                                std::to_string(calls.size()) + ")\r\n") == 0)
                return 2;
            return failEngine ? 1 : 0;
        };
        // The stand-in log holds every position it gave.
        engine.CheckResume = [](CMySQLSession&, const CBinlogPosition&, std::string&) {
            return kResumeInLog;
        };
    }
    // The values of `runs`, each followed by a space, so calls 2 and 3 give "2 3 " and an empty
    // table gives "".
    std::string Rows() {
        std::string all;
        for (const auto& row : RawRows(destination, "SELECT n FROM " + Quoted(db) + ".runs"))
            all += *row[0] + " ";
        return all;
    }

    CCopyEngine engine;
    std::vector<std::string> calls;
    std::vector<int64_t> ends;
    bool failEngine = false;
    std::string notHeld;  // not empty: a fragment meets an event it cannot hold
};

TEST_F(CopyChain, FullCopiesAndFragmentsFollowTheChainRules) {
    task.BackupOptions.BackupType = kBackupFull;
    ASSERT_EQ(Run(kTaskBackupToServer, engine), kTaskRunSucceeded) << errors;
    ASSERT_EQ(Run(kTaskBackupToServer, engine), kTaskRunSucceeded) << errors;
    EXPECT_EQ(calls, (std::vector<std::string>{"full", "full"}));
    EXPECT_EQ(History().BackupTimes, 1);
    EXPECT_EQ(History().IsFinish, 1);

    // Incremental, a full copy after every two fragments.
    calls.clear();
    task.BackupOptions.BackupType = kBackupIncremental;
    task.BackupOptions.OnlyFirstFullBackupByIncremental = 0;
    // Four runs are then a full copy, two fragments and a full copy again.
    task.BackupOptions.FullBackupTimesByIncremental = 2;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(Run(kTaskBackupToServer, engine), kTaskRunSucceeded) << errors;
    ASSERT_EQ(ends.size(), 2u);
    // The second fragment starts where the first ended, at the recorded end time and
    // log.000002:20, and not at the full copy's place.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "full+time", "from 1700000100 at log.000001:1000",
                         "from " + std::to_string(ends[0]) + " at log.000002:20", "full+time"}));
    EXPECT_EQ(Rows(), "");  // the last full copy replaced the table
    EXPECT_EQ(History().BackupTimes, 1);
    EXPECT_EQ(History().ServerDate, 1700000400);
    EXPECT_EQ(History().ServerLastDateLogPosition, 4000u);

    // Differential: a new chain; every fragment continues where the destination stands, so no
    // change is applied twice.
    calls.clear();
    ends.clear();
    task.BackupOptions.BackupType = kBackupDifferential;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Run(kTaskBackupToServer, engine), kTaskRunSucceeded) << errors;
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"full+time", "from 1700000100 at log.000001:1000",
                                        "from " + std::to_string(ends[0]) + " at log.000002:20"}));
    EXPECT_EQ(Rows(), "2 3 ");
    // Kept to compare with the record after the failing run.
    const CBackupHistoryRecord h = History();
    EXPECT_EQ(h.BackupType, kBackupDifferential);
    EXPECT_EQ(h.BackupTimes, 3);
    EXPECT_EQ(h.IsFinish, 0);
    EXPECT_EQ(h.ServerLastDate, ends[1]);
    // The last fragment was call 3, so its end is 10 * 3 = 30.
    EXPECT_EQ(h.ServerLastDateLogFile + ":" + std::to_string(h.ServerLastDateLogPosition),
              "log.000002:30");

    // A failed fragment leaves the chain as it was.
    failEngine = true;
    EXPECT_EQ(Run(kTaskBackupToServer, engine), kTaskRunFailed);
    EXPECT_TRUE(Contains(texts, "Failed to Back up.")) << ::testing::PrintToString(texts);
    // The whole record is compared, so a failed run may change no part of it; the next run can
    // then start from the same place.
    EXPECT_EQ(History(), h);
}

// A fragment that meets an event no fragment can hold changes nothing on the destination: the
// same run says which event, makes a full copy that starts a new chain and finishes with that
// error record; the next run goes on from the new chain's snapshot.
TEST_F(CopyChain, AnEventNoFragmentCanHoldStartsANewChainWithAFullCopy) {
    for (const int32_t type : {kBackupIncremental, kBackupDifferential}) {
        SCOPED_TRACE(type);
        calls.clear();
        ends.clear();
        notHeld.clear();
        task.BackupOptions.BackupType = type;
        // Without its history the first run of this round makes a full copy, so both types start
        // from the same state.
        std::filesystem::remove_all(data.Path() + "History");
        ASSERT_EQ(Run(kTaskBackupToServer, engine), kTaskRunSucceeded) << errors;
        ASSERT_EQ(Run(kTaskBackupToServer, engine), kTaskRunSucceeded) << errors;
        ASSERT_EQ(Rows(), "2 ");

        notHeld = "log.000002 at 120: the server recorded an incident (1)";
        ASSERT_EQ(Run(kTaskBackupToServer, engine), kTaskRunSucceeded) << errors;
        // One error record, and it names the event.
        EXPECT_TRUE(errors.ends_with(
            "]\t\tThe backup chain cannot hold an event of the binary log (log.000002 at 120: "
            "the server recorded an incident (1)): the run starts a new chain with a full "
            "backup.\r\n"))
            << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        ASSERT_EQ(ends.size(), 2u);
        // One run makes the last two calls: the refused fragment, call 3, and the full copy, call
        // 4. That is why the new chain begins at 1700000400 and position 4000.
        EXPECT_EQ(calls,
                  (std::vector<std::string>{"full+time", "from 1700000100 at log.000001:1000",
                                            "from " + std::to_string(ends[0]) + " at log.000002:20",
                                            "full+time"}));
        EXPECT_EQ(Rows(), "");  // the new full copy
        const CBackupHistoryRecord h = History();
        EXPECT_EQ(h.BackupTimes, 1);
        EXPECT_EQ(h.IsFinish, 0);
        EXPECT_EQ(h.ServerDate, 1700000400);
        EXPECT_EQ(h.ServerDateLogPosition, 4000u);

        notHeld.clear();
        ASSERT_EQ(Run(kTaskBackupToServer, engine), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(calls.back(), "from 1700000400 at log.000001:4000");
        // The row comes from call 5, on the table that the new full copy made empty.
        EXPECT_EQ(Rows(), "5 ");
        EXPECT_EQ(History().BackupTimes, 2);
    }
}

TEST_F(CopyChain, AStopCutsAStatementBlockedOnTheDestination) {
    CMySQLSession locker;
    ASSERT_OPEN_SESSION(locker, kSecond);
    Exec(destination, "CREATE DATABASE " + Quoted(db));
    // The table is made here because this test's engine call sends nothing but the insert.
    Exec(destination, "CREATE TABLE " + Quoted(db) + ".runs (n INT)");
    // A write lock held by another session makes the run's insert wait on the server, which is
    // where the stop has to reach it.
    Exec(locker, "LOCK TABLES " + Quoted(db) + ".runs WRITE");
    engine.BackupFull = [this](CMySQLSession&, int64_t*, CMySQLCallBackBase* sink,
                               const std::string&, const CBackupObjectsBlock&, CBinlogPosition*) {
        return sink->OnSqlText("INSERT INTO " + Quoted(db) + ".runs VALUES (1)\r\n") == 0 ? 2 : 0;
    };
    // Finds the insert in the server's process list once it waits for the lock. The watcher's own
    // query begins with SELECT and so does not match the pattern.
    const std::string waiting =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO "
        "LIKE 'INSERT INTO `" +
        db + "`.runs%' AND STATE LIKE 'Waiting%'";
    const int rc = Run(kTaskRestoreFromServer, engine, [&](CTaskWorkerParam& run) {
        CMySQLSession watcher;
        CConnectionBlock settings = testserver::Connection(kSecond);
        settings.ResolveCharsetChoice();
        ASSERT_EQ(watcher.Open(settings), kSessionOk);
        // The stop is asked for only after the statement is seen waiting; an earlier one could end
        // the run before the insert was sent and would not test the cut.
        EXPECT_TRUE(WaitUntil([&] { return Value(watcher, waiting) == "1"; }));
        run.RequestStop();
        const bool ended = WaitUntil([&] { return finished.load(); });
        if (!ended)
            locker.Execute("UNLOCK TABLES");  // never leave the run hanging
        EXPECT_TRUE(ended) << "the stop did not cut the statement";
    });
    EXPECT_EQ(rc, kTaskRunCancelled);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "User cancel.");
    // TearDown drops the database, and that would wait for a table lock still held here. When the
    // side function has already unlocked, this changes nothing.
    Exec(locker, "UNLOCK TABLES");
}

}  // namespace
