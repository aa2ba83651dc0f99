// The connect-and-collect wait dialog (250) against the test server: one database's objects
// in their lists, every database with the system schemas unselected, the server's refusal of
// a restricted user, a closed port, and Escape while a listener never answers; the status
// text and its dots; Enter does not close the dialog.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "support/ConnectionTestKit.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/UiServices.h"
#include "wizard/connections/ConnectWaitDlg.h"
#include "wizard/connections/ConnectionJobs.h"

BRISKLYN_UI_DIALOG("CConnectWaitDlg", wizardtest::InitializedDialog<CConnectWaitDlg>());

namespace {

// initTestCase creates this database and user afresh and cleanupTestCase drops them again, so
// neither name may belong to anything worth keeping on the test server.
constexpr char kDatabase[] = "t_ConnectWaitDlgTest";
constexpr char kRestrictedUser[] = "brisklyn_restricted";
constexpr char kRestrictedPassword[] = "Restricted-Pw-1";

// Keeps the list's order and any duplicates, so comparing the result with a one-name list also
// fails on an extra entry.
std::vector<std::string> Names(const CDatabaseObjectList& list) {
    std::vector<std::string> names;
    for (const CDatabaseObjectItem& object : list)
        names.push_back(object.Name);
    return names;
}

// The match is exact, including letter case. The result points into `items`, so it holds only
// while that vector is unchanged; null means no such name.
const CDatabaseItem* Find(const std::vector<CDatabaseItem>& items, const std::string& name) {
    for (const CDatabaseItem& item : items) {
        if (item.Name == name)
            return &item;
    }
    return nullptr;
}

// Walks the kinds as consecutive integers from kObjectTable to kObjectEvent. Empty lists count as
// a match, so the result says nothing about whether objects were collected.
bool AllObjectsHave(const CDatabaseItem& item, int32_t state) {
    for (int32_t kind = kObjectTable; kind <= kObjectEvent; ++kind) {
        for (const CDatabaseObjectItem& object : *item.ListOfKind(kind)) {
            if (object.SelectState != state)
                return false;
        }
    }
    return true;
}

// Runs the dialog on `connection` (and `database`); `duringRun` (may be empty) acts on it
// once it shows.
int Collect(CConnectWaitDlg& dialog, const CConnectionBlock& connection,
            const std::string& database = {},
            std::function<void(CConnectWaitDlg*)> duringRun = {}) {
    dialog.SetConnection(connection);
    dialog.SetDatabaseName(database);
    // Has to be arranged before DoModal, which does not return until the dialog has closed.
    if (duringRun)
        wizardtest::WhenModal<CConnectWaitDlg>(duringRun);
    return dialog.DoModal();
}

}  // namespace

