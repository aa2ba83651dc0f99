// The server and database pages (212, 221, 222, 223): the saved connections offered and loaded
// only on the user's choice, Save Connection, the checks on leaving and what is stored, the
// change notices; against the test server: leaving Source Server or Source Database collects
// into the task's selection list, a closed port shows the connect error and keeps the page,
// the database lists show the server's databases.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datafiles/ConnectionsFile.h"
#include "model/SavedConnections.h"
#include "model/TaskCodes.h"
#include "support/ConnectionTestKit.h"
#include "support/OptionDialogTestKit.h"
#include "support/TempFolder.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "uikit/ErrorMsBox.h"
#include "uikit/ScriptedUiServices.h"
#include "wizard/connections/ConnectWaitDlg.h"
#include "wizard/connections/MysqlOptionTab.h"
#include "wizard/connections/OptionMysqlGeneralDlg.h"
#include "wizard/connections/SaveConnectionDlg.h"
#include "wizard/connections/SavedConnectionStore.h"
#include "wizard/servers/WizardDestinationDbPage.h"
#include "wizard/servers/WizardDestinationServerPage.h"
#include "wizard/servers/WizardSourceDbPage.h"
#include "wizard/servers/WizardSourceServerPage.h"

// The page constructors take a sheet, so the pages are registered through PageInTestSheet, which
// supplies one, instead of being built on their own.
BRISKLYN_UI_DIALOG("CWizardSourceServerPage",
                   wizardtest::PageInTestSheet<CWizardSourceServerPage>());
BRISKLYN_UI_DIALOG("CWizardDestinationServerPage",
                   wizardtest::PageInTestSheet<CWizardDestinationServerPage>());
BRISKLYN_UI_DIALOG("CWizardSourceDbPage", wizardtest::PageInTestSheet<CWizardSourceDbPage>());
BRISKLYN_UI_DIALOG("CWizardDestinationDbPage",
                   wizardtest::PageInTestSheet<CWizardDestinationDbPage>());

