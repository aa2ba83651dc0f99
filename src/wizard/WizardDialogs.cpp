#include "wizard/WizardDialogs.h"

#include "wizard/connections/MysqlManagerDlg.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/sheet/CreateTaskDlg.h"
#include "wizard/sheet/EditSheet.h"

void InstallWizardDialogs(CTaskDialogFactory& factory) {
    factory.createTask = [](QWidget* parent, int preselectedType,
                            const CTaskWindowCallbacks& window) {
        return ShowCreateTaskDialog(parent, preselectedType, window);
    };
    factory.createPrefilledTask = [](QWidget* parent, const CTaskRecord& prefilled,
                                     const CTaskWindowCallbacks& window) {
        return ShowCreateTaskDialog(parent, prefilled, window);
    };
    factory.editTask = RunEditSheet;
    factory.generalOptions = RunGeneralOptions;
    factory.dataFolderOptions = RunDataFolderOptions;
    factory.taskLogOptions = RunTaskLogOptions;
    factory.workForOptions = RunWorkForOptions;
    // The main window gives the global e-mail dialog no value for its two log-file boxes:
    // they open unchecked and what the user sets there is not kept.
    factory.smtpOptions = [](QWidget* parent, int32_t& useSmtp, CSmtpServerBlock& server,
                             CMailMessageBlock& message) {
        int32_t logFileFlags = 0;
        return RunSmtpOptions(parent, useSmtp, logFileFlags, server, message);
    };
    factory.ftpOptions = RunFtpOptions;
    factory.connectionManager = RunConnectionManager;
}
