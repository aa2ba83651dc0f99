// The database and object selection pages: the task's selection list into the tree and back,
// the server node and the per-type controls, the Select All toggle, the refusals, the cadence
// and tablespace dialogs; against the test server: Refresh, a database entered by name, and a
// server that cannot be reached.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "engine/session/MySQLSession.h"
#include "model/TaskCodes.h"
#include "support/ConnectionTestKit.h"
#include "support/OptionDialogTestKit.h"
#include "support/RestoreFixtures.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "uikit/ControlIds.h"
#include "uikit/ErrorMsBox.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/TriStateTree.h"
#include "uikit/UiSettings.h"
#include "wizard/options/OptionBackupDlg.h"
#include "wizard/selection/BackupTablespacesDlg.h"
#include "wizard/selection/EnterDatabaseDlg.h"
#include "wizard/selection/SelectionTree.h"
#include "wizard/selection/WizardSelectDbsPage.h"
#include "wizard/selection/WizardSelectItemsPage.h"

namespace {

using Tree = CDatabaseTreeCtrl;
using DbsPage = CWizardSelectDbsPage;
using ItemsPage = CWizardSelectItemsPage;
using wizardtest::PageFixture;
using wizardtest::WhenModal;

// Database that MakeServerFixture creates and the server tests look up. It must contain lower-case
// letters, because enteredDatabases types it in upper case to prove that a name already listed in
// another case is found. Being constexpr, it can also be used inside lambdas that capture nothing.
constexpr char kDb[] = "t_SelectionPages";

// One object for a selection list, checked unless a state is given. Its type decides later which
// list of the database it lands in.
CDatabaseObjectItem Object(int32_t type, const char* name, int32_t state = kSelectAll) {
    CDatabaseObjectItem object;
    object.Type = type;
    object.Name = name;
    object.SelectState = state;
    return object;
}

// A database with the three options set to `flags` and the objects given.
CDatabaseItem Database(const char* name, int32_t state, int32_t flags,
                       std::vector<CDatabaseObjectItem> objects = {}) {
    // The state and the flags are taken as given and are not checked against each other, so a case
    // can describe a database whose stored state differs from what the tree would work out.
    CDatabaseItem item;
    item.Name = name;
    item.SelectState = state;
    item.BackupNewContents = flags;
    item.BackupStruct = flags;
    item.BackupRecords = flags;
    // Objects of different kinds may be passed together: each goes into the list that belongs to
    // its own type, and the order within a kind stays as written. The type must be one for which
    // ListOfKind has a list, since the result is used at once.
    for (CDatabaseObjectItem& object : objects)
        item.ListOfKind(object.Type)->push_back(object);
    return item;
}

// One line per node, indented by depth: "text image state".
QStringList Dump(const QTreeWidget* tree) {
    // The lines come out in depth-first order, so a whole tree can be compared with one list. For
    // example "    t2 2 1" is a node two levels down with text t2, image 2 and state 1. The states
    // seen in these tests are 1 for unchecked, 2 for partly checked, 3 for checked and 0 for a
    // node without a box.
    QStringList lines;
    // A std::function rather than a plain lambda, because the walk calls itself by name and so has
    // to capture its own variable by reference.
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* node,
                                                                int depth) {
        // The first arg call fills the indent and the text together; the later ones each replace
        // the lowest place marker still left. A node text that itself held something like %1 would
        // be hit by those later calls, so the texts in the fixtures must not contain one.
        lines << QStringLiteral("%1%2 %3 %4")
                     .arg(QString(depth * 2, u' '), node->text(0))
                     .arg(Tree::GetItemImage(node))
                     .arg(Tree::GetStateIndex(node));
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines;
}

// The node reached from the top level by the texts of `path`.
QTreeWidgetItem* Node(const QTreeWidget* tree, const QStringList& path) {
    // Walks down one level for each text, where a null node stands for the top level. A missing
    // text gives null, which the tests also use to prove that a node is gone; an empty path gives
    // null as well. The comparison is exact and case-sensitive, and the first of several equal
    // siblings wins.
    QTreeWidgetItem* node = nullptr;
    for (const QString& text : path) {
        QTreeWidgetItem* next = nullptr;
        const int count = node ? node->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* child = node ? node->child(i) : tree->topLevelItem(i);
            if (child->text(0) == text)
                next = child;
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

// A click on the node's check box, as the user makes it.
void ClickBox(CTriStateTreeCtrl* tree, QTreeWidgetItem* node) {
    // Scrolling has to come before the rectangle is read: it brings the node into view, opening
    // collapsed parents on the way, and moves the box to where the click must land.
    tree->scrollToItem(node);
    const QPoint point = tree->CheckBoxRect(node).center();
    // Item views receive their mouse events in the viewport, so the click goes there and not to
    // the tree widget itself.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, point);
}

// The id must belong to a button of that page or dialog, as the cast is not checked.
QString ButtonText(CTavoCustomDialog& page, int id) {
    return static_cast<QAbstractButton*>(page.Control(id))->text();
}

// Answers the next error box, keeping its text in *text.
void WhenErrorBox(QString* text) {
    // Must be called before the action that opens the box, because that action does not return
    // while the box is up. The string is written only when the box appears, so it has to live
    // until then.
    WhenModal<CMyErrorMsBox>([text](CMyErrorMsBox* box) {
        *text = connectiontest::ErrorBoxText(box);
        // Closes the box, so that the call that opened it can return to the test.
        box->accept();
    });
}

// The server node's text comes from the page's own constant and follows any change of it, while
// the text for new contents is spelled out here, so changing that wording makes the tree
// comparisons fail.
const QString kServerNode = QString::fromUtf8(kServerNewContentsText);
const QString kDbNewContents =
    QStringLiteral("Always back up all of updates of the current database");

}  // namespace

// Drives the two selection pages and their dialogs through the task record: a test fills the task
// of a fresh PageFixture, calls Enter so that the page builds its tree, acts on the controls, and
// reads the task again after OnLeavePage. Message boxes are answered by scripted services, and
// modal dialogs by handlers that have to be set up before the action that opens them. The tests
// share nothing but the server session and the database made on it, which is created by the first
// test that needs it and dropped at the end.
class SelectionPagesTest : public QObject {
    Q_OBJECT

  private slots:
    // When this check fails, Qt Test runs none of the test functions, so the later tests can rely
    // on the program's texts being loaded.
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() {
        // The session is known to be open only once the fixture has been made, so a run that never
        // got that far skips the drop. A failed drop is ignored here, because MakeServerFixture
        // removes any leftover before it creates the database.
        if (serverReady_) {
            std::string error;
            restorefixtures::Run(server_, {std::string("DROP DATABASE IF EXISTS `") + kDb + "`"},
                                 error);
        }
        wizardtest::ClearProgramState();
    }

    // Record -> tree -> record, as SelectDbs shows and stores it.
    void selectionListRoundTrip() {
        // A case loads `in` into the task, compares the tree, optionally clicks one node, leaves
        // the page and compares the stored block with `in` as changed by `expect`. So `expect`
        // lists only the differences, and an empty one means that the record must come back
        // unchanged.
        struct Case {
            const char* name;
            int type;
            CBackupObjectsBlock in;
            QStringList tree;
            QStringList uncheck;  // a node the user unchecks before leaving
            std::function<void(CBackupObjectsBlock&)> expect;  // applied to `in`
        };
        // Mixed states: with t2 unchecked, the Tables node and shop become partly checked (2)
        // while t1 and the options stay at 3. The archive database is unchecked throughout and
        // shows 1 on each node. Both must survive the round trip.
        CBackupObjectsBlock partly;
        partly.BackupNewDatabases = partly.DefaultBackupStruct = partly.DefaultBackupRecords = 1;
        partly.arrDatabase = {
            Database("shop", kSelectPartly, 1,
                     {Object(kObjectTable, "t1"), Object(kObjectTable, "t2", kSelectNone),
                      Object(kObjectView, "v1")}),
            Database("archive", kSelectNone, 0, {Object(kObjectTable, "old", kSelectNone)}),
        };
        // The server-wide records default is off while the structure default is on, so the server
        // node shows 2 although BackupNewDatabases comes in as 1. Leaving the page then stores 0,
        // since the node is no longer fully checked.
        CBackupObjectsBlock whole;
        whole.BackupNewDatabases = 1;
        whole.DefaultBackupStruct = 1;
        whole.DefaultBackupRecords = 0;
        whole.arrDatabase = {Database("shop", kSelectAll, 1,
                                      {Object(kObjectTable, "t1"), Object(kObjectEvent, "e1")})};
        // The opposite of the block above: BackupNewDatabases is 0 but both defaults are 1. The
        // server node takes its state from its children and shows 3, and leaving stores 1.
        CBackupObjectsBlock derived = whole;
        derived.BackupNewDatabases = 0;
        derived.DefaultBackupRecords = 1;
        // The restore tree has neither a server node nor a node for new contents. The server-wide
        // values must therefore pass through untouched, while the database's BackupNewContents
        // goes from 1 to 0.
        CBackupObjectsBlock restore = whole;
        // A restore does not show the backup type controls, so a set type is used here to prove
        // that leaving the page does not reset it.
        restore.BackupType = kBackupIncremental;
        const std::vector<Case> cases = {
            {"partly selected database, unchecked database",
             kTaskBackupToFiles,
             partly,
             {kServerNode + " 13 3", "  Table Structure 3 3", "  Table Records 7 3", "shop 0 2",
              "  " + kDbNewContents + " 13 3", "  Table Structure 3 3", "  Table Records 7 3",
              "  Tables 2 2", "    t1 2 3", "    t2 2 1", "  Views 8 3", "    v1 8 3",
              "archive 0 1", "  " + kDbNewContents + " 13 1", "  Table Structure 3 1",
              "  Table Records 7 1", "  Tables 2 1", "    old 2 1"},
             {},
             [](CBackupObjectsBlock&) {}},
            {"Table Records unchecked by the user",
             kTaskBackupToServer,
             derived,
             {kServerNode + " 13 3", "  Table Structure 3 3", "  Table Records 7 3", "shop 0 3",
              "  " + kDbNewContents + " 13 3", "  Table Structure 3 3", "  Table Records 7 3",
              "  Tables 2 3", "    t1 2 3", "  Events 11 3", "    e1 11 3"},
             {"shop", "Table Records"},
             [](CBackupObjectsBlock& b) {
                 b.BackupNewDatabases = 1;  // both option children checked
                 // Unchecking one option clears that flag alone and makes the database partly
                 // selected. The states of t1 and e1 and the other two flags are expected to stay
                 // as they were.
                 b.arrDatabase[0].BackupRecords = 0;
                 b.arrDatabase[0].SelectState = kSelectPartly;
             }},
            {"server node partly checked by its children",
             kTaskBackupToFiles,
             whole,
             {kServerNode + " 13 2", "  Table Structure 3 3", "  Table Records 7 1", "shop 0 3",
              "  " + kDbNewContents + " 13 3", "  Table Structure 3 3", "  Table Records 7 3",
              "  Tables 2 3", "    t1 2 3", "  Events 11 3", "    e1 11 3"},
             {},
             [](CBackupObjectsBlock& b) { b.BackupNewDatabases = 0; }},
            {"restore from a server: no server node, options and type kept",
             kTaskRestoreFromServer,
             restore,
             {"shop 0 3", "  Table Structure 3 3", "  Table Records 7 3", "  Tables 2 3",
              "    t1 2 3", "  Events 11 3", "    e1 11 3"},
             {},
             [](CBackupObjectsBlock& b) { b.arrDatabase[0].BackupNewContents = 0; }},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            PageFixture<DbsPage> f;
            // The type and the options have to be in the task before Enter, which builds the tree
            // from them.
            f.sheet.task.Type = c.type;
            f.sheet.task.BackupOptions = c.in;
            f.Enter();
            QCOMPARE(Dump(f.page.Tree()), c.tree);
            if (!c.uncheck.isEmpty()) {
                QTreeWidgetItem* node = Node(f.page.Tree(), c.uncheck);
                QVERIFY2(node, c.name);
                ClickBox(f.page.Tree(), node);
            }
            QVERIFY2(f.page.OnLeavePage(), c.name);
            // The whole block is compared and not just the edited fields, so a page that altered
            // anything else, such as the backup type, would fail here too.
            CBackupObjectsBlock expected = c.in;
            c.expect(expected);
            QVERIFY2(f.sheet.task.BackupOptions == expected, c.name);
            QVERIFY(ui.messages.Calls().isEmpty());
        }
    }

    // SelectItems shows the first database only, stores the server-wide options as 0 and leaves
    // the backup type alone.
    void selectItemsShowsTheOneDatabase() {
        // Both kinds of task that work on one database run through the same steps; they differ
        // only in the node for new contents, which the backup has and the restore lacks.
        for (int type : {int(kTaskBackupToDatabase), int(kTaskRestoreFromDatabase)}) {
            CScriptedUiServices ui;
            PageFixture<ItemsPage> f;
            CBackupObjectsBlock& in = f.sheet.task.BackupOptions;
            f.sheet.task.Type = type;
            // The server-wide options start at 1, so that the zeros expected at the end prove that
            // the page wrote them and did not merely find them.
            in.BackupNewDatabases = in.DefaultBackupStruct = in.DefaultBackupRecords = 1;
            in.BackupType = kBackupDifferential;
            // The second database is there to be ignored: it must not show in the tree, and it
            // must be gone from the list after leaving, which then holds one entry.
            in.arrDatabase = {
                Database("shop", kSelectAll, 1,
                         {Object(kObjectTable, "t1"), Object(kObjectProcedure, "p1")}),
                Database("other", kSelectAll, 1),
            };
            f.Enter();
            QStringList tree = {
                "shop 0 3",   "  Table Structure 3 3", "  Table Records 7 3", "  Tables 2 3",
                "    t1 2 3", "  Procedures 1 3",      "    p1 1 3"};
            // Index 1 is the place right below the database, ahead of its other options.
            if (type == kTaskBackupToDatabase)
                tree.insert(1, "  " + kDbNewContents + " 13 3");
            QCOMPARE(Dump(f.page.Tree()), tree);
            QVERIFY(f.page.Tree()->topLevelItem(0)->isExpanded());
            // With everything checked, inverting unchecks everything, which brings the database
            // node from 3 to 1.
            f.page.SendCommand(ItemsPage::kIdInvert);
            QCOMPARE(Tree::GetStateIndex(f.page.Tree()->topLevelItem(0)), 1);
            // Checks everything again after the inversion; otherwise the backup case could not
            // store the 1 expected for BackupNewContents.
            f.page.SendCommand(CDatabaseSelectionPage::kIdSelectAll);
            QVERIFY(f.page.OnLeavePage());
            const CBackupObjectsBlock& out = f.sheet.task.BackupOptions;
            QCOMPARE(out.arrDatabase.size(), size_t(1));
            // The flag came in as 1 for both types. The restore tree has no node for it, so the
            // restore stores 0.
            QCOMPARE(out.arrDatabase[0].BackupNewContents, type == kTaskBackupToDatabase ? 1 : 0);
            QCOMPARE(out.BackupNewDatabases + out.DefaultBackupStruct + out.DefaultBackupRecords,
                     0);
            QCOMPARE(out.BackupType, int32_t(kBackupDifferential));
            SaveScreenshot(f.sheet.window(),
                           QStringLiteral("page-224-%1-filled")
                               .arg(type == kTaskBackupToDatabase ? QStringLiteral("backup")
                                                                  : QStringLiteral("restore")));
        }
    }

    // The backup-type controls by task type, what leaving stores of them, and the help link.
    void backupTypeControlsFollowTheTaskType() {
        // The middle fields describe the controls right after Enter. The stored type is checked
        // after the optional click and after leaving.
        struct Case {
            int type;
            int32_t backupType;
            bool radiosShown;
            bool differentialEnabled;
            bool settingsEnabled;
            QString tablespaceButton;
            int click;  // a radio to click before leaving, or 0
            int32_t stored;
        };
        const QString backUp = QStringLiteral("Back up Tablespaces...");
        const QString restore = QStringLiteral("Restore Tablespaces...");
        // Between them the rows show that the differential choice is disabled for a backup to a
        // server, that the settings are disabled for a full backup, and that a restore hides the
        // controls but keeps the incremental type it was given.
        const std::vector<Case> cases = {
            {kTaskBackupToFiles, kBackupFull, true, true, false, backUp, DbsPage::kIdDifferential,
             kBackupDifferential},
            {kTaskBackupToFiles, kBackupIncremental, true, true, true, backUp, 0,
             kBackupIncremental},
            {kTaskBackupToServer, kBackupIncremental, true, false, true, backUp,
             DbsPage::kIdFullBackup, kBackupFull},
            {kTaskRestoreFromServer, kBackupIncremental, false, true, true, restore, 0,
             kBackupIncremental},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            PageFixture<DbsPage> f;
            f.sheet.task.Type = c.type;
            f.sheet.task.BackupOptions.BackupType = c.backupType;
            // One selected database is needed for two reasons: an empty list makes the wizard open
            // the dialog for a database name during Enter, and OnLeavePage refuses to leave
            // without a selection.
            f.sheet.task.BackupOptions.arrDatabase = {Database("shop", kSelectAll, 1)};
            f.Enter();
            DbsPage& p = f.page;
            // These five controls are shown or hidden together. isVisible is true only when all
            // parents are shown as well, so this can be checked only after Enter.
            for (int id :
                 {DbsPage::kIdFullBackup, DbsPage::kIdIncremental, DbsPage::kIdDifferential,
                  DbsPage::kIdBackupSettings, DbsPage::kIdEnableLogs})
                QCOMPARE(p.Control(id)->isVisible(), c.radiosShown);
            // The index in the radio group is compared directly with the backup type, so the type
            // codes must keep the same order as the radio buttons. This holds even in the restore
            // case, where the buttons are hidden.
            QCOMPARE(p.GetRadioGroupIndex(DbsPage::kIdFullBackup), c.backupType);
            QCOMPARE(p.Control(DbsPage::kIdDifferential)->isEnabled(), c.differentialEnabled);
            QCOMPARE(p.Control(DbsPage::kIdBackupSettings)->isEnabled(), c.settingsEnabled);
            QCOMPARE(p.Control(DbsPage::kIdEnableLogs)->isEnabled(), c.settingsEnabled);
            QCOMPARE(ButtonText(p, DbsPage::kIdTablespaces), c.tablespaceButton);
            if (c.click) {
                optiontest::Click(p, c.click);
                // After a click the settings button has to follow the new choice at once: on for
                // incremental and differential, off for full. In the third row, for example, it
                // goes from enabled to disabled.
                const bool binlog = c.click != DbsPage::kIdFullBackup;
                QCOMPARE(p.Control(DbsPage::kIdBackupSettings)->isEnabled(), binlog);
            }
            QVERIFY(p.OnLeavePage());
            QCOMPARE(f.sheet.task.BackupOptions.BackupType, c.stored);
        }

        CScriptedUiServices ui;
        PageFixture<DbsPage> f;
        // An incremental type, because the link for the logs is disabled for a full backup and a
        // click on it would then do nothing.
        f.sheet.task.BackupOptions.BackupType = kBackupIncremental;
        f.sheet.task.BackupOptions.arrDatabase = {Database("shop", kSelectAll, 1)};
        f.Enter();
        optiontest::Click(f.page, DbsPage::kIdEnableLogs);
        // The scripted desktop records the address instead of opening a browser. The count is
        // checked first, as a failed QCOMPARE ends the test before the entry is read.
        QCOMPARE(ui.desktop.Calls().size(), 1);
        QCOMPARE(
            ui.desktop.Calls()[0].target,
            WebHostSetting() + QStringLiteral("/mysql/backup/help/product/enable-binary-logs.php"));
    }

    // Settings... edits the cadence of the type that is checked on the page.
    void settingsEditTheCadenceOfTheCheckedType() {
        // Runs once for each type that has a cadence, with a new page each time, so that the
        // values of the other type are still the initial ones.
        for (int radio : {int(DbsPage::kIdIncremental), int(DbsPage::kIdDifferential)}) {
            CScriptedUiServices ui;
            PageFixture<DbsPage> f;
            f.sheet.task.BackupOptions.arrDatabase = {Database("shop", kSelectAll, 1)};
            f.Enter();
            optiontest::Click(f.page, radio);
            // Set up before the click on Settings, because the dialog blocks that click until it
            // is closed.
            optiontest::WhenModalOpens<COptionBackupDlg>([](COptionBackupDlg& d) {
                optiontest::Click(d, COptionBackupDlg::kIdEvery);
                optiontest::SetText(d, COptionBackupDlg::kIdCount, QStringLiteral("3"));
                optiontest::PressOk(d);
            });
            optiontest::Click(f.page, DbsPage::kIdBackupSettings);
            // Read without leaving the page: the dialog's OK is expected to write the cadence
            // straight into the task.
            const CBackupObjectsBlock& b = f.sheet.task.BackupOptions;
            const bool differential = radio == DbsPage::kIdDifferential;
            // The edited type gets 0 and 3, and the other keeps 1 and 7. With the differential
            // button checked, for example, the differential pair becomes 0 and 3 while the
            // incremental pair stays at 1 and 7, so a dialog bound to the wrong pair fails on
            // both.
            QCOMPARE(b.OnlyFirstFullBackupByDifferential, differential ? 0 : 1);
            QCOMPARE(b.FullBackupTimesByDifferential, differential ? 3 : 7);
            QCOMPARE(b.OnlyFirstFullBackupByIncremental, differential ? 1 : 0);
            QCOMPARE(b.FullBackupTimesByIncremental, differential ? 7 : 3);
        }
    }

    // The tablespace choice in both wordings; Cancel changes nothing.
    void tablespacesInBothWordings() {
        // The wording depends on the task type alone; the choices and the values they store are
        // the same for backup and restore.
        struct Case {
            int type;
            QString caption;
            QStringList texts;
            QString shot;
        };
        const std::vector<Case> cases = {
            {kTaskBackupToFiles,
             QStringLiteral("Back up Tablespaces"),
             {QStringLiteral("Don't back up any Tablespaces"),
              QStringLiteral("Back up ALL of Tablespaces"),
              QStringLiteral("Back up Tablespaces for selected databases and tables")},
             QStringLiteral("dialog-229-backup")},
            {kTaskRestoreFromServer,
             QStringLiteral("Restore Tablespaces"),
             {QStringLiteral("Don't restore any Tablespaces"),
              QStringLiteral("Restore ALL of Tablespaces"),
              QStringLiteral("Restore Tablespaces for selected databases and tables")},
             QStringLiteral("dialog-229-restore")},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            PageFixture<DbsPage> f;
            f.sheet.task.Type = c.type;
            // Value 1 makes the dialog open with the choice for all tablespaces checked, so
            // choosing the one for selected databases, stored as 2, is a visible change.
            f.sheet.task.BackupOptions.BackupTablespaces = 1;
            f.sheet.task.BackupOptions.arrDatabase = {Database("shop", kSelectAll, 1)};
            f.Enter();
            // Cancel has to come first. It must leave the value at 1, so the second pass opens
            // with the same choice checked again; after an OK the value would be 2 and the check
            // of the initial choice would fail.
            for (bool ok : {false, true}) {
                WhenModal<CBackupTablespacesDlg>([&](CBackupTablespacesDlg* d) {
                    QCOMPARE(d->windowTitle(), c.caption);
                    QStringList texts;
                    for (int id : {CBackupTablespacesDlg::kIdNone, CBackupTablespacesDlg::kIdAll,
                                   CBackupTablespacesDlg::kIdSelected})
                        texts << ButtonText(*d, id);
                    QCOMPARE(texts, c.texts);
                    QVERIFY(optiontest::Checked(*d, CBackupTablespacesDlg::kIdAll));
                    optiontest::Click(*d, CBackupTablespacesDlg::kIdSelected);
                    SaveScreenshot(d, c.shot);
                    optiontest::Click(*d, ok ? CTavoCustomDialog::kIdOkButton
                                             : CTavoCustomDialog::kIdCancelButton);
                });
                optiontest::Click(f.page, DbsPage::kIdTablespaces);
                // Checked as soon as the dialog has closed: 1 after Cancel although another choice
                // had been clicked, 2 after OK.
                QCOMPARE(f.sheet.task.BackupOptions.BackupTablespaces, ok ? 2 : 1);
            }
        }
    }

    // The Select All button checks or unchecks everything; its label follows the top-level
    // states after each click in the tree.
    void selectAllToggleFollowsTheTree() {
        CScriptedUiServices ui;
        PageFixture<DbsPage> f;
        CBackupObjectsBlock& b = f.sheet.task.BackupOptions;
        // Everything starts checked, including the server node through its two defaults, so the
        // button begins as Deselect All.
        b.BackupNewDatabases = b.DefaultBackupStruct = b.DefaultBackupRecords = 1;
        b.arrDatabase = {Database("a", kSelectAll, 1, {Object(kObjectTable, "t")}),
                         Database("b", kSelectAll, 1)};
        f.Enter();
        DbsPage& p = f.page;
        Tree* tree = p.Tree();
        const QString select = QStringLiteral("Select All");
        const QString deselect = QStringLiteral("Deselect All");
        QCOMPARE(ButtonText(p, CDatabaseSelectionPage::kIdSelectAll), deselect);
        SaveScreenshot(f.sheet.window(), QStringLiteral("page-215-backup-filled"));

        p.SendCommand(CDatabaseSelectionPage::kIdSelectAll);
        QCOMPARE(ButtonText(p, CDatabaseSelectionPage::kIdSelectAll), select);
        // The top nodes and then a table two levels down are checked, to show that the button
        // reaches the whole tree and not only the first level.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            QCOMPARE(Tree::GetStateIndex(tree->topLevelItem(i)), 1);
        QCOMPARE(Tree::GetStateIndex(Node(tree, {"a", "Tables", "t"})), 1);

        // Clicked one by one: the label turns when the last top node is checked, and back.
        const QStringList tops = {kServerNode, "a", "b"};
        // The label is read before each click: it must still say Select All with none, one and two
        // of the three top nodes checked, and turn only after the third.
        for (const QString& top : tops) {
            QCOMPARE(ButtonText(p, CDatabaseSelectionPage::kIdSelectAll), select);
            ClickBox(tree, Node(tree, {top}));
        }
        QCOMPARE(ButtonText(p, CDatabaseSelectionPage::kIdSelectAll), deselect);
        // Unchecking one table makes its database partly checked, and a partly checked top node
        // already counts as not selected for the label.
        ClickBox(tree, Node(tree, {"a", "Tables", "t"}));
        QCOMPARE(Tree::GetStateIndex(Node(tree, {"a"})), 2);
        QCOMPARE(ButtonText(p, CDatabaseSelectionPage::kIdSelectAll), select);
        // From a mixed state the button checks what is missing and does not clear the rest, in
        // line with the label it shows at that moment.
        p.SendCommand(CDatabaseSelectionPage::kIdSelectAll);
        QCOMPARE(Tree::GetStateIndex(Node(tree, {"a", "Tables", "t"})), 3);
        QCOMPARE(ButtonText(p, CDatabaseSelectionPage::kIdSelectAll), deselect);
    }

    // Leaving with nothing to store: refused in the wizard and on save; a page switch in the
    // edit sheet leaves the task without a list.
    void leavingWithoutASelection() {
        // The placeholder field chooses between an empty list and a list with one unchecked
        // database. The last field is the result expected from OnLeavePage.
        struct Case {
            const char* name;
            bool editSheet;
            int validateForSave;
            bool placeholder;
            bool left;
        };
        const std::vector<Case> cases = {
            {"wizard, placeholder", false, 0, true, false},
            {"edit sheet, switching pages", true, 0, true, true},
            {"edit sheet, saving", true, 1, true, false},
            {"wizard, everything unchecked", false, 0, false, false},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            PageFixture<DbsPage> f(c.editSheet);
            // A restore has no server node, so the tree holds only the databases or the
            // placeholder and nothing else could count as a selection.
            f.sheet.task.Type = kTaskRestoreFromServer;
            // With an empty list the wizard asks for a database during Enter, so a handler that
            // closes the dialog unanswered must be ready by then. The edit sheet does not ask, and
            // no handler is set up for it.
            if (!c.placeholder)
                f.sheet.task.BackupOptions.arrDatabase = {Database("a", kSelectNone, 0)};
            else if (!c.editSheet)
                WhenModal<CEnterDatabaseDlg>([](CEnterDatabaseDlg* d) { d->close(); });
            f.Enter();
            if (c.placeholder) {
                // The placeholder is the only node, with image 72 and state 0, which means that it
                // has no check box.
                QCOMPARE(Dump(f.page.Tree()),
                         QStringList{QString::fromUtf8(kSelectDbsPlaceholderText) + " 72 0"});
                if (!c.editSheet)
                    SaveScreenshot(f.sheet.window(),
                                   QStringLiteral("page-215-restore-placeholder"));
                // The placeholder has no box to check.
                f.page.SendCommand(CDatabaseSelectionPage::kIdSelectAll);
                QCOMPARE(Tree::GetStateIndex(f.page.Tree()->topLevelItem(0)), 0);
                // Put into the task behind the page's back after the tree was built. When the page
                // may be left, it has to clear this entry, because the tree shows no database.
                f.sheet.task.BackupOptions.arrDatabase = {Database("stale", kSelectAll, 1)};
            }
            // Entering the wizard with an empty list already shows a hint, so only the messages
            // added from here on are counted.
            const int before = ui.messages.Calls().size();
            f.page.m_ValidateForSave = c.validateForSave;
            QVERIFY2(f.page.OnLeavePage() == c.left, c.name);
            // The list must be empty only when the page was left; for a refused leave its content
            // is not checked.
            QVERIFY2(f.sheet.task.BackupOptions.arrDatabase.empty() || !c.left, c.name);
            if (c.left) {
                QCOMPARE(ui.messages.Calls().size(), before);
            } else {
                QCOMPARE(ui.messages.Calls().size(), before + 1);
                QCOMPARE(ui.messages.Calls().back().text, QString::fromUtf8(kSelectOneItemText));
                // A refusal moves the focus to the tree, so the user can make the selection right
                // away.
                QCOMPARE(f.page.focusWidget(), f.page.Tree());
            }
        }
    }

    // The same dialog object goes through both attempts: OK without a name is refused and puts the
    // focus on the name field, and after a name has been typed the dialog accepts it and keeps it
    // in m_DatabaseName.
    void enterDialogNeedsAName() {
        CScriptedUiServices ui;
        CEnterDatabaseDlg dialog;
        optiontest::VerifyOkOutcome<CEnterDatabaseDlg>(
            dialog, ui, [](CEnterDatabaseDlg&) {},
            QStringLiteral("Please enter the Database name."), CEnterDatabaseDlg::kIdName);
        SaveScreenshot(&dialog, QStringLiteral("dialog-207"));
        CScriptedUiServices again;
        optiontest::VerifyOkOutcome<CEnterDatabaseDlg>(
            dialog, again,
            [](CEnterDatabaseDlg& d) {
                optiontest::SetText(d, CEnterDatabaseDlg::kIdName, QStringLiteral("shop"));
            },
            QString(), 0);
        QCOMPARE(dialog.m_DatabaseName, std::string("shop"));
    }

    // --- Against the test server ------------------------------------------------------------

    void refreshListsTheServersDatabases() {
        REQUIRE_TEST_SERVER();
        MakeServerFixture();
        // A failed QVERIFY inside the helper returns only from the helper, so the caller has to
        // ask whether the test has failed before it goes on without a database.
        if (QTest::currentTestFailed())
            return;
        CScriptedUiServices ui;
        PageFixture<DbsPage> f;
        f.sheet.task.SourceServer = restorefixtures::Server("BRISKLYN_TEST");
        // A name that the server does not have, so its presence or absence in the tree tells
        // whether the list was really replaced. It also keeps the wizard from asking for a
        // database during Enter.
        f.sheet.task.BackupOptions.arrDatabase = {Database("stale", kSelectAll, 1)};
        f.Enter();
        // Connected after Enter, so only signals caused by the refresh are counted.
        QSignalSpy hidden(&f.page, &CWizardPage::hideChangeNotice);
        // The first answer declines: the old list must stay and the change notice must not be
        // hidden.
        ui.messages.Answer(kIdNo);
        f.page.SendCommand(CDatabaseSelectionPage::kIdRefresh);
        QVERIFY(Node(f.page.Tree(), {"stale"}));
        QCOMPARE(hidden.count(), 0);

        ui.messages.Answer(kIdYes);
        f.page.SendCommand(CDatabaseSelectionPage::kIdRefresh);
        QCOMPARE(ui.messages.Calls().back().text, QString::fromUtf8(kRefreshListQuestion));
        QCOMPARE(ui.messages.Calls().back().style, unsigned(kMbYesNoCancel | kMbIconQuestion));
        QCOMPARE(hidden.count(), 1);
        Tree* tree = f.page.Tree();
        QVERIFY(!Node(tree, {"stale"}));
        // These are the objects that MakeServerFixture created, each under the node of its kind.
        QVERIFY(Node(tree, {kDb, "Tables", "a"}) && Node(tree, {kDb, "Tables", "b"}));
        QVERIFY(Node(tree, {kDb, "Views", "v"}) && Node(tree, {kDb, "Procedures", "p"}));
        QCOMPARE(Tree::GetStateIndex(Node(tree, {kDb})), 2);  // its new-contents option is off
        // Not each server has all of these schemas, so a missing one is skipped here, but those
        // present must be unchecked after a refresh. The line after the loop makes sure that at
        // least information_schema was really there to be tested.
        for (const char* schema : {"information_schema", "performance_schema", "sys"}) {
            if (QTreeWidgetItem* node = Node(tree, {schema}))
                QCOMPARE(Tree::GetStateIndex(node), 1);
        }
        QVERIFY(Node(tree, {"information_schema"}));
        QVERIFY(f.page.OnLeavePage());
        const auto& stored = f.sheet.task.BackupOptions.arrDatabase;
        // An unchecked database is still stored, with its state and options off, so it has to be
        // found in the list and not missing from it.
        const auto schema = std::find_if(stored.begin(), stored.end(), [](const CDatabaseItem& i) {
            return i.Name == "information_schema";
        });
        QVERIFY(schema != stored.end() && schema->SelectState == kSelectNone &&
                schema->BackupStruct == 0);
        // No message may have come up beyond those answered above.
        QCOMPARE(ui.messages.Unexpected(), 0);
    }

    // In the wizard an empty list asks for a database at once; a name already listed in
    // another case is refused and selects the listed node; a name the server lacks is refused
    // with the server's error.
    void enteredDatabases() {
        REQUIRE_TEST_SERVER();
        MakeServerFixture();
        if (QTest::currentTestFailed())
            return;
        CScriptedUiServices ui;
        PageFixture<DbsPage> f;
        f.sheet.task.SourceServer = restorefixtures::Server("BRISKLYN_TEST");
        // Set when the dialog really opens; without it, a page that never asked would not be
        // noticed at this point.
        bool asked = false;
        // The list is left empty in this test, so Enter itself opens the dialog and the handler
        // must be in place before it.
        WhenModal<CEnterDatabaseDlg>(
            [](CEnterDatabaseDlg* d) {
                optiontest::SetText(*d, CEnterDatabaseDlg::kIdName, QString::fromUtf8(kDb));
                SaveScreenshot(d, QStringLiteral("dialog-207-typed"));
                optiontest::PressOk(*d);
            },
            &asked);
        f.Enter();
        QVERIFY(asked);
        QCOMPARE(ui.messages.Calls().size(), 1);
        QCOMPARE(ui.messages.Calls()[0].text, QString::fromUtf8(kEmptyDatabaseListHint));
        QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconInformation));
        Tree* tree = f.page.Tree();
        // The entered database arrives with its objects, read from the server, and becomes the
        // current node.
        QCOMPARE(tree->topLevelItemCount(), 2);  // the server node and the database
        QVERIFY(Node(tree, {kDb, "Tables", "b"}) && Node(tree, {kDb, "Views", "v"}));
        QCOMPARE(tree->currentItem(), Node(tree, {kDb}));
        // The page remembers names that were typed in, so that a later refresh can bring them
        // back.
        QCOMPARE(f.page.m_EnteredNames, std::vector<std::string>{kDb});
        SaveScreenshot(f.sheet.window(), QStringLiteral("page-215-entered"));

        // Moves the current node away from the database first; otherwise the check below could not
        // tell whether the refusal selected it.
        tree->setCurrentItem(Node(tree, {kServerNode}));
        WhenModal<CEnterDatabaseDlg>([](CEnterDatabaseDlg* d) {
            optiontest::SetText(*d, CEnterDatabaseDlg::kIdName, QString::fromUtf8(kDb).toUpper());
            optiontest::PressOk(*d);
        });
        optiontest::Click(f.page, DbsPage::kIdEnterDatabase);
        QCOMPARE(ui.messages.Calls().back().text, QString::fromUtf8(kDatabaseAlreadyListedText));
        QCOMPARE(tree->currentItem(), Node(tree, {kDb}));
        QCOMPARE(tree->topLevelItemCount(), 2);

        // Two modal windows follow each other here: the dialog for the name, and then, after its
        // OK, the error box. Both handlers must be ready before the one click that leads to both.
        QString error;
        WhenErrorBox(&error);
        WhenModal<CEnterDatabaseDlg>([](CEnterDatabaseDlg* d) {
            optiontest::SetText(*d, CEnterDatabaseDlg::kIdName, QStringLiteral("t_no_such_db"));
            optiontest::PressOk(*d);
        });
        optiontest::Click(f.page, DbsPage::kIdEnterDatabase);
        // Only the beginning is compared, because the rest of the text comes from the server. 1049
        // is MySQL's error for an unknown database.
        QVERIFY2(error.startsWith(QStringLiteral(
                     "Failed to retrieve the database information!\n\nError NO. 1049\n")),
                 qPrintable(error));
        // The rejected name must leave no trace: no new node in the tree, and no entry among the
        // remembered names that a refresh would look up again.
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(f.page.m_EnteredNames, std::vector<std::string>{kDb});
        QCOMPARE(ui.messages.Unexpected(), 0);
    }