namespace {

using connectiontest::ErrorBoxText;
using connectiontest::ServerConnection;
using optiontest::MessageTexts;
using wizardtest::PageFixture;
using wizardtest::WhenModal;
using B = CWizardServerPageBase;
using G = COptionMysqlGeneralDlg;

// The name goes into the SQL statements without quotes, so it must stay a plain identifier. Both
// server tests use it, and a database of that name already on the test server is dropped.
constexpr char kDatabase[] = "t_ServerPagesTest";

using connectiontest::ValidConnection;

// The test's database on the test server, new, holding what `object` creates.
bool FreshDatabase(connectiontest::CServerScript& server, const std::string& object) {
    // The chain stops at the first step that fails. DROP IF EXISTS comes first because a run that
    // stopped early leaves its database behind, and CREATE DATABASE would then fail. No USE is
    // issued, so `object` must qualify its names, as in "t_ServerPagesTest.items".
    return server.Open() && server.Run(std::string("DROP DATABASE IF EXISTS ") + kDatabase) &&
           server.Run(std::string("CREATE DATABASE ") + kDatabase) && server.Run(object);
}

// Port 3307 differs from the 3306 a new task starts with, so a stored 3307 shows that the record
// was really loaded. The user name is filled because the pages refuse to be left without one.
CConnectionRecord Saved(const char* name, const char* host, int32_t id) {
    CConnectionRecord record;
    record.Name = name;
    record.Host = host;
    record.Port = 3307;
    record.Username = "backup";
    record.ID = id;
    return record;
}

// Fills the controls of the page's MySQL tab only; the task's connection changes when OnLeavePage
// accepts the page.
void TypeConnection(CWizardServerPageBase& page, const CConnectionBlock& c) {
    connectiontest::TypeConnection(page.Tab().MysqlPage(), c);
}

// Reads the edit control and not the task, so a test can tell what is displayed from what has been
// stored.
QString HostOnScreen(CWizardServerPageBase& page) {
    return optiontest::Edit(page.Tab().MysqlPage(), G::kIdHost)->text();
}

// The user picks a saved connection from combo 2127.
void ChooseSaved(CWizardServerPageBase& page, int index) {
    QComboBox* combo = page.ConnectionCombo();
    // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // signal is sent by hand. The index is set first, so that a slot reading the combo already
    // finds the new position.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Keeps the order of the list, so comparing the result also checks the order and not just the
// contents.
QStringList Items(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Opens the database list as the user does and closes it again.
void DropDown(QComboBox* combo) {
    // The list is read from the server while showPopup() runs, and a connect error box appears
    // inside this call too. A test that expects that box must therefore arm its WhenModal handler
    // beforehand.
    combo->showPopup();
    combo->hidePopup();
}

// The name must match exactly, letter case included. The result points into `list` and is valid
// only until that vector changes; nullptr means that no entry has the name.
const CDatabaseItem* FindDatabase(const std::vector<CDatabaseItem>& list, const std::string& name) {
    for (const CDatabaseItem& item : list) {
        if (item.Name == name)
            return &item;
    }
    return nullptr;
}

// One check of a page on leaving: what the user leaves on it, the warning, the control that
// gets the focus.
struct RefusalCase {
    const char* name;
    std::function<std::unique_ptr<CWizardServerPageBase>(wizardtest::TestSheet&)> make;
    // Runs after OnEnterPage, because entering fills the controls from the task and would
    // overwrite an earlier change.
    std::function<void(CWizardServerPageBase&)> change;
    QString message;
    int focus;  // on the page; 0: the connection tab's user name
};

// Gives the four page classes one signature, so that they fit the same table column; the page
// comes back as its base class and must be destroyed before the sheet it was built on.
template <class Page>
std::unique_ptr<CWizardServerPageBase> Make(wizardtest::TestSheet& sheet) {
    return std::make_unique<Page>(sheet);
}

}  // namespace

// Qt Test calls init and cleanup around each test slot, giving it a data folder of its own and an
// empty g_SavedConnections, the global list the pages fill their combo from. A typical test
// prepares the task or that list, enters the page, changes controls as a user would, leaves the
// page and then compares the task. The scripted UI services record the messages asked on the way.
// The order matters: entering copies the task to the controls, and leaving checks them and copies
// them back.
class ServerPagesTest : public QObject {
    Q_OBJECT

  private slots:
    // When this check fails, Qt Test runs none of the test slots.
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { wizardtest::ClearProgramState(); }
    void init() {
        // A new folder for each test keeps a connections.dat written by one test from being read
        // by the next. The list is cleared after the start, so that nothing the start may have put
        // there remains.
        data_ = std::make_unique<testsupport::TempFolder>();
        QVERIFY(wizardtest::StartWithDataFolder(data_->Path()));
        g_SavedConnections.Clear();
    }
    // Qt Test calls this after a failed test as well, so the global list does not leak into the
    // next one.
    void cleanup() {
        g_SavedConnections.Clear();
        data_.reset();
    }

    void savedConnectionsAreLoadedOnlyWhenTheUserChoosesOne() {
        CScriptedUiServices ui;
        // The IDs 4 and 9 are real ones, so the -1 expected in the task below shows that the ID of
        // the saved record is not carried over.
        g_SavedConnections.Assign(
            {Saved("Prod", "prod.example", 4), Saved("Test", "test.example", 9)});
        for (bool destination : {false, true}) {
            // True makes it the edit sheet, where leaving Source Server neither asks about
            // collecting nor contacts a server; the example hosts are never connected to.
            wizardtest::TestSheet sheet(true);
            std::unique_ptr<CWizardServerPageBase> page;
            if (destination) {
                page = std::make_unique<CWizardDestinationDbPage>(sheet);
            } else {
                page = std::make_unique<CWizardSourceServerPage>(sheet);
            }
            page->EnsureInitialized();
            page->resize(sheet.size());
            sheet.show();
            QVERIFY(page->OnEnterPage());
            QCOMPARE(Items(page->ConnectionCombo()), (QStringList{u"Prod"_qs, u"Test"_qs}));
            // A plain QComboBox selects the first item added to an empty list, so -1 is a real
            // check: with "Prod" selected, the user could take it for the connection in use.
            QCOMPARE(page->ConnectionCombo()->currentIndex(), -1);

            // A refill selects again, yet what was typed stays.
            optiontest::SetText(page->Tab().MysqlPage(), G::kIdHost, u"typed.example"_qs);
            QVERIFY(page->OnEnterPage());
            QCOMPARE(HostOnScreen(*page), u"typed.example"_qs);

            ChooseSaved(*page, 1);
            QCOMPARE(HostOnScreen(*page), u"test.example"_qs);
            // Without a chosen database the "existent" option would refuse the leave. The new
            // database option passes with the name the page proposes.
            if (destination)
                optiontest::Click(*page, CWizardDestinationDbPage::kIdNewDb);
            QVERIFY(page->OnLeavePage());
            // Refers into the task itself, so it must be read before the page is entered or left
            // again.
            const CConnectionBlock& stored =
                destination ? sheet.task.DestinationServer : sheet.task.SourceServer;
            QCOMPARE(stored.Host, std::string("test.example"));
            QCOMPARE(stored.Port, 3307);
            QCOMPARE(stored.ID, -1);
            // The destination's name is the connection chosen (the combo is bound to it); the
            // source takes the saved connection as a new one.
            QCOMPARE(stored.Name, destination ? std::string("Test") : std::string());

            // Revisiting keeps the position, even when the list changed under it; a list that
            // became too short selects nothing.
            g_SavedConnections.Assign({Saved("A", "a", 1), Saved("B", "b", 2), Saved("C", "c", 3)});
            QVERIFY(page->OnEnterPage());
            // Index 1 was "Test" and is now "B". The host stays test.example, since a refill
            // restores the position but does not load the record found there.
            QCOMPARE(page->ConnectionCombo()->currentText(), u"B"_qs);
            QCOMPARE(HostOnScreen(*page), u"test.example"_qs);
            // With one entry left, index 1 is out of range, so the selection falls back to -1.
            g_SavedConnections.Assign({Saved("A", "a", 1)});
            QVERIFY(page->OnEnterPage());
            QCOMPARE(page->ConnectionCombo()->currentIndex(), -1);
            // Puts the first list back for the second pass of the loop, which expects "Prod" and
            // "Test" again.
            g_SavedConnections.Assign(
                {Saved("Prod", "prod.example", 4), Saved("Test", "test.example", 9)});
        }
        QVERIFY(ui.messages.Calls().isEmpty());
    }

    // The Source Server page tells what the task does with the server: a script task reads no
    // databases from it.
    void sourceServerCaptionSaysWhatTheTaskDoesWithTheServer() {
        const std::pair<int, QString> cases[] = {
            {kTaskBackupToFiles, u"Choose the MySQL server the task reads the databases from."_qs},
            {kTaskRestoreFromServer,
             u"Choose the MySQL server the task reads the databases from."_qs},
            {kTaskExecuteScript, u"Choose the MySQL server the task runs the SQL script on."_qs},
        };
        for (const auto& [type, description] : cases) {
            wizardtest::TestSheet sheet(false);
            // The type must be set before the page is created and initialized, because the
            // description in the title depends on it.
            sheet.task.Type = type;
            CWizardSourceServerPage page(sheet);
            page.EnsureInitialized();
            QCOMPARE(page.windowTitle(), u"Source Server\n"_qs + description);
        }
    }

    void saveConnectionAppendsTheNameAndRefusesOneThatIsHeld() {
        CScriptedUiServices ui;
        g_SavedConnections.Assign({Saved("Prod", "prod.example", 4)});
        PageFixture<CWizardDestinationServerPage> f(true);
        f.Enter();
        CConnectionBlock typed;
        typed.Host = "new.example";
        typed.Port = 3310;
        typed.Password = "pw";  // the user name may stay empty for a saved connection
        TypeConnection(f.page, typed);

        QStringList refusals;
        // The handler is armed before the click on Save Connection, because that click returns
        // only once the dialog is closed. The handler runs inside the click, so the locals it
        // captures by reference are still alive.
        WhenModal<CSaveConnectionDlg>([&](CSaveConnectionDlg* d) {
            optiontest::SetText(*d, kIdConnectionName, u"Prod"_qs);
            optiontest::PressOk(*d);
            optiontest::SetText(*d, kIdConnectionName, u""_qs);
            optiontest::PressOk(*d);
            // Taken before the third OK: the two refused names must have given their messages
            // while the dialog stayed open.
            refusals = MessageTexts(ui);
            QVERIFY(d->isVisible());
            // Letter case counts: "prod" is another name.
            optiontest::SetText(*d, kIdConnectionName, u"prod"_qs);
            optiontest::PressOk(*d);
        });
        optiontest::Click(f.page, B::kIdSaveConnection);
        QCOMPARE(refusals, (QStringList{QString::fromUtf8(kConnectionNameExistsText),
                                        u"Please enter the Connection Name ."_qs}));
        QCOMPARE(Items(f.page.ConnectionCombo()), (QStringList{u"Prod"_qs, u"prod"_qs}));
        // The new connection is appended after "Prod" and becomes the current one, at index 1.
        QCOMPARE(f.page.ConnectionCombo()->currentIndex(), 1);
        SaveScreenshot(&f.sheet, u"page-destination-server"_qs);

        // In memory and in connections.dat at once, with an ID of its own; the task's
        // connection is untouched until the page is left.
        const auto memory = g_SavedConnections.Snapshot();
        QCOMPARE(memory.size(), size_t(2));
        QCOMPARE(memory[1].Name, std::string("prod"));
        QCOMPARE(memory[1].Host, std::string("new.example"));
        QCOMPARE(memory[1].Port, 3310);
        QVERIFY(memory[1].ID >= 0 && memory[1].ID != 4);
        // With the memory emptied, the two records found after loading can only come from
        // connections.dat. LoadConnections returns 0 on success.
        g_SavedConnections.Clear();
        QCOMPARE(LoadConnections(ConnectionsFilePath()), 0);
        // (A missing file is first written from memory, so both are there.)
        const auto file = g_SavedConnections.Snapshot();
        QCOMPARE(file.size(), size_t(2));
        QCOMPARE(file[1].Name, std::string("prod"));
        QCOMPARE(file[1].ID, memory[1].ID);
        // "localhost" is the host a new task starts with, so the typed new.example has not reached
        // the task.
        QCOMPARE(f.sheet.task.DestinationServer.Host, std::string("localhost"));
        g_SavedConnections.Assign(memory);
        // Entering again refills the combo and must keep the connection just saved selected.
        QVERIFY(f.page.OnEnterPage());
        QCOMPARE(f.page.ConnectionCombo()->currentIndex(), 1);
    }

    void pagesRefuseWhatCannotBeStored() {
        const auto noUser = [](CWizardServerPageBase& p) {
            optiontest::SetText(p.Tab().MysqlPage(), G::kIdUsername, u""_qs);
        };
        // Returns a function that holds only the pointer, so `text` must outlive the table; the
        // string literal passed here does.
        const auto sourceDb = [](const char* text) {
            return [text](CWizardServerPageBase& p) {
                p.DatabaseCombo()->setEditText(QString::fromLatin1(text));
            };
        };
        const QString userText = u"Please enter the Username."_qs;
        // The cases about databases leave the connection as the new task has it. Its user name is
        // filled, so the user check passes and the database check is the one that refuses.
        const RefusalCase cases[] = {
            {"source server without a user", Make<CWizardSourceServerPage>, noUser, userText, 0},
            {"destination server without a user", Make<CWizardDestinationServerPage>, noUser,
             userText, 0},
            {"source database without a user", Make<CWizardSourceDbPage>, noUser, userText, 0},
            {"destination database without a user", Make<CWizardDestinationDbPage>, noUser,
             userText, 0},
            {"source database blank", Make<CWizardSourceDbPage>, sourceDb("   "),
             QString::fromUtf8(kSourceDatabaseMissingText), B::kIdDatabase},
            {"existent database not chosen", Make<CWizardDestinationDbPage>,
             [](CWizardServerPageBase& p) {
                 optiontest::Click(p, CWizardDestinationDbPage::kIdExistentDb);
             },
             u"Please select the existent database."_qs, B::kIdDatabase},
            {"new database without a name", Make<CWizardDestinationDbPage>,
             [](CWizardServerPageBase& p) {
                 optiontest::Click(p, CWizardDestinationDbPage::kIdNewDb);
                 optiontest::SetText(p, CWizardDestinationDbPage::kIdNewDbName, u""_qs);
             },
             u"Please enter the new database."_qs, CWizardDestinationDbPage::kIdNewDbName},
        };
        for (const RefusalCase& c : cases) {
            // New services and a new sheet for each case, so that exactly one message is expected
            // and no earlier change to the task can hide a failure.
            CScriptedUiServices ui;
            wizardtest::TestSheet sheet;
            const CTaskRecord before = sheet.task;
            auto page = c.make(sheet);
            page->EnsureInitialized();
            page->resize(sheet.size());
            sheet.show();
            page->show();
            // QApplication::focusWidget() reports a widget only while a window of the program is
            // active, so the focus check further down depends on this wait.
            QVERIFY(QTest::qWaitForWindowActive(&sheet));
            QVERIFY(page->OnEnterPage());
            c.change(*page);
            QVERIFY2(!page->OnLeavePage(), c.name);
            QCOMPARE(MessageTexts(ui), QStringList{c.message});
            QWidget* focus =
                c.focus ? page->Control(c.focus) : page->Tab().MysqlPage().Control(G::kIdUsername);
            // The focus may sit on a child of the control, such as the line edit inside an
            // editable combo box, so an ancestor is accepted too.
            QVERIFY2(QApplication::focusWidget() == focus ||
                         (focus && focus->isAncestorOf(QApplication::focusWidget())),
                     c.name);
            // Nothing was asked of the server and nothing stored.
            QVERIFY(sheet.task.SourceServer == before.SourceServer);
            QVERIFY(sheet.task.DestinationServer == before.DestinationServer);
            QCOMPARE(sheet.task.BackupOptions.arrDatabase.size(), size_t(0));
        }
    }

    void databaseChoicesAreStoredAsTheUserLeftThem() {
        CScriptedUiServices ui;
        // Source database in the edit sheet: no collection, the name without its blanks.
        {
            PageFixture<CWizardSourceDbPage> f(true);
            // Set before Enter, which copies the name to the combo.
            f.sheet.task.SourceServer.DatabaseName = "old";
            f.Enter();
            QCOMPARE(f.page.DatabaseCombo()->currentText(), u"old"_qs);
            // Created after Enter, so that only the edit below is counted and not the signals sent
            // while the page fills its controls.
            QSignalSpy changed(&f.page, &CWizardPage::connectionChanged);
            f.page.DatabaseCombo()->setEditText(u"  shop \t"_qs);
            QVERIFY(changed.count() > 0);
            TypeConnection(f.page, ValidConnection());
            QVERIFY(f.page.OnLeavePage());
            // "  shop \t" loses its spaces and its tab on the way to the task, and
            // SourceDatabase() returns the same trimmed name.
            QCOMPARE(f.sheet.task.SourceServer.DatabaseName, std::string("shop"));
            QCOMPARE(f.sheet.task.SourceServer.Host, std::string("db.example"));
            QCOMPARE(f.page.SourceDatabase(), u"shop"_qs);
            QVERIFY(f.sheet.task.BackupOptions.arrDatabase.empty());
            SaveScreenshot(&f.sheet, u"page-source-db"_qs);
        }
        // Destination database: the existent one kept from the task, or a new name.
        {
            PageFixture<CWizardDestinationDbPage> f;
            f.sheet.task.DestCurDBName = "target";
            f.Enter();
            // The list holds just the name from the task: entering the page does not ask the
            // server, opening the list does.
            QCOMPARE(Items(f.page.DatabaseCombo()), QStringList{u"target"_qs});
            QVERIFY(optiontest::Checked(f.page, CWizardDestinationDbPage::kIdExistentDb));
            QVERIFY(!optiontest::Enabled(f.page, CWizardDestinationDbPage::kIdNewDbName));
            QCOMPARE(optiontest::Edit(f.page, CWizardDestinationDbPage::kIdNewDbName)->text(),
                     u"%DATABASE%_%DATE%_%TIME%"_qs);
            // The destination's changes ask for no refresh.
            QSignalSpy changed(&f.page, &CWizardPage::connectionChanged);
            optiontest::SetText(f.page.Tab().MysqlPage(), G::kIdHost, u"dest.example"_qs);
            QCOMPARE(changed.count(), 0);
            QVERIFY(f.page.OnLeavePage());
            QCOMPARE(f.sheet.task.ToDestinationNewDB, 0);
            QCOMPARE(f.sheet.task.DestCurDBName, std::string("target"));
            QCOMPARE(f.sheet.task.DestinationServer.Host, std::string("dest.example"));
            SaveScreenshot(&f.sheet, u"page-destination-db"_qs);

            // The two options enable one control each: choosing the new database disables the
            // combo, as the existent one disabled the name field.
            optiontest::Click(f.page, CWizardDestinationDbPage::kIdNewDb);
            QVERIFY(!optiontest::Enabled(f.page, B::kIdDatabase));
            optiontest::SetText(f.page, CWizardDestinationDbPage::kIdNewDbName, u"copy_%DATE%"_qs);
            QVERIFY(f.page.OnLeavePage());
            QCOMPARE(f.sheet.task.ToDestinationNewDB, 1);
            // The placeholder is stored as typed, not replaced by a date.
            QCOMPARE(f.sheet.task.DestNewDBName, std::string("copy_%DATE%"));
        }
        // The source server forwards the connection tab's changes.
        {
            PageFixture<CWizardSourceServerPage> f(true);
            f.Enter();
            QSignalSpy changed(&f.page, &CWizardPage::connectionChanged);
            optiontest::SetText(f.page.Tab().MysqlPage(), G::kIdHost, u"other.example"_qs);
            QVERIFY(changed.count() > 0);
        }
        QVERIFY(ui.messages.Calls().isEmpty());
    }

    void leavingSourceServerCollectsTheServersDatabases() {
        REQUIRE_TEST_SERVER();
        connectiontest::CServerScript server;
        QVERIFY(FreshDatabase(server, std::string("CREATE TABLE ") + kDatabase + ".items (v INT)"));

        // Which sheet and task, the answer to the question (0: none must be asked), whether
        // the selection list is filled.
        struct Case {
            const char* name;
            bool editSheet;
            int type;
            int answer;
            bool left;
            bool collected;
        };
        // Yes collects and leaves. No and Cancel both keep the page and the old list. A script
        // task and the edit sheet leave without a question, so an answer of 0 also means that no
        // message at all may appear.
        const Case cases[] = {
            {"backup, Yes", false, kTaskBackupToFiles, kIdYes, true, true},
            {"backup, No", false, kTaskBackupToFiles, kIdNo, false, false},
            {"copy, Cancel", false, kTaskBackupToServer, kIdCancel, false, false},
            {"script", false, kTaskExecuteScript, 0, true, false},
            {"edit sheet", true, kTaskBackupToFiles, 0, true, false},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            if (c.answer)
                ui.messages.Answer(c.answer);
            PageFixture<CWizardSourceServerPage> f(c.editSheet);
            f.sheet.task.Type = c.type;
            // The "stale" entry is a marker: a collection must replace the whole list and remove
            // it, while the other cases must leave it as the single entry.
            f.sheet.task.BackupOptions.arrDatabase.resize(1);
            f.sheet.task.BackupOptions.arrDatabase[0].Name = "stale";
            f.Enter();
            TypeConnection(f.page, ServerConnection());
            if (c.collected)
                SaveScreenshot(&f.sheet, u"page-source-server"_qs);
            QCOMPARE(f.page.OnLeavePage(), c.left);
            QCOMPARE(MessageTexts(ui), c.answer
                                           ? QStringList{QString::fromUtf8(kCollectServerQuestion)}
                                           : QStringList{});
            if (c.answer)
                QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbYesNoCancel | kMbIconQuestion));
            const auto& list = f.sheet.task.BackupOptions.arrDatabase;
            if (c.collected) {
                const CDatabaseItem* mine = FindDatabase(list, kDatabase);
                QVERIFY2(mine, c.name);
                QCOMPARE(mine->arrTableList.size(), size_t(1));
                QCOMPARE(mine->arrTableList[0].Name, std::string("items"));
                // MySQL lists information_schema among its databases, so it is collected too, but
                // it must start unselected.
                const CDatabaseItem* schema = FindDatabase(list, "information_schema");
                QVERIFY(schema && schema->SelectState == kSelectNone);
                QVERIFY(!FindDatabase(list, "stale"));
            } else {
                QCOMPARE(list.size(), size_t(1));
                QCOMPARE(list[0].Name, std::string("stale"));
            }
            // The connection reaches the task only when the page is left.
            QCOMPARE(f.sheet.task.SourceServer.Port == ServerConnection().Port, c.left);
        }
        // Reached only when all checks passed, since a failed one returns early; the next
        // FreshDatabase then removes what is left.
        QVERIFY(server.Run(std::string("DROP DATABASE ") + kDatabase));
    }

