// The Backup Files History and Task Logs dialogs on a real data folder: the files and folders
// they open, the recovery task they prefill through the dialog seam, and the run logs they
// show and delete.
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "app/dialogs/BackupHistoryDlg.h"
#include "app/dialogs/TaskLogsDlg.h"
#include "app/frame/FrameIds.h"
#include "datafiles/BackupHistoryFile.h"
#include "model/TextHelpers.h"
#include "support/PaneTestKit.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"

// The id -1 belongs to no task, and there is no dialog factory and no callback. The catalogue thus
// needs both dialogs to be built without any data behind them.
BRISKLYN_UI_DIALOG("CBackupHistoryDlg",
                   std::make_unique<CBackupHistoryDlg>(-1, nullptr, CTaskWindowCallbacks{}));
BRISKLYN_UI_DIALOG("CTaskLogsDlg", std::make_unique<CTaskLogsDlg>(-1));

using namespace apptest;
using ItemPtr = CTaskItemList::ItemPtr;

namespace {

// Seconds since 1970, in the year 2024. The export test expects that year in the suggested file
// name, and the other times here are offsets from this one.
constexpr int64_t kNow = 1704462310;

// Gives the task a history of backups, each listing its files.
void GiveHistory(const ItemPtr& item, const std::vector<CBackupHistoryRecord>& backups) {
    // Relative to the History folder and ending in "history.index". AppendHistory gets the folder,
    // which is this path without the file name, and then the whole path.
    std::string relative;
    GetHistoryIndexPath(item->TaskId(), relative);
    const std::string history = g_DataFolder.Get() + "History/";
    for (const CBackupHistoryRecord& record : backups)
        AppendHistory(record, history + CutTail(relative, "history.index"), history + relative);
    // Points the task at the history just written. The path is stored in its relative form,
    // without the data folder.
    item->WithTask([&](CTaskRecord& t) { t.HistoryFilePath = relative; });
}

// Makes a record whose first and last dates are the same. The folder must end with a slash, as the
// file name is simply added to it.
CBackupHistoryRecord Backup(const std::string& folder, std::vector<std::string> files,
                            int64_t date) {
    CBackupHistoryRecord record;
    record.BackupPath = folder + "backup.sql";
    record.FileList = std::move(files);
    record.Date = record.LastDate = date;
    return record;
}

}  // namespace

class TaskInfoDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        UseTestPassword();
        QVERIFY(LoadTestUiStrings());
        FillAppImages();
    }

    void viewFilesShowsAFileTheFolderOrSaysSo() {
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        const std::string gone = f.folders.Root() + "gone/";
        // Only this file is created. The out folder comes into being with it, while the gone
        // folder never exists.
        Plant(out + "second.sql");
        const ItemPtr task = AddLoggedTask(f, kTaskBackupToFiles, "Nightly");
        // One backup for each outcome: a file that still exists behind one that doesn't, only a
        // deleted file in a folder that is still there, and a folder that is gone too.
        GiveHistory(task, {Backup(out, {out + "first.sql", out + "second.sql"}, kNow),
                           Backup(out, {out + "deleted.sql"}, kNow + 60),
                           Backup(gone, {gone + "x.sql"}, kNow + 120)});
        CBackupHistoryDlg dialog(task->TaskId(), nullptr, CTaskWindowCallbacks{});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Backup Files History - Nightly"));
        QCOMPARE(dialog.HeaderTitle(), QStringLiteral("Backup Files History"));
        QCOMPARE(dialog.Grid()->model()->rowCount(), 3);
        // The last backup is selected when the dialog opens.
        QCOMPARE(dialog.Grid()->currentIndex().row(), 2);
        QCOMPARE(ColumnTexts(dialog.Grid(), 1), (QStringList{"Full", "Full", "Full"}));
        // The third column holds the number of files in each backup, which also shows that the
        // rows keep the order in which they were added.
        QCOMPARE(ColumnTexts(dialog.Grid(), 2), (QStringList{"2", "1", "1"}));
        SaveScreenshot(&dialog, QStringLiteral("TaskInfoDialogs-history"));

        SelectGridRows(dialog.Grid(), {0});
        dialog.OnViewFiles();
        SelectGridRows(dialog.Grid(), {1});
        dialog.OnViewFiles();
        SelectGridRows(dialog.Grid(), {2});
        dialog.OnViewFiles();
        const QList<CScriptedDesktop::Call> calls = f.ui.desktop.Calls();
        // Three views but two desktop calls, as the backup without a folder ends in a message.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].kind, QStringLiteral("showFile"));
        // The first file that exists, not the first in the list: first.sql is passed over.
        QCOMPARE(calls[0].target, QString::fromStdString(out + "second.sql"));
        // With no file left, the folder is opened instead.
        QCOMPARE(calls[1].kind, QStringLiteral("folder"));
        QCOMPARE(calls[1].target, QString::fromStdString(out));
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{QStringLiteral("The path '%1' does not exist or is not a directory.")
                                 .arg(QString::fromStdString(gone))});

        // With no row selected there is nothing to view, and the dialog asks for a selection.
        dialog.Grid()->selectionModel()->clear();
        dialog.OnViewFiles();
        QCOMPARE(Texts(f.ui.messages).last(), QStringLiteral("Please select at least one item."));
    }

    // The recovery task: the next free name, each file once, the question when any chosen
    // backup lost a file, and the server the backup came from; through the seam's slot.
    void recoveryTaskIsPrefilledThroughTheSeam() {
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        Plant(out + "a.sql");
        Plant(out + "b.sql");
        const ItemPtr task = AddLoggedTask(f, kTaskBackupToFiles, "Nightly");
        // The server the backup was taken from has to come back as the destination of the recovery
        // task.
        task->WithTask([](CTaskRecord& t) { t.SourceServer.Host = "db.example"; });
        // The plain name and the one with (1) are both taken, so the next free name ends in (2).
        AddLoggedTask(f, kTaskRestoreFromFiles, "Recovery of Nightly");
        AddLoggedTask(f, kTaskRestoreFromFiles, "Recovery of Nightly(1)");
        // The file a.sql is in both backups, to show that it is listed once, and missing.sql was
        // never created.
        GiveHistory(task, {Backup(out, {out + "a.sql", out + "missing.sql"}, kNow),
                           Backup(out, {out + "a.sql", out + "b.sql"}, kNow + 60)});
        std::vector<CTaskRecord> prefilled;
        CTaskDialogFactory dialogs;
        // Stands in for the real task dialog. The record is copied because the slot gets only a
        // reference to it.
        dialogs.createPrefilledTask = [&](QWidget* parent, const CTaskRecord& t,
                                          const CTaskWindowCallbacks&) {
            prefilled.push_back(t);
            return parent == nullptr ? 1 : 0;
        };
        // The dialog gets a pointer to the factory, which is declared first and so outlives it.
        CBackupHistoryDlg dialog(task->TaskId(), &dialogs, CTaskWindowCallbacks{});
        // The backup with the missing file is chosen first, the whole one last.
        SelectGridRows(dialog.Grid(), {0, 1});
        // The answers are used in order: the first for creating the task, the second for going on
        // although files are missing.
        f.ui.messages.Answer(kIdYes);
        f.ui.messages.Answer(kIdYes);
        dialog.OnCreateRecoveryTask();
        QCOMPARE(Texts(f.ui.messages),
                 (QStringList{"Do you want to create a recovery task of Nightly?",
                              "The backup files do not exists, they may be deleted or ranamed.\n\n"
                              "Do you want to continue to create a recovery task without any "
                              "backup files?\n\nYou can add the backup files on Step 2."}));
        QCOMPARE(int(prefilled.size()), 1);
        const CTaskRecord& made = prefilled[0];
        QCOMPARE(made.Name, std::string("Recovery of Nightly(2)"));
        QCOMPARE(made.Type, int32_t(kTaskRestoreFromFiles));
        QCOMPARE(made.DestinationServer.Host, std::string("db.example"));
        // The chosen backups list a.sql, missing.sql, a.sql and b.sql. Without the missing file
        // and the repeat, a.sql and b.sql are left, in that order.
        QCOMPARE(int(made.SoureBackupList.size()), 2);
        QCOMPARE(made.SoureBackupList[0].FullPath, out + "a.sql");
        QCOMPARE(made.SoureBackupList[1].FullPath, out + "b.sql");

        // Answering No to the missing files makes nothing.
        f.ui.messages.Answer(kIdYes);
        f.ui.messages.Answer(kIdNo);
        dialog.OnCreateRecoveryTask();
        // Still the one record from the first run: the slot wasn't called again.
        QCOMPARE(int(prefilled.size()), 1);
    }

    void taskLogsShowAndDeleteRunLogs() {
        FrameFixture f;
        const ItemPtr task = AddLoggedTask(f, kTaskBackupToFiles, "Nightly");
        // A task without any runs, for the empty dialog at the end.
        const ItemPtr quiet = AddLoggedTask(f, kTaskBackupToFiles, "Quiet");
        std::vector<std::string> tails;
        for (int i = 0; i < 3; ++i)
            tails.push_back(
                AddRunLog(task->TaskId(), kNow + i * 3600, "run " + std::to_string(i), i == 0));
        // The last run is at two hours after kNow, so the clock stands two hours behind it.
        f.ui.clock.Set(kNow + 4 * 3600);
        CTaskLogsDlg dialog(task->TaskId());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Task Logs - Nightly"));
        QCOMPARE(dialog.LogList()->count(), 3);
        // The dialog opens on the first log, which is the oldest, and the grid shows its lines.
        QCOMPARE(dialog.CurrentLog(), 0);
        QCOMPARE(ColumnTexts(dialog.Grid(), 2), QStringList{"run 0"});
        dialog.resize(760, 480);
        SaveScreenshot(&dialog, QStringLiteral("TaskInfoDialogs-task-logs"));

        // The oldest goes: the second one's time is the oldest now.
        f.ui.messages.Answer(kIdYes);
        dialog.OnDelete();
        // The log file itself is deleted, not just its row in the list.
        QVERIFY(!Exists(f.data + "Logs/" + tails[0]));
        QCOMPARE(dialog.LogList()->count(), 2);
        CLogIndexEntry entry;
        // The entry is read from the shared index, so this checks that the deletion reached it and
        // not only the dialog.
        QVERIFY(g_LogIndexTable.GetByKey(task->LogKey.load(), entry));
        QCOMPARE(entry.OldestRunTime, kNow + 3600);
        QCOMPARE(ColumnTexts(dialog.Grid(), 2), QStringList{"run 1"});

        // The newest goes: the new last one is chosen.
        dialog.LogList()->setCurrentRow(1);
        // Choosing a row loads that log into the grid at once.
        QCOMPARE(ColumnTexts(dialog.Grid(), 2), QStringList{"run 2"});
        f.ui.messages.Answer(kIdYes);
        dialog.OnDelete();
        // Row 1 of two was deleted, so row 0 is the only one left to choose. The dialog's own
        // index and the list's current row are checked apart, as they must agree.
        QCOMPARE(dialog.CurrentLog(), 0);
        QCOMPARE(dialog.LogList()->currentRow(), 0);
        QCOMPARE(ColumnTexts(dialog.Grid(), 2), QStringList{"run 1"});

        // Export names the file after the task and the run.
        f.ui.files.Answer(QString::fromStdString(f.folders.Root() + "exported.txt"));
        dialog.OnExport();
        // value(0) gives an empty call if none was made, so a missing file dialog fails the test
        // instead of reading past the list. Only the start of the name is compared, up to the
        // year.
        QVERIFY(f.ui.files.Calls().value(0).dir.startsWith(QStringLiteral("Log of Nightly-2024-")));
        QVERIFY(Exists(f.folders.Root() + "exported.txt"));

        // Deleting all logs asks first as well, so it needs an answer of its own.
        f.ui.messages.Answer(kIdYes);
        dialog.OnDeleteAll();
        QCOMPARE(dialog.LogList()->count(), 0);
        QCOMPARE(dialog.Grid()->model()->rowCount(), 0);
        // The index must hold nothing more for this task, besides the list and the grid being
        // empty.
        QCOMPARE(CountLogFileItems(task->TaskId()), 0);
        // The only file still left before this: the other two went with the single deletions.
        QVERIFY(!Exists(f.data + "Logs/" + tails[1]));

        CTaskLogsDlg empty(quiet->TaskId());
        QCOMPARE(empty.LogList()->count(), 0);
        QCOMPARE(empty.Grid()->model()->rowCount(), 0);
    }

    // Command 40114 keeps the dialog as the frame's open Task Logs dialog while it runs, and the
    // day change deletes nothing meanwhile.
    void frameKeepsTheOpenTaskLogsDialog() {
        FrameFixture f;
        const ItemPtr task = AddLoggedTask(f, kTaskBackupToFiles, "Nightly");
        CMainFrame& frame = f.Make();
        SelectTasks(*frame.TaskList(), {task->TaskId()});
        bool seen = false;
        // Queued before the command is triggered, because trigger doesn't return while the dialog
        // is open. The timer fires inside the dialog's own event loop, notes that the frame knows
        // the dialog, and closes it so the test can go on.
        QTimer::singleShot(0, &frame, [&] {
            seen = frame.TaskLogsDialog() != nullptr;
            if (frame.TaskLogsDialog() != nullptr)
                frame.TaskLogsDialog()->done(QDialog::Rejected);
        });
        // Brings the commands up to date with the selected task before the action is checked and
        // triggered.
        frame.OnUpdateRibbonCommand();
        QVERIFY(frame.CommandAction(kIdTaskLogs)->isEnabled());
        frame.CommandAction(kIdTaskLogs)->trigger();
        // False if the timer fired without an open dialog, or didn't fire at all.
        QVERIFY(seen);
        // Once the dialog has closed, the frame must not keep a pointer to it.
        QVERIFY(frame.TaskLogsDialog() == nullptr);
    }
};

BRISKLYN_UI_TEST(TaskInfoDialogsTest);
#include "TaskInfoDialogsTest.moc"