// The server objects are made once and shared by the tests that collect from them. The Escape test
// brings its own listener and needs no server.
class ConnectWaitDlgTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Comes before the server check because the Escape test compares status texts even when
        // there is no server.
        QVERIFY(wizardtest::LoadProgramUiStrings());
        if (!connectiontest::HaveServer())
            return;
        QVERIFY(server_.Open());
        const std::string db = kDatabase;
        const std::string user = std::string("'") + kRestrictedUser + "'@'%'";
        // Order matters: the drops clear what a broken-off run left behind, and t1 must exist
        // before its view and trigger. There is one object of each kind, so each list should hold
        // exactly one name. The event is created disabled, so it never runs. The user gets no
        // GRANT, which is what the restricted row relies on.
        for (const std::string& sql : {
                 "DROP DATABASE IF EXISTS `" + db + "`",
                 "CREATE DATABASE `" + db + "`",
                 "CREATE TABLE `" + db + "`.t1 (id INT PRIMARY KEY, v INT)",
                 "CREATE VIEW `" + db + "`.v1 AS SELECT id FROM `" + db + "`.t1",
                 "CREATE TRIGGER `" + db + "`.tr1 BEFORE INSERT ON `" + db +
                     "`.t1 FOR EACH ROW SET NEW.v = 1",
                 "CREATE PROCEDURE `" + db + "`.p1() SELECT 1",
                 "CREATE FUNCTION `" + db + "`.f1() RETURNS INT DETERMINISTIC NO SQL RETURN 1",
                 "CREATE EVENT `" + db + "`.e1 ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM `" +
                     db + "`.t1",
                 "DROP USER IF EXISTS " + user,
                 "CREATE USER " + user + " IDENTIFIED BY '" + kRestrictedPassword + "'",
             }) {
            QVERIFY2(server_.Run(sql), (sql + ": " + server_.Error()).c_str());
        }
    }
    void cleanupTestCase() {
        if (connectiontest::HaveServer()) {
            server_.Run(std::string("DROP DATABASE IF EXISTS `") + kDatabase + "`");
            server_.Run(std::string("DROP USER IF EXISTS '") + kRestrictedUser + "'@'%'");
        }
        // Done with or without a server, just as the strings are loaded either way.
        g_UiStringTable.Clear();
    }

    void oneDatabaseBringsEachObjectInItsList() {
        REQUIRE_TEST_SERVER();
        CConnectWaitDlg dialog;
        QCOMPARE(Collect(dialog, connectiontest::ServerConnection(), kDatabase), int(kIdOk));
        QCOMPARE(dialog.ErrorNumber(), 0u);
        QCOMPARE(dialog.CollectedDatabases().size(), size_t(1));
        const CDatabaseItem& item = dialog.CollectedDatabases()[0];
        QCOMPARE(item.Name, std::string(kDatabase));
        using List = std::vector<std::string>;
        // Whole lists are compared, so an object landing in the wrong list fails too: v1 among the
        // tables, for instance, since MySQL's SHOW TABLES names views as well.
        QCOMPARE(Names(item.arrTableList), List{"t1"});
        QCOMPARE(Names(item.arrViewList), List{"v1"});
        QCOMPARE(Names(item.arrTriggerList), List{"tr1"});
        QCOMPARE(Names(item.arrStoredProcedures), List{"p1"});
        QCOMPARE(Names(item.arrFunctions), List{"f1"});
        QCOMPARE(Names(item.arrEvents), List{"e1"});
        QVERIFY(item.SelectState == kSelectAll && AllObjectsHave(item, kSelectAll));
        // Only the start is compared, because a varying number of dots may follow.
        QVERIFY(dialog.StatusText().startsWith(u"Collecting the database information."_qs));

        // The task's list is replaced, not added to.
        std::vector<CDatabaseItem> task(3);
        // Three blank items go in and one must come out; appending would give four.
        CopyCollectedDatabases(task, dialog);
        QCOMPARE(task, dialog.CollectedDatabases());
    }

    void allDatabasesOfferTheSystemSchemasUnselected() {
        REQUIRE_TEST_SERVER();
        CConnectWaitDlg dialog;
        QCOMPARE(Collect(dialog, connectiontest::ServerConnection()), int(kIdOk));
        const auto& items = dialog.CollectedDatabases();
        // sys is one of the server's own schemas too; mysql stays offered selected.
        for (const char* schema : {"information_schema", "performance_schema", "sys"}) {
            const CDatabaseItem* item = Find(items, schema);
            QVERIFY2(item, schema);
            QCOMPARE(item->SelectState, int32_t(kSelectNone));
            // With flags of 0 or 1, the sum is 0 only when all three are off.
            QCOMPARE(item->BackupNewContents + item->BackupStruct + item->BackupRecords, 0);
            // Without this, the next check would pass on a schema whose lists are all empty.
            QVERIFY(!item->arrTableList.empty());
            QVERIFY(AllObjectsHave(*item, kSelectNone));
        }
        const CDatabaseItem* mysql = Find(items, "mysql");
        QVERIFY(mysql);
        QCOMPARE(mysql->SelectState, int32_t(kSelectAll));
        const CDatabaseItem* ours = Find(items, kDatabase);
        QVERIFY(ours);
        QCOMPARE(ours->SelectState, int32_t(kSelectAll));
        QCOMPARE(ours->BackupStruct, 1);
        QCOMPARE(Names(ours->arrEvents), std::vector<std::string>{"e1"});

        // The rule compares names without letter case and touches nothing else.
        std::vector<CDatabaseItem> named(5);
        // The first three differ from the schema names only in case. The last two begin with
        // "information_schema" and "sys", so a prefix comparison would wrongly catch them.
        named[0].Name = "INFORMATION_SCHEMA";
        named[1].Name = "Performance_Schema";
        named[2].Name = "SYS";
        named[3].Name = "information_schema_copy";
        named[4].Name = "system";
        MarkSystemSchemas(named);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(named[size_t(i)].SelectState, int32_t(kSelectNone));
        for (const char* other : {"information_schema_copy", "system"}) {
            // A fresh item with just the name set is what the entry was before the call, so
            // comparing whole items shows a change in any field that their equality covers.
            CDatabaseItem untouched;
            untouched.Name = other;
            QCOMPARE(*Find(named, other), untouched);
        }
    }

    void failuresEndWithTheirErrorAsCancel_data() {
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<bool>("closedPort");
        // uint, because QCOMPARE wants the same type on both sides and ErrorNumber() is unsigned.
        QTest::addColumn<uint>("error");
        // A database the user may not read: the server's refusal.
        QTest::newRow("restricted user") << true << false << 1044u;
        // Nothing listens: the client's own error.
        QTest::newRow("closed port") << false << true << 2002u;
    }
    void failuresEndWithTheirErrorAsCancel() {
        REQUIRE_TEST_SERVER();
        QFETCH(bool, restricted);
        QFETCH(bool, closedPort);
        QFETCH(uint, error);
        // Each row spoils one part of a working connection. The restricted user's password is
        // right, so the login succeeds and the refusal concerns the database.
        CConnectionBlock connection = connectiontest::ServerConnection();
        if (restricted) {
            connection.Username = kRestrictedUser;
            connection.Password = kRestrictedPassword;
        }
        if (closedPort)
            connection.Port = connectiontest::ClosedPort();
        CConnectWaitDlg dialog;
        // Escape gives kIdCancel as well; a nonzero ErrorNumber() is what tells a failure from the
        // user's cancel.
        QCOMPARE(Collect(dialog, connection, kDatabase), int(kIdCancel));
        QCOMPARE(dialog.ErrorNumber(), error);
        QVERIFY(!dialog.ErrorText().isEmpty());
        QVERIFY(dialog.CollectedDatabases().empty());
    }

    void escapeEndsTheWaitAsCancelAfterTheWorker() {
        // Declared before the dialog and therefore destroyed after it, so the port stays open for
        // the whole run.
        connectiontest::CTestSocket listener;
        CConnectionBlock connection;
        connection.Host = "127.0.0.1";
        connection.Port = listener.ListenSilently();
        QVERIFY(connection.Port > 0);
        CScriptedUiServices ui;
        CConnectWaitDlg dialog;
        QList<int> dots;
        bool enterKeptIt = false;
        // Started just before the Escape key and read after DoModal returns, so it times only the
        // closing.
        QElapsedTimer clock;
        const int result = Collect(dialog, connection, {}, [&](CConnectWaitDlg* shown) {
            auto* timer = shown->findChild<QTimer*>();
            QCOMPARE(timer->interval(), 100);
            // Qt calls slots in the order they were connected, so this one reads the text after
            // any slot connected earlier has run.
            QObject::connect(timer, &QTimer::timeout, shown, [&dots, shown] {
                const QString text = shown->StatusText();
                // The prefix is 25 characters including its own full stop, so a text of 28 counts
                // as 3 dots. Ticks showing another status are left out.
                if (text.startsWith(u"Connecting to the server."_qs))
                    dots << int(text.size() - strlen("Connecting to the server."));
            });
            // Thirteen ticks of 100 ms take about 1.3 s and are just enough to see the count go
            // from 11 to 0 and start again.
            QTRY_VERIFY_WITH_TIMEOUT(dots.size() >= 13, 5000);
            SaveScreenshot(shown, u"connection-250-wait"_qs);
            QTest::keyClick(shown, Qt::Key_Return);
            // Lets pending events run, so that a close set off by Enter would show in isVisible().
            QTest::qWait(50);
            enterKeptIt = shown->isVisible();
            clock.start();
            QTest::keyClick(shown, Qt::Key_Escape);
        });
        QCOMPARE(result, int(kIdCancel));
        QCOMPARE(dialog.ErrorNumber(), 0u);
        QVERIFY(dialog.ErrorText().isEmpty());
        QVERIFY(enterKeptIt);
        // The connect in progress keeps the worker up to the session's connect time-out; the
        // dialog lets it go after the worker's stop bound (closing the listener at the end of
        // this test ends it).
        QVERIFY2(clock.elapsed() < kWorkerStopBound.count() + 5000,
                 qPrintable(QString::number(clock.elapsed())));
        // Further ticks may be recorded while Enter is tried, so only the first thirteen are
        // compared.
        QCOMPARE(dots.mid(0, 13), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}));
        QVERIFY(ui.messages.Calls().isEmpty());
    }

  private:
    // Used only to set up and clean up; the dialogs under test connect by themselves from a
    // CConnectionBlock.
    connectiontest::CServerScript server_;
};

BRISKLYN_UI_TEST(ConnectWaitDlgTest);
#include "ConnectWaitDlgTest.moc"