    void aClosedPortShowsTheConnectErrorAndKeepsThePage() {
        CConnectionBlock closed = ValidConnection();
        // The address is numeric because MySQL clients on Unix take "localhost" as the local
        // socket and ignore the port, so the closed port would not be tried.
        closed.Host = "127.0.0.1";
        closed.Port = connectiontest::ClosedPort();
        QVERIFY(closed.Port > 0);
        // Must be called just before the step that fails, because the box is modal and has to be
        // accepted for that step to return. If no box appears, `shown` stays empty and the text
        // check fails.
        const auto expectError = [](QString& shown) {
            WhenModal<CMyErrorMsBox>([&shown](CMyErrorMsBox* box) {
                shown = ErrorBoxText(box);
                box->accept();
            });
        };
        // Leaving Source Server in the wizard.
        {
            CScriptedUiServices ui;
            // Yes to the collect question, since the connection is tried only after it.
            ui.messages.Answer(kIdYes);
            PageFixture<CWizardSourceServerPage> f;
            f.sheet.task.Type = kTaskBackupToFiles;
            f.Enter();
            TypeConnection(f.page, closed);
            QString shown;
            expectError(shown);
            QVERIFY(!f.page.OnLeavePage());
            // MySQL client errors are numbered from 2000, for example 2003 for a refused TCP
            // connection, so the first digit is enough and the exact code may vary.
            QVERIFY2(shown.startsWith(u"Failed to connect to the MySQL server!\n\nError NO. 2"_qs),
                     qPrintable(shown));
            QVERIFY(f.sheet.task.BackupOptions.arrDatabase.empty());
            QCOMPARE(f.sheet.task.SourceServer.Port, 3306);
        }
        // Opening a database list: the error, the list empty, the typed name kept.
        {
            CScriptedUiServices ui;
            PageFixture<CWizardSourceDbPage> f;
            f.Enter();
            TypeConnection(f.page, closed);
            f.page.DatabaseCombo()->setEditText(u"typed"_qs);
            QString shown;
            expectError(shown);
            DropDown(f.page.DatabaseCombo());
            QVERIFY(shown.startsWith(u"Failed to connect to the MySQL server!"_qs));
            // The combo is editable, so its text can survive although the list has no entries.
            QCOMPARE(f.page.DatabaseCombo()->count(), 0);
            QCOMPARE(f.page.DatabaseCombo()->currentText(), u"typed"_qs);
            QVERIFY(ui.messages.Calls().isEmpty());  // no SHOW DATABASES hint after a failure
        }
    }