    // A refresh brings an entered database back when the server does not list it (backup: the
    // three options on, no objects; restore: with its objects); an entered name the server no
    // longer has is dropped.
    void enteredDatabaseSurvivesARefresh() {
        REQUIRE_TEST_SERVER();
        MakeServerFixture();
        if (QTest::currentTestFailed())
            return;
        // The second name exists while it is being entered and is dropped before the refresh.
        const std::string gone = std::string(kDb) + "_gone";
        for (int type : {int(kTaskBackupToFiles), int(kTaskRestoreFromServer)}) {
            std::string sqlError;
            // Needed in each pass, because the pass before dropped this database.
            QVERIFY(restorefixtures::Run(server_, {"CREATE DATABASE IF NOT EXISTS `" + gone + "`"},
                                         sqlError));
            CScriptedUiServices ui;
            PageFixture<DbsPage> f;
            f.sheet.task.Type = type;
            f.sheet.task.SourceServer = restorefixtures::Server("BRISKLYN_TEST");
            // A list that is not empty, so that Enter does not ask for a name and both names are
            // entered with the button below.
            f.sheet.task.BackupOptions.arrDatabase = {Database("stale", kSelectAll, 1)};
            f.Enter();
            for (const std::string& name : {std::string(kDb), gone}) {
                WhenModal<CEnterDatabaseDlg>([name](CEnterDatabaseDlg* d) {
                    optiontest::SetText(*d, CEnterDatabaseDlg::kIdName,
                                        QString::fromStdString(name));
                    optiontest::PressOk(*d);
                });
                optiontest::Click(f.page, DbsPage::kIdEnterDatabase);
            }
            // Both names are remembered in the order in which they were entered, before one of the
            // databases disappears.
            QCOMPARE(f.page.m_EnteredNames, (std::vector<std::string>{kDb, gone}));
            // Dropped only now: the name has to be accepted first, and the refresh must then find
            // that the server no longer has it.
            QVERIFY(restorefixtures::Run(server_, {"DROP DATABASE `" + gone + "`"}, sqlError));
            // A server that does not list the entered database.
            f.page.m_ListDatabases = [](CMySQLSession& s, std::vector<CDatabaseItem>& items) {
                // Uses the real list of the server and takes out only the fixture database, which
                // still exists. The page can then learn of it only from its remembered names.
                const int rc = s.ListDatabaseItems(items);
                std::erase_if(items, [](const CDatabaseItem& i) { return i.Name == kDb; });
                return rc;
            };
            ui.messages.Answer(kIdYes);
            optiontest::Click(f.page, CDatabaseSelectionPage::kIdRefresh);
            // The name that is still valid stays remembered, and the dropped one goes from the
            // names as well as from the tree.
            QCOMPARE(f.page.m_EnteredNames, std::vector<std::string>{kDb});
            QVERIFY(!Node(f.page.Tree(), {QString::fromStdString(gone)}));
            QVERIFY(f.page.OnLeavePage());
            const auto& stored = f.sheet.task.BackupOptions.arrDatabase;
            const auto entered = std::find_if(stored.begin(), stored.end(),
                                              [](const CDatabaseItem& i) { return i.Name == kDb; });
            QVERIFY(entered != stored.end());
            // For a backup the database comes back fully selected with its three options on, 1 + 1
            // + 1 = 3, and no list of tables. A restore gets the objects too: the tables a and b
            // and the view v.
            if (type == kTaskBackupToFiles) {
                QCOMPARE(
                    entered->BackupNewContents + entered->BackupStruct + entered->BackupRecords, 3);
                QVERIFY(entered->arrTableList.empty());
                QCOMPARE(entered->SelectState, int32_t(kSelectAll));
            } else {
                QCOMPARE(entered->arrTableList.size(), size_t(2));
                QCOMPARE(entered->arrViewList.size(), size_t(1));
            }
            QCOMPARE(ui.messages.Unexpected(), 0);
        }
    }

