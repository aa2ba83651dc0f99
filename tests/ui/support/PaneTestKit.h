#pragma once
// Small makers for the tests of the panes, the task dialogs and the task-list operations: a
// task with its log folder and table entry, error reports in the list and in errors.rpt, run
// logs of given times, planted files, and the main window's grids.
#include <QFile>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame/MainFrame.h"
#include "app/panes/TaskListDlg.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "support/MainFrameFixture.h"
#include "uikit/AppResources.h"
#include "uikit/GridCtrl.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiResources.h"

namespace apptest {

// The application's shared small images, as its start-up loads them.
inline void FillAppImages() {
    CImageList images;
    LoadBitmapImageList(images, QString::fromLatin1(kAppImages));
    AppResources().m_ImageList.clear();
    for (int i = 0; i < images.Count(); ++i)
        AppResources().m_ImageList.append(QIcon(images.Image(i)));
}

// A task of the host with its own log folder, logs.index and run-log table entry, as a made
// task has.
inline CTaskItemList::ItemPtr AddLoggedTask(FrameFixture& f, int type, const std::string& name,
                                            int deleted = 0) {
    CTaskRecord task;
    task.Name = name;
    task.Type = type;
    task.Deleted = deleted;
    CTaskItemList::ItemPtr item = f.host.AddTask(task);
    ResetTaskLogFolder(item->TaskId());
    return item;
}

inline std::string ErrorsPath(const FrameFixture& f) {
    return f.data + "Logs/" + kErrorReportsFileName;
}

// A report as the log writer files it: appended to errors.rpt and put in front of the list.
inline CLogRecord AddReport(FrameFixture& f, int32_t taskId, const std::string& text, int64_t date,
                            bool inList = true) {
    CLogRecord record;
    record.CurrentTaskID = taskId;
    record.LogType = kLogError;
    record.LogInformation = text;
    record.Date = date;
    AppendErrors(f.data + "Logs/", ErrorsPath(f), {record});
    if (inList)
        g_ErrorReports.InsertNewest(record);
    return record;
}

inline QStringList ReportTexts(const std::vector<CLogRecord>& records) {
    QStringList texts;
    for (const CLogRecord& r : records)
        texts << QString::fromStdString(r.LogInformation);
    return texts;
}

// The reports of errors.rpt, oldest first.
inline QStringList FileReportTexts(const FrameFixture& f) {
    std::vector<CLogRecord> records;
    LoadErrors(records, ErrorsPath(f));
    return ReportTexts(records);
}

// A run log of the task made at `runTime` holding one record with `text` (an error when
// `error`), and its index item; its tail path.
inline std::string AddRunLog(int32_t taskId, int64_t runTime, const std::string& text = "",
                             bool error = false) {
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(taskId);
    const std::string folder = item->GetTask().LogPath;
    const std::string tail = folder + MakeRunLogName(taskId, runTime);
    const std::string logs = g_DataFolder.Get() + "Logs/";
    std::string password;
    GetDataFilePassword(password);
    CDataDocument doc;
    doc.NewDocument("Log_File");
    doc.EnterNewChild("Count");
    doc.NewChild("Total", "1");
    doc.GoRoot(true);
    doc.EnterNewChild("Log0");
    doc.NewChild("Time", std::to_string(static_cast<int32_t>(static_cast<uint32_t>(runTime))));
    doc.NewChild("Type", error ? "1" : "0");
    doc.NewChild("Info", text);
    doc.SaveFile(logs + tail, password);
    AppendLogIndex(tail, std::to_string(static_cast<int32_t>(static_cast<uint32_t>(runTime))),
                   logs + folder + kLogIndexFileName);
    return tail;
}

inline void Plant(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::WriteOnly);
    file.write("planted");
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Makes the rows of the tasks the task list's selection (the last one current).
inline void SelectTasks(CTaskListDlg& list, const std::vector<int32_t>& ids) {
    QItemSelectionModel* selection = list.Grid()->selectionModel();
    selection->clearSelection();
    for (int32_t id : ids) {
        selection->setCurrentIndex(list.Model()->index(list.Model()->RowOfTask(id), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// The texts of a column of a grid with its own model.
inline QStringList ColumnTexts(CTavoGridCtrl* grid, int column) {
    QStringList texts;
    QStandardItemModel* model = grid->StandardModel();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->item(row, column)->text();
    return texts;
}

inline void SelectGridRows(CTavoGridCtrl* grid, const QList<int>& rows) {
    QItemSelectionModel* selection = grid->selectionModel();
    selection->clearSelection();
    for (int row : rows) {
        selection->setCurrentIndex(grid->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace apptest