    void databaseListsShowTheServersDatabases() {
        REQUIRE_TEST_SERVER();
        connectiontest::CServerScript server;
        QVERIFY(FreshDatabase(server,
                              std::string("CREATE VIEW ") + kDatabase + ".one AS SELECT 1 AS v"));

        // Destination database: the server's databases, sorted, none chosen until the user
        // picks one.
        {
            CScriptedUiServices ui;
            PageFixture<CWizardDestinationDbPage> f;
            // Entering puts this name in the list; opening the list must replace it with what the
            // server reports, which is why "previous" may not be found afterwards.
            f.sheet.task.DestCurDBName = "previous";
            f.Enter();
            TypeConnection(f.page, ServerConnection());
            QComboBox* list = f.page.DatabaseCombo();
            DropDown(list);
            const QStringList items = Items(list);
            QVERIFY2(items.contains(QString::fromLatin1(kDatabase)), qPrintable(items.join(',')));
            QVERIFY(items.contains(u"mysql"_qs) && !items.contains(u"previous"_qs));
            QStringList sorted = items;
            // Compares without letter case, as the page must: a plain comparison would put all
            // uppercase names before the lowercase ones.
            std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
                return a.compare(b, Qt::CaseInsensitive) < 0;
            });
            QCOMPARE(items, sorted);
            QCOMPARE(list->currentIndex(), -1);
            // No activated() is needed here, because leaving reads the database from the combo
            // itself.
            list->setCurrentIndex(list->findText(QString::fromLatin1(kDatabase)));
            QVERIFY(f.page.OnLeavePage());
            QCOMPARE(f.sheet.task.DestCurDBName, std::string(kDatabase));
            QVERIFY(ui.messages.Calls().isEmpty());
        }
        // Source database: listed as it opens; leaving in the wizard collects that database's
        // objects alone.
        {
            CScriptedUiServices ui;
            ui.messages.Answer(kIdYes);
            PageFixture<CWizardSourceDbPage> f;
            f.sheet.task.Type = kTaskBackupToDatabase;
            f.Enter();
            TypeConnection(f.page, ServerConnection());
            DropDown(f.page.DatabaseCombo());
            QVERIFY(Items(f.page.DatabaseCombo()).contains(QString::fromLatin1(kDatabase)));
            // The blanks around the name check that it is trimmed before the collection as well as
            // in the task; otherwise no database would match.
            f.page.DatabaseCombo()->setEditText(QStringLiteral(" %1 ").arg(kDatabase));
            QVERIFY(f.page.OnLeavePage());
            QCOMPARE(MessageTexts(ui), QStringList{QString::fromUtf8(kCollectDatabaseQuestion)});
            const auto& collected = f.sheet.task.BackupOptions.arrDatabase;
            QCOMPARE(collected.size(), size_t(1));
            QCOMPARE(collected[0].Name, std::string(kDatabase));
            // The view made by FreshDatabase shows that the objects were read and not just the
            // database name.
            QCOMPARE(collected[0].arrViewList.size(), size_t(1));
            QCOMPARE(f.sheet.task.SourceServer.DatabaseName, std::string(kDatabase));
            QCOMPARE(f.sheet.task.SourceServer.Port, ServerConnection().Port);
        }
        QVERIFY(server.Run(std::string("DROP DATABASE ") + kDatabase));
    }

  private:
    // Made in init and released in cleanup, so the folder outlives the pages and sheets, which are
    // locals of the test slots.
    std::unique_ptr<testsupport::TempFolder> data_;
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it for
// its meta-object code to be compiled.
BRISKLYN_UI_TEST(ServerPagesTest);
#include "ServerPagesTest.moc"
