/*
 * Lists the backups recorded for one task and acts on the rows the user selects. ReloadHistory
 * reads the task's index file into history_, and FillHistory turns history_ into grid rows in the
 * same order, so the two run as a pair. Row numbers serve as positions in history_ for both
 * viewing files and building a recovery task. The recovery path gathers the source files, asks the
 * user where needed, and hands a filled task record to the dialog factory without storing anything
 * itself.
 */
#include "app/dialogs/BackupHistoryDlg.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/BusyCursor.h"
#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "engine/sql/BackupFileSet.h"
#include "model/DisplayTime.h"
#include "model/TaskItemList.h"
#include "tasks/host/TaskHost.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiServices.h"

namespace {

constexpr char kSelectText[] = "Please select at least one item.";
constexpr char kNoFolderText[] = "The path '%1' does not exist or is not a directory.";
constexpr char kRecoveryQuestion[] = "Do you want to create a recovery task of %1?";
constexpr char kMissingFilesQuestion[] =
    "The backup files do not exists, they may be deleted or ranamed.\n\n"
    "Do you want to continue to create a recovery task without any backup files?\n\n"
    "You can add the backup files on Step 2.";

// Tries a real read-only open, so a file that exists but may not be read counts as missing too.
// The file closes again when the local QFile goes out of scope.
bool FileOpens(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly);
}

// A type value other than incremental or differential is shown as "Full", unknown values included.
QString TypeText(int32_t backupType) {
    switch (backupType) {
        case kBackupIncremental:
            return QStringLiteral("Incremental");
        case kBackupDifferential:
            return QStringLiteral("Differential");
        default:
            return QStringLiteral("Full");
    }
}

QString DisplayTime(int64_t time) {
    std::string text;
    FormatDisplayTime(text, time);
    return QString::fromStdString(text);
}

}  // namespace

CBackupHistoryDlg::CBackupHistoryDlg(int32_t taskId, CTaskDialogFactory* dialogs,
                                     CTaskWindowCallbacks window, QWidget* parent)
    : CTaskInfoDialog(kTemplateId, taskId, kHeaderTextId, parent),
      dialogs_(dialogs),
      window_(std::move(window)) {
    // Called in the constructor body, when dialogs_ and window_ are set and virtual calls already
    // reach the overrides of this class.
    EnsureInitialized();
}

void CBackupHistoryDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    BuildHeader(layout);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(11, 11, 11, 0);
    Grid()->setMinimumSize(420, 300);
    body->addWidget(Grid(), 1);
    auto* buttons = new QVBoxLayout;
    for (int id : {kIdCreateRecovery, kIdViewFiles, kIdRefresh})
        buttons->addWidget(MakeControl<QPushButton>(this, id));
    // The stretch keeps the three buttons at the top of their column, while the grid takes the
    // spare width.
    buttons->addStretch(1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    BuildButtons(layout);
}

void CBackupHistoryDlg::OnInitDialog() {
    CTaskInfoDialog::OnInitDialog();
    // The name stays empty when the task is no longer in the list; the title then ends after the
    // dash.
    std::string name;
    if (const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(TaskId()))
        name = item->GetTask().Name;
    setWindowTitle(QStringLiteral("Backup Files History - ") + QString::fromStdString(name));
    // One width for each of the five columns FillHistory appends: last date, type, number of
    // files, backup path and date. A change to the columns has to be made in both places.
    SetUpGrid({172, 100, 48, 170, 172});
    ReloadHistory();
    FillHistory();
}

void CBackupHistoryDlg::OnCommand(int id) {
    switch (id) {
        case kIdViewFiles:
            OnViewFiles();
            break;
        case kIdCreateRecovery:
            OnCreateRecoveryTask();
            break;
        case kIdRefresh:
            ReloadHistory();
            FillHistory();
            break;
        default:
            CTaskInfoDialog::OnCommand(id);
            break;
    }
}

// Clears history_ before anything else, so a task that is gone, an empty path or a path that does
// not resolve leaves an empty history and not the rows of an earlier read. The grid still shows
// its old rows until FillHistory runs.
void CBackupHistoryDlg::ReloadHistory() {
    history_.clear();
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(TaskId());
    if (!item)
        return;
    const std::string stored = item->GetTask().HistoryFilePath;
    std::string path;
    // Only an index inside History/ is read.
    if (!stored.empty() && ResolveDataPath(kHistoryFolderName, stored, path) == 0)
        LoadHistory(path, history_);
}

void CBackupHistoryDlg::FillHistory() {
    QStandardItemModel* model = Grid()->StandardModel();
    // Removing the rows, rather than clearing the model, keeps the column headers.
    model->removeRows(0, model->rowCount());
    for (size_t i = 0; i < history_.size(); ++i) {
        const CBackupHistoryRecord& record = history_[i];
        auto* first = new QStandardItem(DisplayTime(record.LastDate));
        first->setData(int(i), kGridRowDataRole);
        auto* type = new QStandardItem(TypeText(record.BackupType));
        type->setTextAlignment(Qt::AlignCenter);
        auto* count = new QStandardItem(QString::number(record.FileList.size()));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model->appendRow({first, type, count,
                          new QStandardItem(QString::fromStdString(record.BackupPath)),
                          new QStandardItem(DisplayTime(record.Date))});
    }
    // Makes the last record of the index current and scrolls to it; an empty history has no row to
    // choose.
    if (model->rowCount() > 0) {
        const QModelIndex last = model->index(model->rowCount() - 1, 0);
        Grid()->setCurrentIndex(last);
        Grid()->scrollTo(last);
    }
    Grid()->RefreshRows();
}

