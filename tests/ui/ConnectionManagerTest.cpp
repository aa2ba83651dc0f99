// The saved connections as the user changes them: the manager (241) with its add and edit
// dialog (243), the save dialog of the server pages (228) and the helpers they share. Every
// change must leave the grid, g_SavedConnections and connections.dat in step: same order,
// same contents, unique IDs; a file that cannot be written is reported and memory keeps the
// change.
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataFolder.h"
#include "model/SavedConnections.h"
#include "support/OptionDialogTestKit.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "uikit/DialogToolBar.h"
#include "uikit/GridCtrl.h"
#include "wizard/connections/MysqlConfigDlg.h"
#include "wizard/connections/MysqlManagerDlg.h"
#include "wizard/connections/MysqlOptionTab.h"
#include "wizard/connections/OptionMysqlGeneralDlg.h"
#include "wizard/connections/SaveConnectionDlg.h"
#include "wizard/connections/SavedConnectionStore.h"

using namespace optiontest;
using M = CMysqlManagerDlg;

BRISKLYN_UI_DIALOG("CMysqlManagerDlg", wizardtest::InitializedDialog<CMysqlManagerDlg>());
BRISKLYN_UI_DIALOG("CMysqlConfigDlg", wizardtest::InitializedDialog<CMysqlConfigDlg>());
BRISKLYN_UI_DIALOG("CSaveConnectionDlg", wizardtest::InitializedDialog<CSaveConnectionDlg>());

namespace {

using Names = QStringList;

// The host is built from the name ("A" gives "host-A"), so a test can tell from the host alone
// whether a record was edited or still has its first contents.
CConnectionRecord Saved(const char* name, int32_t id) {
    CConnectionRecord r;
    r.ID = id;
    r.Name = name;
    r.Host = std::string("host-") + name;
    r.Username = "backup";
    return r;
}

Names NamesOf(const std::vector<CConnectionRecord>& records) {
    Names names;
    for (const auto& r : records)
        names << QString::fromStdString(r.Name);
    return names;
}

QList<int> IdsOf(const std::vector<CConnectionRecord>& records) {
    QList<int> ids;
    for (const auto& r : records)
        ids << r.ID;
    return ids;
}

// What connections.dat holds, read as the program reads it at start-up.
std::vector<CConnectionRecord> FileRecords() {
    // The loader writes into g_SavedConnections, so the list in memory is copied, emptied for the
    // load and put back before the return. That lets a caller compare FileRecords() with a
    // Snapshot() in one statement, in whichever order the two are evaluated.
    const auto memory = g_SavedConnections.Snapshot();
    g_SavedConnections.Clear();
    std::vector<CConnectionRecord> read;
    // A load that fails leaves the result empty, so a comparison with a list that has records
    // fails instead of passing on what was in memory.
    if (LoadConnections(ConnectionsFilePath()) == 0)
        read = g_SavedConnections.Snapshot();
    g_SavedConnections.Assign(memory);
    return read;
}

// The names come from the grid's model and not from g_SavedConnections, so a grid that was not
// refreshed after a change shows up as a difference.
Names GridNames(const M& dialog) {
    Names names;
    const auto* model = dialog.Grid().model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, M::kColName).data().toString();
    return names;
}

// The ID of a row is kept as extra data on its name cell. Comparing it with the list shows that a
// row still stands for the right record, which equal names alone would not prove.
QList<int> GridIds(const M& dialog) {
    QList<int> ids;
    const auto* model = dialog.Grid().model();
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->index(row, M::kColName).data(kGridRowDataRole).toInt();
    return ids;
}

