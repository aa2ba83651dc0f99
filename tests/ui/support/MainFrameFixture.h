#pragma once
// A main frame on a test's folders with its own task host, link and bridge, as the application
// builds it, for the tests of the main window.
#include <QStringList>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/DataFileGuard.h"
#include "app/frame/DataFileSaves.h"
#include "app/frame/MainFrame.h"
#include "app/frame/TaskHostBridge.h"
#include "app/startup/DataFolderLock.h"
#include "app/startup/DataFolderSetup.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/OptionsFile.h"
#include "model/TaskItemList.h"
#include "platform/RoleLock.h"
#include "platform/RuntimeFolder.h"
#include "support/AppTestFolders.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"
#include "tasks/host/TaskLogStore.h"
#include "tasks/servicelink/ServiceLink.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/TaskDialogSeam.h"

namespace apptest {

inline constexpr int kRunUntilStopped = 6;  // the task type whose driver runs until it is stopped
inline constexpr int kFailsAtOnce = 0;      // the task type whose driver logs an error and fails

// A main frame on the test's folders with its own task host, as the application builds it.
class FrameFixture {
  public:
    explicit FrameFixture(bool serviceHoldsTheRole = false) {
        data = folders.DocumentsDataFolder();
        g_DataFolder.Set(data);
        for (const char* area : {"", "Logs/", "History/", "Temp/"})
            CreateDataFolder(data + area);
        std::string failed;
        CopyDefaultDataFiles(data, folders.Program(), failed);
        LoadOptions(data + "options.dat");
        SaveErrorReportsOnClose(guard);  // an empty errors.rpt, as a used data folder has
        base.Documents = folders.Documents();
        base.Public = folders.Shared();
        base.Program = folders.Program();
        if (serviceHoldsTheRole) {
            PrepareRuntimeFolder(folders.Runtime());
            service.TryTake(folders.Runtime() + ServiceObjectName("taskmanager"));
            UseServiceLink();
        }
        host.SetObserver(&bridge);
        host.SetLogStore(&store);
        host.SetTaskDriver(kRunUntilStopped,
                           [](CTaskListItem&, CTaskHost&, CTaskWorkerParam& run, std::string&) {
                               while (!run.StopRequested())
                                   std::this_thread::sleep_for(std::chrono::milliseconds(5));
                               return int(kTaskRunCancelled);
                           });
        host.SetTaskDriver(kFailsAtOnce,
                           [](CTaskListItem& item, CTaskHost&, CTaskWorkerParam&, std::string&) {
                               CLogRecord record;
                               record.LogID = item.LogKey.load();
                               record.CurrentTaskID = item.TaskId();
                               AddTaskLog(record, kLogError, "the server went away");
                               return int(kTaskRunFailed);
                           });
    }

    // A link to the service of the test's runtime folder (before Make).
    void UseServiceLink() {
        link = std::make_unique<CServiceLink>(folders.Runtime());
        host.SetServiceLink(link.get());
    }

    CMainFrame& Make() {
        CMainFrameContext context;
        context.host = &host;
        context.bridge = &bridge;
        context.guard = &guard;
        context.dataFolderLock = &lock;
        context.folders = &base;
        context.dialogs = &dialogs;
        context.link = link.get();
        context.login = [this](QWidget* parent, const LoginCheck& check) {
            return login(parent, check);
        };
        context.startupPrompt = [this](QWidget* parent, int& dontAsk) {
            return startupPrompt(parent, dontAsk);
        };
        frame = std::make_unique<CMainFrame>(std::move(context));
        frame->OnCreate();
        return *frame;
    }

    CTaskItemList::ItemPtr AddTask(int type, const std::string& name) {
        CTaskRecord task;
        task.Name = name;
        task.Type = type;
        return host.AddTask(task);
    }

    AppTestFolders folders;
    std::string data;
    CScriptedUiServices ui;
    CDataFileGuard guard;
    CBaseFolders base;
    CRoleLock service;
    CTaskHostBridge bridge;
    CDataFileLogStore store;
    std::unique_ptr<CServiceLink> link;
    CTaskHost host;
    CDataFolderLock lock;
    CTaskDialogFactory dialogs;
    LoginPrompt login = [](QWidget*, const LoginCheck&) { return int(kIdCancel); };
    StartupPrompt startupPrompt = [](QWidget*, int&) { return int(kIdCancel); };
    std::unique_ptr<CMainFrame> frame;
};

// The texts of the message boxes shown so far.
inline QStringList Texts(const CScriptedMessageBoxes& messages) {
    QStringList texts;
    for (const auto& call : messages.Calls())
        texts << call.text;
    return texts;
}

}  // namespace apptest