// selectedRows gives one index for each fully selected row, so a row is not repeated for its five
// cells.
QList<int> CBackupHistoryDlg::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : Grid()->selectionModel()->selectedRows())
        rows.append(index.row());
    return rows;
}

// For each selected backup, shows the first file of its list that opens, and that one only. When
// none opens it falls back to the folder of BackupPath, and when that is no directory it tells the
// user. The fallback is decided row by row, so several selected backups can bring up several
// windows or messages.
void CBackupHistoryDlg::OnViewFiles() {
    QList<int> rows = SelectedRows();
    if (history_.empty() || rows.isEmpty()) {
        AppMessageBox(this, QString::fromLatin1(kSelectText), kMbOk | kMbIconWarning);
        return;
    }
    SortGridRowsDescending(rows);
    for (const int row : rows) {
        if (row < 0 || row >= int(history_.size()))
            continue;
        const CBackupHistoryRecord& record = history_[size_t(row)];
        bool shown = false;
        for (const std::string& name : record.FileList) {
            if (FileOpens(name)) {
                ShowFileOrTell(this, QString::fromStdString(name));
                shown = true;
                break;
            }
        }
        if (shown)
            continue;
        // Cuts after the last slash of either kind and keeps the slash: "/backup/db/full.bak"
        // gives "/backup/db/". A path without a slash gives an empty folder, which ends in the
        // message below.
        const size_t slash = record.BackupPath.find_last_of("/\\");
        const QString folder = QString::fromStdString(
            slash == std::string::npos ? std::string() : record.BackupPath.substr(0, slash + 1));
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            OpenFolderOrTell(this, folder);
        else
            AppMessageBox(this, QString::fromLatin1(kNoFolderText).arg(folder),
                          kMbOk | kMbIconWarning);
    }
}

// Works on a list that grows over several calls, so a file named by two records is added once.
// Only a file that does not open sets the result; one that is already known or is not a backup is
// passed over silently. With three files, one gone, one known and one a new backup, it adds one
// and returns 1.
int CBackupHistoryDlg::AddHistoryFiles(std::vector<CSourceFileItem>& sources,
                                       const CBackupHistoryRecord& record) {
    int missing = 0;
    for (const std::string& name : record.FileList) {
        if (!FileOpens(name)) {
            missing = 1;
            continue;
        }
        // Exact comparison: on this system two names that differ in case are two files.
        const bool known =
            std::any_of(sources.begin(), sources.end(),
                        [&](const CSourceFileItem& s) { return s.FullPath == name; });
        if (known)
            continue;
        CSourceFileItem item;
        DetectBackupFileKind(name, item);
        if (item.Type != kSourceNotBackup)
            sources.push_back(item);
    }
    return missing;
}

// Builds the recovery task in steps that the user can stop: it confirms the task, finds a free
// name, collects the files of the selected records, and asks again if files are lacking. Any
// answer but Yes ends it with nothing changed.
void CBackupHistoryDlg::OnCreateRecoveryTask() {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        AppMessageBox(this, QString::fromLatin1(kSelectText), kMbOk | kMbIconWarning);
        return;
    }
    const CTaskItemList::ItemPtr own = g_TaskItemList.FindTaskItem(TaskId());
    if (!own)
        return;
    // Works on a copy of the record, so name and server stay the same while the message boxes are
    // open.
    const CTaskRecord ownTask = own->GetTask();
    if (AppMessageBox(
            this, QString::fromLatin1(kRecoveryQuestion).arg(QString::fromStdString(ownTask.Name)),
            kMbYesNoCancel | kMbIconQuestion) != kIdYes)
        return;
    // Tries the plain name first and then adds a counter until no task has it: if "Recovery of
    // Sales" and "Recovery of Sales(1)" exist, the result is "Recovery of Sales(2)".
    std::string name = "Recovery of " + ownTask.Name;
    for (int k = 1; FindTaskIdByName(g_TaskItemList, name) >= 0; ++k)
        name = "Recovery of " + ownTask.Name + "(" + std::to_string(k) + ")";
    CTaskRecord task;
    task.Name = name;
    task.Type = kTaskRestoreFromFiles;
    std::vector<CSourceFileItem> sources;
    int missing = 0;
    {
        // The inner block ends the busy cursor before the next question appears.
        CBusyCursor busy;
        for (const int row : rows) {
            if (row >= 0 && row < int(history_.size()))
                missing |= AddHistoryFiles(sources, history_[size_t(row)]);
        }
    }
    // Also asks when every file opened but none was recognised as a backup. Yes goes on with what
    // was collected, which may be nothing.
    if ((sources.empty() || missing != 0) &&
        AppMessageBox(this, QString::fromLatin1(kMissingFilesQuestion),
                      kMbYesNoCancel | kMbIconWarning) != kIdYes)
        return;
    task.SoureBackupList = sources;
    // The backup goes back to the server it was taken from.
    task.DestinationServer = ownTask.SourceServer;
    // Both the factory and its createPrefilledTask callback may be unset; the prepared task is
    // then dropped.
    if (dialogs_ != nullptr && dialogs_->createPrefilledTask)
        dialogs_->createPrefilledTask(nullptr, task, window_);
}