QList<int> SelectedRows(const M& dialog) {
    QList<int> rows;
    for (const QModelIndex& index : dialog.Grid().selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no order for its rows, so they are sorted before tests compare
    // them with a fixed list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void Select(M& dialog, const QList<int>& rows) {
    auto* selection = dialog.Grid().selectionModel();
    // The flags below only add to the selection, so the rows chosen earlier have to go first.
    selection->clearSelection();
    for (int row : rows) {
        // The Rows flag widens the one index to its whole row; selectedRows(), which
        // SelectedRows() reads, counts a row only when all its columns are selected.
        selection->select(dialog.Grid().model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Triggering a disabled action does nothing, so commands on rows need a Select() first. A command
// that opens a dialog returns only once that dialog has closed, so its answer must be arranged
// before Run() and its result can be checked right after.
void Run(M& dialog, int command) {
    dialog.ToolBar().Action(command)->trigger();
}

// Fills the name (and host) of the add/edit dialog when it opens, then presses OK; when a
// warning keeps it open, presses Cancel.
void AnswerConfig(const QString& name, const QString& host = {}) {
    // Name and host are captured by value because the handler runs later, from inside Run(), when
    // the arguments of AnswerConfig() are gone.
    WhenModalOpens<CMysqlConfigDlg>([name, host](CMysqlConfigDlg& d) {
        SetText(d, kIdConnectionName, name);
        // An empty host means "leave the field as the dialog filled it", so this helper cannot be
        // used to clear the host.
        if (!host.isEmpty())
            SetText(d.Tab().MysqlPage(), COptionMysqlGeneralDlg::kIdHost, host);
        PressOk(d);
        // An accepted dialog is hidden by now; one still visible has refused the name. Without the
        // Cancel its modal loop would go on and Run() would not return.
        if (d.isVisible())
            Click(d, CTavoCustomDialog::kIdCancelButton);
    });
}

}  // namespace

// The tests share g_SavedConnections, g_DataFolder and the file in that folder. Qt Test calls
// init() before each test function, so each starts from the same five records and may change them
// freely.
class ConnectionManagerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    // The list and the program state are globals that outlive the test object, so they are emptied
    // by hand.
    void cleanupTestCase() {
        g_SavedConnections.Clear();
        wizardtest::ClearProgramState();
    }

    // Five saved connections A to E (IDs 0 to 4) in a fresh data folder.
    void init() {
        // The new folder is created before the assignment deletes the previous one, and
        // g_DataFolder is pointed at it at once, so a later save cannot land in the folder that
        // was removed.
        data_ = std::make_unique<QTemporaryDir>();
        g_DataFolder.Set(data_->path().toStdString());
        g_SavedConnections.Assign(
            {Saved("A", 0), Saved("B", 1), Saved("C", 2), Saved("D", 3), Saved("E", 4)});
        // Memory and file start out equal, so a difference found later comes from the command
        // under test.
        QCOMPARE(SaveConnections(ConnectionsFilePath(), g_DataFolder.Get()), 0);
    }

    void gridShowsTheListWithoutPasswords() {
        // ID 9 is deliberately not the row number, which will be 5: a grid that stored positions
        // instead of IDs would fail the check of GridIds().
        CConnectionRecord withPassword = Saved("P", 9);
        withPassword.Password = "s3cret";
        withPassword.Port = 3307;
        withPassword.UseNamedPIPE = withPassword.UseCompression = 1;
        withPassword.Comment = "nightly";
        g_SavedConnections.Append(withPassword);
        M dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(GridNames(dialog), (Names{"A", "B", "C", "D", "E", "P"}));
        QCOMPARE(GridIds(dialog), (QList<int>{0, 1, 2, 3, 4, 9}));
        const auto cell = [&](int row, int column) {
            return dialog.Grid().model()->index(row, column).data();
        };
        QCOMPARE(cell(5, M::kColHost).toString(), u"host-P"_qs);
        // The port is compared as a number, not as text, so the cell has to hold an integer.
        QCOMPARE(cell(5, M::kColPort), QVariant(3307));
        // The named pipe takes the place of "TCP/IP" in the summary, while compression is added
        // after the connection kind.
        QCOMPARE(cell(5, M::kColProtocols).toString(), u"Named PIPE, Compression"_qs);
        // The password has six characters and the cell shows four stars, so not even its length
        // can be read from the grid. Row 0, which has no password, stays blank and the two can be
        // told apart.
        QCOMPARE(cell(5, M::kColPassword).toString(), u"****"_qs);
        QCOMPARE(cell(0, M::kColPassword).toString(), QString());
        QCOMPARE(cell(5, M::kColComment).toString(), u"nightly"_qs);
        // One width for each column, in column order. The loop runs up to M::kColumnCount, so a
        // new column needs its entry here too.
        const int widths[] = {120, 150, 60, 180, 80, 80, 180};
        for (int column = 0; column < M::kColumnCount; ++column)
            QCOMPARE(dialog.Grid().columnWidth(column), widths[column]);
        QCOMPARE(dialog.Grid().model()->headerData(M::kColPassword, Qt::Horizontal).toString(),
                 u"Password"_qs);

        // Commands on rows wait for a selected row; Add never does.
        const auto enabled = [&](int command) {
            return dialog.ToolBar().Action(command)->isEnabled();
        };
        // Filling the grid selects nothing, so just after opening only Add can be used.
        QVERIFY(enabled(M::kCmdAdd) && !enabled(M::kCmdEdit) && !enabled(M::kCmdDelete) &&
                !enabled(M::kCmdMoveUp) && !enabled(M::kCmdMoveDown));
        // Row 1 is neither first nor last, so it has a neighbour to move past on both sides.
        Select(dialog, {1});
        QVERIFY(enabled(M::kCmdEdit) && enabled(M::kCmdDelete) && enabled(M::kCmdMoveUp) &&
                enabled(M::kCmdMoveDown));
        SaveScreenshot(&dialog, u"connection-241-manager"_qs);
    }

    void protocolSummary() {
        struct Case {
            std::function<void(CConnectionBlock&)> set;
            QString summary;
        };
        // The kinds come first and the options after them. "TCP/IP" stands only where no local
        // kind is set: shared memory and socket file together give both names without it. The HTTP
        // and ODBC flags add nothing to the text.
        const Case cases[] = {
            {[](CConnectionBlock&) {}, u"TCP/IP"_qs},
            {[](CConnectionBlock& c) { c.UseCompression = c.UseSSL = c.UseSSH = 1; },
             u"TCP/IP, Compression, SSL, SSH"_qs},
            {[](CConnectionBlock& c) { c.UseSharedMemory = c.UseSocketFile = c.UseSSL = 1; },
             u"Shared-Memory, Socket, SSL"_qs},
            {[](CConnectionBlock& c) { c.UseHTTP = c.UseODBC = 1; }, u"TCP/IP"_qs},
        };
        for (const Case& c : cases) {
            CConnectionBlock connection;
            c.set(connection);
            QCOMPARE(BuildConnectionSummary(connection), c.summary);
        }
    }

    void addAndEditKeepGridListAndFileInStep() {
        CScriptedUiServices ui;
        M dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // A new connection with an empty user name (allowed when saved under a name).
        WhenModalOpens<CMysqlConfigDlg>([](CMysqlConfigDlg& d) {
            // A connection not stored yet carries the ID -1. It gets its real one when it is
            // added: with 0 to 4 taken, F becomes 5.
            QCOMPARE(d.Connection().ID, -1);
            SetText(d, kIdConnectionName, u"F"_qs);
            SetText(d.Tab().MysqlPage(), COptionDialog::kIdUsername, QString());
            PressOk(d);
        });
        Run(dialog, M::kCmdAdd);
        QCOMPARE(GridNames(dialog), (Names{"A", "B", "C", "D", "E", "F"}));
        // The row just added is selected, so a following Edit or Move would act on it.
        QCOMPARE(SelectedRows(dialog), QList<int>{5});
        const auto list = g_SavedConnections.Snapshot();
        QCOMPARE(list[5].ID, 5);
        QCOMPARE(list[5].Username, std::string());
        QCOMPARE(FileRecords(), list);

        // An existing name is refused; the dialog stays until cancelled.
        AnswerConfig(u"A"_qs);
        Run(dialog, M::kCmdAdd);
        // Exactly one message in total, which also shows that adding F without a user name raised
        // none.
        QCOMPARE(MessageTexts(ui), QStringList{QString::fromUtf8(kConnectionNameExistsText)});
        QCOMPARE(g_SavedConnections.Size(), size_t(6));

        // Editing B: its own name passes, C's exact name is refused, "c" is another name.
        struct Edit {
            QString name;
            bool accepted;
        };
        // The edits build on each other, all in row 1. The exact name of another record is a
        // duplicate, but names that differ in case are not, and a record does not collide with
        // itself.
        for (const Edit& edit : {Edit{u"B"_qs, true}, Edit{u"C"_qs, false}, Edit{u"c"_qs, true}}) {
            Select(dialog, {1});
            AnswerConfig(edit.name, u"db-"_qs + edit.name);
            Run(dialog, M::kCmdEdit);
            // The host tells whether the edit went through. After B it is "db-B"; the refused C
            // leaves that in place, so the comparison with "db-C" is false as expected; the last
            // edit makes it "db-c".
            QCOMPARE(g_SavedConnections.Snapshot()[1].Host == "db-" + edit.name.toStdString(),
                     edit.accepted);
        }
        QCOMPARE(GridNames(dialog), (Names{"A", "c", "C", "D", "E", "F"}));
        QCOMPARE(dialog.Grid().model()->index(1, M::kColHost).data().toString(), u"db-c"_qs);
        QCOMPARE(SelectedRows(dialog), QList<int>{1});
        QCOMPARE(FileRecords(), g_SavedConnections.Snapshot());
        // One refusal came from adding A and one from renaming to C; the accepted edits are
        // silent.
        QCOMPARE(MessageTexts(ui).size(), 2);

        // A double click opens the edit dialog of its row.
        QString opened;
        WhenModalOpens<CMysqlConfigDlg>([&opened](CMysqlConfigDlg& d) {
            opened = QString::fromStdString(d.Connection().Name);
            Click(d, CTavoCustomDialog::kIdCancelButton);
        });
        const QRect cell = dialog.Grid().visualRect(dialog.Grid().model()->index(3, 0));
        // The view reports a double click only for the index that was pressed before, so a plain
        // click on the same cell goes first. Both go to the viewport, whose coordinates
        // visualRect() uses.
        QTest::mouseClick(dialog.Grid().viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(dialog.Grid().viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(opened, u"D"_qs);
    }

    void movesKeepGridListAndFileInStep() {
        struct Case {
            const char* name;
            QList<int> selected;
            int command;
            Names order;
            QList<int> selectedAfter;
        };
        // Selected rows move as if taken one by one, starting at the edge they move towards. With
        // rows 2 and 3 going up, C passes B (A C B D E) and then D passes B (A C D B E). A row
        // already at the edge stays, but the next one still passes it: with rows 0 and 1 going up,
        // A cannot move and B passes it, giving B A, both still selected.
        const Case cases[] = {
            {"first row up", {0}, M::kCmdMoveUp, {"A", "B", "C", "D", "E"}, {0}},
            {"last row down", {4}, M::kCmdMoveDown, {"A", "B", "C", "D", "E"}, {4}},
            {"row 2 up", {2}, M::kCmdMoveUp, {"A", "C", "B", "D", "E"}, {1}},
            {"row 2 down", {2}, M::kCmdMoveDown, {"A", "B", "D", "C", "E"}, {3}},
            {"first two up", {0, 1}, M::kCmdMoveUp, {"B", "A", "C", "D", "E"}, {0, 1}},
            {"last two down", {3, 4}, M::kCmdMoveDown, {"A", "B", "C", "E", "D"}, {3, 4}},
            {"a block up", {2, 3}, M::kCmdMoveUp, {"A", "C", "D", "B", "E"}, {1, 2}},
            {"a block down", {1, 2}, M::kCmdMoveDown, {"A", "D", "B", "C", "E"}, {2, 3}},
            {"two apart up", {1, 3}, M::kCmdMoveUp, {"B", "A", "D", "C", "E"}, {0, 2}},
        };
        for (const Case& c : cases) {
            // Qt Test runs init() once for the whole function, but each case needs the order A to
            // E again, in memory and on disk.
            init();
            M dialog;
            dialog.EnsureInitialized();
            Select(dialog, c.selected);
            Run(dialog, c.command);
            const auto list = g_SavedConnections.Snapshot();
            QVERIFY2(GridNames(dialog) == c.order, c.name);
            QVERIFY2(NamesOf(list) == c.order, c.name);
            // The names were compared above; this makes sure that the IDs travelled with them,
            // since later commands find the record of a row by its ID.
            QVERIFY2(GridIds(dialog) == IdsOf(list), c.name);
            QVERIFY2(SelectedRows(dialog) == c.selectedAfter, c.name);
            // Each place keeps its number, so the file's element n holds the record there.
            for (size_t i = 0; i < list.size(); ++i)
                QVERIFY2(list[i].Order == int(i), c.name);
            QVERIFY2(FileRecords() == list, c.name);
        }
    }

    void deleteSelectsTheRowThatFollowed() {
        CScriptedUiServices ui;
        M dialog;
        dialog.EnsureInitialized();
        Select(dialog, {2, 3});
        // After a No the list must be untouched.
        ui.messages.Answer(kIdNo);
        Run(dialog, M::kCmdDelete);
        QCOMPARE(g_SavedConnections.Size(), size_t(5));

        // The rows are not selected again: this delete works on rows 2 and 3, which the refused
        // one has to leave selected.
        ui.messages.Answer(kIdYes);
        Run(dialog, M::kCmdDelete);
        QCOMPARE(ui.messages.Calls().back().text,
                 u"Do you want to delete the selected MySQL server?\n\nThe deleted server item "
                 "can not be restored."_qs);
        QCOMPARE(ui.messages.Calls().back().style, unsigned(kMbYesNoCancel | kMbIconQuestion));
        QCOMPARE(GridNames(dialog), (Names{"A", "B", "E"}));
        QCOMPARE(SelectedRows(dialog), QList<int>{2});  // E, the row after the deleted ones
        QCOMPARE(FileRecords(), g_SavedConnections.Snapshot());

        Select(dialog, {0});
        ui.messages.Answer(kIdYes);
        Run(dialog, M::kCmdDelete);
        QCOMPARE(GridNames(dialog), (Names{"B", "E"}));
        // B moved up into the place of the deleted row, so the selection stays at row 0.
        QCOMPARE(SelectedRows(dialog), QList<int>{0});

        Select(dialog, {1});
        ui.messages.Answer(kIdYes);
        Run(dialog, M::kCmdDelete);
        QCOMPARE(GridNames(dialog), Names{"B"});
        QCOMPARE(SelectedRows(dialog), QList<int>{0});  // the new last row
        // Numbers of the file may have gaps now; a new connection takes the next one.
        const CConnectionRecord added = AddSavedConnection(&dialog, Saved("G", -1));
        // The number in the file and the ID are counted separately. Only B with ID 1 is left, so
        // the new ID is 2, which C had before it was deleted, while the file number goes on to 5.
        QCOMPARE(added.Order, 5);
        QCOMPARE(added.ID, 2);
        QCOMPARE(FileRecords(), g_SavedConnections.Snapshot());
        QCOMPARE(ui.messages.Unexpected(), 0);
    }

    void staleRowsRebuildTheGridAndChangeNothing() {
        CScriptedUiServices ui;
        M dialog;
        dialog.EnsureInitialized();
        // The raw bytes are kept, not the records, so even a rewrite that loads back the same
        // would be noticed if it changed the file.
        const QByteArray fileBefore = [] {
            QFile file(QString::fromStdString(ConnectionsFilePath()));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // The list changed behind the grid's back.
        CConnectionRecord other = Saved("X", 42);
        // X takes the file number of the record it replaces, so only its identity and contents
        // differ from B.
        other.Order = 1;
        g_SavedConnections.Replace(1, other);
        const auto listBefore = g_SavedConnections.Snapshot();
        bool opened = false;
        // The watch is set before the commands run and closes a dialog that opens after all, so a
        // wrong Edit fails the test and does not block it.
        wizardtest::WhenModal<CMysqlConfigDlg>(
            [&opened](CMysqlConfigDlg* d) {
                opened = true;
                d->close();
            },
            nullptr, 300);
        for (int command : {int(M::kCmdEdit), int(M::kCmdMoveDown), int(M::kCmdMoveUp)}) {
            // The grid is filled while X (42) is in row 1, then Y (43) takes its place, so the
            // selected row names an ID the list no longer has. Seeing 43 afterwards proves that
            // the command noticed this and filled the grid anew. The Assign() at the end brings X
            // back for the next round.
            dialog.FillConnectionGrid();
            g_SavedConnections.Replace(1, Saved("Y", 43));
            Select(dialog, {1});
            Run(dialog, command);
            QCOMPARE(GridIds(dialog), (QList<int>{0, 43, 2, 3, 4}));  // rebuilt from the list
            g_SavedConnections.Assign(listBefore);
        }
        // This waits longer than the 300 given to the watch above, so a dialog that opens late is
        // still counted.
        QTest::qWait(350);
        QVERIFY(!opened);
        QFile file(QString::fromStdString(ConnectionsFilePath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file still holds B, since neither X nor Y was ever saved. A command that wrote the
        // list in spite of the stale row would change these bytes.
        QCOMPARE(file.readAll(), fileBefore);
        QVERIFY(ui.messages.Calls().isEmpty());
    }

    void unwritableFileIsReportedAndMemoryKeepsTheChange() {
        CScriptedUiServices ui;
        // A folder in the file's place: no write can replace it, not even root's.
        const QString path = QString::fromStdString(ConnectionsFilePath());
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        M dialog;
        dialog.EnsureInitialized();
        // The four changes go on top of each other: adding F gives A B C D E F, moving row 0 down
        // gives B A C D E F, row 2 (C) becomes C2, and deleting row 3 (D) leaves B A C2 E F.
        AnswerConfig(u"F"_qs);
        Run(dialog, M::kCmdAdd);
        Select(dialog, {0});
        Run(dialog, M::kCmdMoveDown);
        Select(dialog, {2});
        AnswerConfig(u"C2"_qs);
        Run(dialog, M::kCmdEdit);
        Select(dialog, {3});
        ui.messages.Answer(kIdYes);
        Run(dialog, M::kCmdDelete);
        const QString failed = QString::fromUtf8(kSaveConnectionsFailedText);
        // Each of the four changes reports its own failed save. The fourth message is the question
        // asked before deleting; its wording is checked in deleteSelectsTheRowThatFollowed(), so
        // here only its place in the order counts.
        QCOMPARE(MessageTexts(ui),
                 (QStringList{failed, failed, failed, ui.messages.Calls()[3].text, failed}));
        QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconError));
        QVERIFY(QFileInfo(path).isDir());
        const Names expected{"B", "A", "C2", "E", "F"};
        QCOMPARE(GridNames(dialog), expected);
        QCOMPARE(NamesOf(g_SavedConnections.Snapshot()), expected);
        QCOMPARE(GridIds(dialog), IdsOf(g_SavedConnections.Snapshot()));

        // The whole-file save that follows (the main window's, after the manager) keeps it all.
        QVERIFY(QDir(path).removeRecursively());
        QCOMPARE(SaveConnections(ConnectionsFilePath(), g_DataFolder.Get()), 0);
        QCOMPARE(FileRecords(), g_SavedConnections.Snapshot());
    }

    void idsStayUniqueAcrossARestart() {
        // A file from before IDs were kept: new connections stored -1, a restarted counter 0.
        g_SavedConnections.Assign({Saved("A", -1), Saved("B", 0), Saved("C", 0)});
        QCOMPARE(SaveConnections(ConnectionsFilePath(), g_DataFolder.Get()), 0);
        g_SavedConnections.Clear();
        QCOMPARE(LoadConnections(ConnectionsFilePath()), 0);
        // B is the first to use 0 and keeps it. A's -1 and C's repeated 0 are replaced by the next
        // free numbers, 1 and 2.
        QCOMPARE(IdsOf(g_SavedConnections.Snapshot()), (QList<int>{1, 0, 2}));

        CScriptedUiServices ui;
        M dialog;
        dialog.EnsureInitialized();
        // C shared B's ID: renaming it to B must still be refused, keeping its name allowed.
        Select(dialog, {2});
        AnswerConfig(u"B"_qs);
        Run(dialog, M::kCmdEdit);
        QCOMPARE(MessageTexts(ui), QStringList{QString::fromUtf8(kConnectionNameExistsText)});
        // The refused edit left row 2 selected, so this one opens C again.
        AnswerConfig(u"C"_qs, u"db-c"_qs);
        Run(dialog, M::kCmdEdit);
        QCOMPARE(g_SavedConnections.Snapshot()[2].Host, std::string("db-c"));
        QCOMPARE(AddSavedConnection(&dialog, Saved("D", -1)).ID, 3);
        // The file keeps A's old -1 until A is written again (a load does not write); read
        // back, A gets a fresh ID again and the others keep theirs.
        const auto read = FileRecords();
        QCOMPARE(NamesOf(read), (Names{"A", "B", "C", "D"}));
        QCOMPARE(IdsOf(read).mid(1), (QList<int>{0, 2, 3}));
        // In the file the IDs are -1, 0, 2 and 3. The highest is 3, so A is given 4 this time,
        // where the first load gave it 1.
        QCOMPARE(read[0].ID, 4);
    }

    void saveDialogRefusesEmptyAndTakenNames() {
        struct Case {
            QString name;
            QString message;  // empty: accepted
        };
        const Case cases[] = {
            {QString(), u"Please enter the Connection Name ."_qs},
            {u"A"_qs, QString::fromUtf8(kConnectionNameExistsText)},
            {u"a"_qs, QString()},
        };
        // Each case gets a new dialog and a new message script, so nothing carries over from a
        // refused name to the next one.
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            CSaveConnectionDlg dialog;
            VerifyOkOutcome<CSaveConnectionDlg>(
                dialog, ui, [&](CSaveConnectionDlg& d) { SetText(d, kIdConnectionName, c.name); },
                c.message, c.message.isEmpty() ? 0 : kIdConnectionName);
            // Name() is filled only when OK is accepted; after a refusal it stays empty, whatever
            // was typed.
            QCOMPARE(dialog.Name(), c.message.isEmpty() ? c.name : QString());
            if (c.name == u"A"_qs)
                SaveScreenshot(&dialog, u"connection-228-save"_qs);
        }
        // Looking up a name is exact in case as well, which is why "a" could be saved beside "A";
        // -1 means that no record has the name.
        QCOMPARE(FindSavedConnectionByName("C"), 2);
        QCOMPARE(FindSavedConnectionByName("c"), -1);
    }

  private:
    // Owns the data folder of the running test; init() replaces it, and the folder is deleted from
    // disk with the object.
    std::unique_ptr<QTemporaryDir> data_;
};

BRISKLYN_UI_TEST(ConnectionManagerTest);
#include "ConnectionManagerTest.moc"
