/*
 * Opens each option dialog modally on a copy of the caller's values and writes them back only when
 * it was accepted. RunOnCopy does this for dialogs that edit a single value; those with several
 * values or a converted one copy their members by hand in the same order: fill, exec, test, write
 * back. The result tells the caller whether OK was chosen, not whether a value differs.
 */
#include "wizard/options/OptionDialogRunners.h"

#include "wizard/options/OptionBackupDlg.h"
#include "wizard/options/OptionBackupFileDlg.h"
#include "wizard/options/OptionCompressionDlg.h"
#include "wizard/options/OptionDataFolderDlg.h"
#include "wizard/options/OptionFtpDlg.h"
#include "wizard/options/OptionGeneralDlg.h"
#include "wizard/options/OptionHttpDlg.h"
#include "wizard/options/OptionMysqlAdvDlg.h"
#include "wizard/options/OptionProxyServerDlg.h"
#include "wizard/options/OptionRestoreAdvDlg.h"
#include "wizard/options/OptionSmtpDlg.h"
#include "wizard/options/OptionSshDlg.h"
#include "wizard/options/OptionSslDlg.h"
#include "wizard/options/OptionTaskLogsDlg.h"
#include "wizard/options/OptionWorkForDlg.h"

namespace {

// The dialog on a copy of one value: `working` picks the dialog's copy.
template <class Dialog, class Value, class Working>
bool RunOnCopy(QWidget* parent, Value& value, Working working) {
    Dialog dialog(parent);
    // Must come before exec(), because the dialogs load their controls from the working copy when
    // they are initialised.
    working(dialog) = value;
    // Returning here leaves `value` untouched; the edits are lost with the local dialog.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // `working` returns a reference, so one function serves for filling the copy and for reading
    // it.
    value = working(dialog);
    return true;
}

}  // namespace

bool RunGeneralOptions(QWidget* parent, CSystemOptions& options) {
    // The "-> auto&" is essential: without it the lambda would return a copy, and for a class type
    // the assignment in RunOnCopy would compile but fill a temporary instead of the dialog.
    return RunOnCopy<COptionGeneralDlg>(
        parent, options, [](COptionGeneralDlg & d) -> auto& { return d.Options(); });
}

bool RunDataFolderOptions(QWidget* parent, std::string& dataPath) {
    return RunOnCopy<COptionDataFolderDlg>(
        parent, dataPath, [](COptionDataFolderDlg & d) -> auto& { return d.Folder(); });
}

bool RunTaskLogOptions(QWidget* parent, int32_t& deleteLogMethod, int32_t& numberByTimes,
                       int32_t& numberByDays) {
    // Three separate values do not fit RunOnCopy. They are written back together after OK, so a
    // cancelled dialog never leaves them half changed.
    COptionTaskLogsDlg dialog(parent);
    dialog.DeleteLogMethod = deleteLogMethod;
    dialog.DeleteLogNumberByTimes = numberByTimes;
    dialog.DeleteLogNumberByDays = numberByDays;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    deleteLogMethod = dialog.DeleteLogMethod;
    numberByTimes = dialog.DeleteLogNumberByTimes;
    numberByDays = dialog.DeleteLogNumberByDays;
    return true;
}

bool RunWorkForOptions(QWidget* parent, int32_t& workForUser) {
    // WorkForUser is a data member and not an accessor; the reference return lets RunOnCopy assign
    // to it all the same.
    return RunOnCopy<COptionWorkForDlg>(
        parent, workForUser, [](COptionWorkForDlg & d) -> auto& { return d.WorkForUser; });
}

namespace {

bool RunSmtp(QWidget* parent, bool perTask, int32_t& enable, int32_t& logFileFlags,
             CSmtpServerBlock& server, CMailMessageBlock& message) {
    COptionSmtpDlg dialog(parent);
    // The mode is set before exec(), so the dialog knows it when it opens. Both public SMTP
    // runners come through here and differ in this flag and in what they pass for the two
    // integers.
    if (perTask)
        dialog.SetPerTask();
    dialog.EnableFlag = enable;
    dialog.LogFileFlags = logFileFlags;
    dialog.Server() = server;
    dialog.Message() = message;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    enable = dialog.EnableFlag;
    logFileFlags = dialog.LogFileFlags;
    server = dialog.Server();
    message = dialog.Message();
    return true;
}

}  // namespace