    // A server that cannot be reached: the error box, then the placeholder.
    void refreshAgainstAStoppedPort() {
        REQUIRE_TEST_SERVER();
        MakeServerFixture();
        if (QTest::currentTestFailed())
            return;
        // The same login as the working server with only the port changed, so that the connection
        // itself is what fails.
        CConnectionBlock closed = restorefixtures::Server("BRISKLYN_TEST");
        closed.Port = connectiontest::ClosedPort();
        {
            // The block ends the first page and its services before the second part sets up its
            // own.
            CScriptedUiServices ui;
            PageFixture<DbsPage> f;
            f.sheet.task.SourceServer = closed;
            f.sheet.task.BackupOptions.arrDatabase = {Database("shop", kSelectAll, 1)};
            f.Enter();
            QSignalSpy hidden(&f.page, &CWizardPage::hideChangeNotice);
            QString error;
            WhenErrorBox(&error);
            // The refresh asks its question before it connects, so Yes is needed to reach the
            // error at all.
            ui.messages.Answer(kIdYes);
            optiontest::Click(f.page, CDatabaseSelectionPage::kIdRefresh);
            // 2002 is the MySQL client's error for a server it cannot connect to.
            QVERIFY2(error.startsWith(QStringLiteral(
                         "Failed to refresh the database list!\n\nError NO. 2002\n")),
                     qPrintable(error));
            QCOMPARE(Dump(f.page.Tree()),
                     QStringList{QString::fromUtf8(kSelectDbsPlaceholderText) + " 72 0"});
            // A failed refresh does not fall back to the old list: shop is gone, the page counts
            // as empty, and the change notice is hidden just as after a success.
            QCOMPARE(f.page.m_ListEmpty, 1);
            QVERIFY(f.page.m_Databases.empty());
            SaveScreenshot(f.sheet.window(), QStringLiteral("page-215-backup-placeholder"));
            QCOMPARE(hidden.count(), 1);
        }
        // SelectItems: its one database from the server, and the connect error.
        for (bool reachable : {true, false}) {
            CScriptedUiServices ui;
            PageFixture<ItemsPage> f;
            f.sheet.task.Type = kTaskBackupToDatabase;
            f.sheet.task.SourceServer =
                reachable ? restorefixtures::Server("BRISKLYN_TEST") : closed;
            // This page works on the single database named in the connection, so the name is set
            // for both the working and the closed server.
            f.sheet.task.SourceServer.DatabaseName = kDb;
            f.Enter();
            SaveScreenshot(f.sheet.window(), QStringLiteral("page-224-backup-placeholder"));
            QSignalSpy hidden(&f.page, &CWizardPage::hideChangeNotice);
            QString error;
            // The handler is set up only for the closed port, since no error box is expected from
            // the working server.
            if (!reachable)
                WhenErrorBox(&error);
            optiontest::Click(f.page, CDatabaseSelectionPage::kIdRefresh);
            QCOMPARE(hidden.count(), 1);
            if (reachable) {
                QCOMPARE(f.page.Tree()->topLevelItemCount(), 1);
                QVERIFY(Node(f.page.Tree(), {kDb, "Procedures", "p"}));
            } else {
                // The wording differs from that of the other page: here the failure to connect is
                // reported and not the refresh of a list.
                QVERIFY2(error.startsWith(QStringLiteral(
                             "Failed to connect to the MySQL server!\n\nError NO. 2002\n")),
                         qPrintable(error));
                QCOMPARE(Dump(f.page.Tree()),
                         QStringList{QString::fromUtf8(kRefreshPlaceholderText) + " 72 0"});
            }
        }
    }

