#pragma once
// The seam between the main window and the dialogs of the task wizard, the edit sheet and the
// option pages. The main window (src/app) opens those dialogs only through the slots of a
// CTaskDialogFactory; main() fills the slots (InstallWizardDialogs in src/wizard), so neither
// library includes the other. An empty slot disables the commands that need it. Tests fill
// slots with fakes.
// Thread safety: UI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "model/OptionRecords.h"
#include "model/TaskRecord.h"

class CTaskHost;
class QWidget;

// What the create-task dialog does on the main window once a task exists, and the host that
// runs the tasks. Every member is set by the main window; none is owned.
struct CTaskWindowCallbacks {
    // The task host in use (the program's one CTaskHost).
    CTaskHost* host = nullptr;
    // Shows the category of all tasks ("SelectCategory(0)").
    std::function<void()> selectAllTasksCategory;
    // Adds the row of a task that is in g_TaskItemList already.
    std::function<void(int32_t taskId)> addTaskRow;
    // Starts the task by its schedule, or runs it once now; 1 when a run started (or the
    // command went to the service).
    std::function<int(int32_t taskId)> startTaskById;
    std::function<int(int32_t taskId)> runTaskNowById;
    // While the service runs the tasks: tells it that the task's run-log index was made anew
    // (the service link's SendTaskLogReset). May stay empty without a service link.
    std::function<void(int32_t taskId)> taskLogReset;
};

// The dialogs of the main window's commands. Each returns the dialog's result (true for OK)
// unless told otherwise; the working copies it is given change only on OK.
struct CTaskDialogFactory {
    // The create-task dialog: preselectedType 0 to 6 opens that type's wizard at once, 7 lets
    // the user choose. The dialog adds, saves and shows the task itself through `window`.
    std::function<int(QWidget* parent, int preselectedType, const CTaskWindowCallbacks& window)>
        createTask;
    // The same with a task prefilled (the history dialog's recovery task).
    std::function<int(QWidget* parent, const CTaskRecord& prefilled,
                      const CTaskWindowCallbacks& window)>
        createPrefilledTask;
    // The edit sheet of the record's type on a copy of `task`; on OK `task` holds the edited
    // record. The sheet saves nothing.
    std::function<bool(QWidget* parent, CTaskRecord& task)> editTask;

    // Option dialogs on working copies (commands 40132 to 40137).
    std::function<bool(QWidget* parent, CSystemOptions& options)> generalOptions;
    std::function<bool(QWidget* parent, std::string& dataPath)> dataFolderOptions;
    std::function<bool(QWidget* parent, int32_t& deleteLogMethod, int32_t& numberByTimes,
                       int32_t& numberByDays)>
        taskLogOptions;
    std::function<bool(QWidget* parent, int32_t& workForUser)> workForOptions;
    std::function<bool(QWidget* parent, int32_t& useSmtp, CSmtpServerBlock& server,
                       CMailMessageBlock& message)>
        smtpOptions;
    std::function<bool(QWidget* parent, CFtpConnectBlock& ftp)> ftpOptions;

    // The saved-connection manager (command 40138); it writes connections.dat itself as the
    // user changes the list.
    std::function<void(QWidget* parent)> connectionManager;
};