bool RunSmtpOptions(QWidget* parent, int32_t& useSmtp, int32_t& logFileFlags,
                    CSmtpServerBlock& server, CMailMessageBlock& message) {
    return RunSmtp(parent, false, useSmtp, logFileFlags, server, message);
}

bool RunTaskSmtpOptions(QWidget* parent, CSmtpServerBlock& server, CMailMessageBlock& message,
                        int32_t& sendByAttachment) {
    // A task has no enable value to pass, so a local 1 fills that place and its result is dropped.
    // sendByAttachment travels in the place of logFileFlags, so the dialog's LogFileFlags carries
    // it in both directions.
    int32_t enable = 1;
    return RunSmtp(parent, true, enable, sendByAttachment, server, message);
}

bool RunFtpOptions(QWidget* parent, CFtpConnectBlock& ftp) {
    return RunOnCopy<COptionFtpDlg>(
        parent, ftp, [](COptionFtpDlg & d) -> auto& { return d.Ftp(); });
}

bool RunBackupCadenceOptions(QWidget* parent, int32_t& onlyFirstFullBackup,
                             int32_t& fullBackupTimes) {
    COptionBackupDlg dialog(parent);
    // The dialog's first choice is "only the first backup is full".
    dialog.FullBackupChoice = onlyFirstFullBackup == 1 ? 0 : 1;
    dialog.Count = fullBackupTimes;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    onlyFirstFullBackup = dialog.FullBackupChoice == 0 ? 1 : 0;
    // Written back for both choices, not only when full backups repeat.
    fullBackupTimes = dialog.Count;
    return true;
}

bool RunBackupFileOptions(QWidget* parent, CBackupFilesBlock& files) {
    return RunOnCopy<COptionBackupFileDlg>(
        parent, files, [](COptionBackupFileDlg & d) -> auto& { return d.Block(); });
}

bool RunCompressionOptions(QWidget* parent, CCompressBlock& compress) {
    // The whole block is copied both ways, so a member without a control, such as Strength,
    // survives an OK.
    return RunOnCopy<COptionCompressionDlg>(
        parent, compress, [](COptionCompressionDlg & d) -> auto& { return d.Block(); });
}

bool RunMysqlAdvancedOptions(QWidget* parent, CDumpAdvancedSettings& settings) {
    return RunOnCopy<COptionMysqlAdvDlg>(
        parent, settings, [](COptionMysqlAdvDlg & d) -> auto& { return d.Settings(); });
}

bool RunRestoreAdvancedOptions(QWidget* parent, CDumpAdvancedSettings& settings) {
    // Works on the same settings type as RunMysqlAdvancedOptions but through another dialog.
    return RunOnCopy<COptionRestoreAdvDlg>(
        parent, settings, [](COptionRestoreAdvDlg & d) -> auto& { return d.Settings(); });
}

bool RunSslOptions(QWidget* parent, CSslBlock& ssl) {
    return RunOnCopy<COptionSslDlg>(
        parent, ssl, [](COptionSslDlg & d) -> auto& { return d.Ssl(); });
}

bool RunSshOptions(QWidget* parent, CSshBlock& ssh) {
    return RunOnCopy<COptionSshDlg>(
        parent, ssh, [](COptionSshDlg & d) -> auto& { return d.Ssh(); });
}

bool RunHttpOptions(QWidget* parent, CHttpTunnelBlock& http) {
    return RunOnCopy<COptionHttpDlg>(
        parent, http, [](COptionHttpDlg & d) -> auto& { return d.Http(); });
}

bool RunProxyOptions(QWidget* parent, CProxyBlock& proxy) {
    // COptionDialog::EditProxy opens this from inside another option dialog. If the caller passes
    // part of that dialog's working copy, OK here changes only that copy, and cancelling the outer
    // dialog still discards the proxy.
    return RunOnCopy<COptionProxyServerDlg>(
        parent, proxy, [](COptionProxyServerDlg & d) -> auto& { return d.Proxy(); });
}