  private:
    // Makes the fixture database on the first test server once.
    void MakeServerFixture() {
        // The tests leave this database unchanged, so one copy serves them all and each test can
        // call this first, in any order.
        if (serverReady_)
            return;
        std::string error;
        QVERIFY2(restorefixtures::Open(server_, "BRISKLYN_TEST", error), error.c_str());
        // Puts the database name in front of each object, as in `t_SelectionPages`.a, so the
        // statements work without choosing a default database.
        const std::string q = std::string("`") + kDb + "`.";
        // The drop clears what an interrupted run may have left behind. The tables come before the
        // view, which reads from a.
        QVERIFY2(restorefixtures::Run(server_,
                                      {std::string("DROP DATABASE IF EXISTS `") + kDb + "`",
                                       std::string("CREATE DATABASE `") + kDb + "`",
                                       "CREATE TABLE " + q + "a (id INT PRIMARY KEY)",
                                       "CREATE TABLE " + q + "b (id INT PRIMARY KEY)",
                                       "CREATE VIEW " + q + "v AS SELECT id FROM " + q + "a",
                                       "CREATE PROCEDURE " + q + "p() SELECT 1"},
                                      error),
                 error.c_str());
        // Set only after all statements have succeeded, because a failed QVERIFY2 returns earlier.
        // The next server test then tries again instead of using a half-made database.
        serverReady_ = true;
    }

    // Stays open across the tests: it makes the fixture, creates and drops the extra database in
    // enteredDatabaseSurvivesARefresh, and does the final cleanup. The pages connect through the
    // server settings in their task instead.
    CMySQLSession server_;
    bool serverReady_ = false;
};

BRISKLYN_UI_DIALOG("CWizardSelectDbsPage", wizardtest::PageInTestSheet<CWizardSelectDbsPage>());
BRISKLYN_UI_DIALOG("CWizardSelectItemsPage", wizardtest::PageInTestSheet<CWizardSelectItemsPage>());
BRISKLYN_UI_DIALOG("CEnterDatabaseDlg", wizardtest::InitializedDialog<CEnterDatabaseDlg>());
BRISKLYN_UI_DIALOG("CBackupTablespacesDlg",
                   wizardtest::InitializedDialog<CBackupTablespacesDlg>(1));

// The generated moc code is included below because the Q_OBJECT class is defined in this source
// file; it needs the full class definition and therefore has to come after it.
BRISKLYN_UI_TEST(SelectionPagesTest);
#include "SelectionPagesTest.moc"
