#pragma once
// Shared pieces of the wizard's UI tests: the program's interface strings, a stand-in sheet
// that holds a task record for pages tested on their own, and acting on a modal dialog that
// the code under test opens with exec().
#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"
#include "uikit/TaskDialogSeam.h"
#include "uikit/UiStringTable.h"
#include "wizard/sheet/TaskRecordSheet.h"

namespace wizardtest {

// Loads the interface-string file the build made into g_UiStringTable, and makes its password
// the data-file password of the process (set before any data file is touched).
inline bool LoadProgramUiStrings() {
    std::string password;
    if (ResolveDataFilePassword(std::getenv(kDataPasswordVariable), BRISKLYN_CONFIG_FILE,
                                password) != 0) {
        return false;
    }
    qputenv(kDataPasswordVariable, QByteArray::fromStdString(password));
    g_UiStringTable.Clear();
    return LoadUiStringFile(QStringLiteral(BRISKLYN_UI_STRING_FILE), password, g_UiStringTable) ==
           0;
}

// Puts back what the wizard's tests change of the program's globals: the interface strings,
// the task list, the run-log table, the options and the data folder.
inline void ClearProgramState() {
    g_UiStringTable.Clear();
    g_TaskItemList.FreeTaskItemList();
    g_LogIndexTable.Reset();
    g_SystemOptions.Assign(CSystemOptions{});
    g_DataFolder.Set("");
}

// A fresh data folder at `path` (ending with "/") with its Logs/, History/ and Temp/, made the
// program's, and an empty task list, run-log table and default options, as a new installation
// starts. False when a folder cannot be made.
inline bool StartWithDataFolder(const std::string& path) {
    g_DataFolder.Set(path);
    for (const char* sub : {kLogsFolderName, kHistoryFolderName, kTempFolderName}) {
        if (CreateDataFolder(path + sub) != 0)
            return false;
    }
    g_TaskItemList.FreeTaskItemList();
    g_LogIndexTable.Reset();
    g_SystemOptions.Assign(CSystemOptions{});
    return true;
}

// A dialog of class Dialog made with `args` and initialised (its controls built), for the
// interface-string catalogue.
template <class Dialog, class... Args>
std::unique_ptr<QWidget> InitializedDialog(Args&&... args) {
    auto dialog = std::make_unique<Dialog>(std::forward<Args>(args)...);
    dialog->EnsureInitialized();
    return dialog;
}

// A window that holds a task record, as the wizard or the edit sheet would.
class TestSheet : public QWidget, public ITaskRecordSheet {
  public:
    explicit TestSheet(bool editSheet = false, QString title = QStringLiteral("Back up"))
        : editSheet_(editSheet), title_(std::move(title)) {
        resize(570, 374);
    }
    CTaskRecord task;

    CTaskRecord& SheetTaskRecord() override { return task; }
    bool IsEditSheet() const override { return editSheet_; }
    QString TaskTypeTitle() const override { return title_; }
    QWidget* SheetWindow() override { return this; }

  private:
    bool editSheet_;
    QString title_;
};

// A stand-in sheet holding one page of class Page, initialised (the page is the sheet's child
// and goes with it).
template <class Page>
std::unique_ptr<QWidget> PageInTestSheet(bool editSheet = false) {
    auto sheet = std::make_unique<TestSheet>(editSheet);
    auto* page = new Page(*sheet);
    page->EnsureInitialized();
    page->resize(sheet->size());
    return sheet;
}

// Calls `act` with the next modal dialog of class T once it is shown (polled every few
// milliseconds, for at most `timeoutMs`). Register it before the call that opens the dialog.
// `act` may close the dialog or open further ones. *seen (when given) tells whether it ran.
template <class T>
void WhenModal(std::function<void(T*)> act, bool* seen = nullptr, int timeoutMs = 10000) {
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, [timer, act, seen, deadline] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (!dialog) {
            // Nothing opened: whatever waits for a modal dialog must not hang the test.
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        if (seen)
            *seen = true;
        act(dialog);
    });
    timer->start(5);
}

// What the main window was asked to do after a wizard: the calls it got, and what a run-now
// call does (`onRunNow`; 1 when unset).
struct WindowCalls {
    int categorySelected = 0;
    std::vector<int> rows;
    std::vector<int> started;
    std::vector<int> runNow;
    std::vector<int> logResets;
    std::function<int(int)> onRunNow;

    CTaskWindowCallbacks Callbacks(CTaskHost* host) {
        CTaskWindowCallbacks w;
        w.host = host;
        w.selectAllTasksCategory = [this] { ++categorySelected; };
        w.addTaskRow = [this](int32_t id) { rows.push_back(id); };
        w.startTaskById = [this](int32_t id) {
            started.push_back(id);
            return 1;
        };
        w.runTaskNowById = [this](int32_t id) {
            runNow.push_back(id);
            return onRunNow ? onRunNow(id) : 1;
        };
        w.taskLogReset = [this](int32_t id) { logResets.push_back(id); };
        return w;
    }
};

// The real task host with the data folder's run logs, as the main window holds it, and the
// window calls for a create-task dialog whose run-now question runs the task on that host.
class CRunningTaskHost {
  public:
    CRunningTaskHost() {
        host.SetLogStore(&store);
        calls.onRunNow = [this](int id) {
            return host.RunTaskNow(g_TaskItemList.FindTaskItem(id));
        };
    }
    ~CRunningTaskHost() { host.StopTaskHost(0); }
    CRunningTaskHost(const CRunningTaskHost&) = delete;
    CRunningTaskHost& operator=(const CRunningTaskHost&) = delete;

    // Makes this process run the tasks; true when it does.
    bool Start() { return host.StartTaskHost(0) == 1; }
    CTaskWindowCallbacks Callbacks() { return calls.Callbacks(&host); }

    // Waits, at most `bound` milliseconds, until task `id` has stopped and its run log ends with
    // "Finished."; `records` gets the run log. False when that does not happen in time.
    bool WaitForFinishedRun(int32_t id, std::vector<CLogRecord>& records, int bound = 60000) {
        const auto item = g_TaskItemList.FindTaskItem(id);
        if (!item)
            return false;
        const QDeadlineTimer deadline(bound);
        while (!deadline.hasExpired()) {
            if (item->RunState.load() == kTaskStopped &&
                LoadRunLog(records, item->GetTask().LogFileName) == 0 && !records.empty() &&
                records.back().LogInformation == "Finished.") {
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    CTaskHost host;
    CDataFileLogStore store;
    WindowCalls calls;
};

// A page of class Page in a stand-in sheet (the wizard's, or the edit sheet's), shown, entered
// and told it is shown as a sheet does.
template <class Page>
struct PageFixture {
    explicit PageFixture(bool editSheet = false) : sheet(editSheet), page(sheet) {}
    void Enter() {
        page.EnsureInitialized();
        page.resize(sheet.size());
        sheet.show();
        page.show();
        QVERIFY(page.OnEnterPage());
        page.OnPageShown();
    }
    TestSheet sheet;
    Page page;
};

}  // namespace wizardtest
