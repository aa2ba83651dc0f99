#pragma once
// How openers run the option dialogs: each function opens its dialog modally over `parent` on
// a copy of the values it is given and writes the edited copy back only when the dialog ends
// with OK (returning true); Cancel or the close box returns false and changes nothing. None of
// them writes a data file: saving is the opener's business.
//
// Openers: the main window's option commands (through the dialog seam, WizardDialogs.h), the
// connection page (SSL, SSH, HTTP), the wizard and edit-sheet pages (per-task dialogs on the
// blocks of their task copy), and the dialogs below that open the proxy dialog themselves.
// Thread safety: UI thread only.
#include <cstdint>
#include <string>

#include "model/ConnectionRecords.h"
#include "model/OptionRecords.h"
#include "model/SelectionRecords.h"
#include "model/TaskRecord.h"

class QWidget;

// Global options (dialogs 190 to 193).
bool RunGeneralOptions(QWidget* parent, CSystemOptions& options);
// DataPath; OK has created the folder.
bool RunDataFolderOptions(QWidget* parent, std::string& dataPath);
bool RunTaskLogOptions(QWidget* parent, int32_t& deleteLogMethod, int32_t& numberByTimes,
                       int32_t& numberByDays);
// After OK the dialog has told the user to restart when the value changed.
bool RunWorkForOptions(QWidget* parent, int32_t& workForUser);

// E-mail (dialog 194). The global form edits the options' UseSMTP, SMTPOptions and EMail and
// the two log-file boxes (`logFileFlags`: bit 0 attach, bit 1 compress); the per-task form
// edits a task's SMTP and Email blocks and its SendByAttachment.
bool RunSmtpOptions(QWidget* parent, int32_t& useSmtp, int32_t& logFileFlags,
                    CSmtpServerBlock& server, CMailMessageBlock& message);
bool RunTaskSmtpOptions(QWidget* parent, CSmtpServerBlock& server, CMailMessageBlock& message,
                        int32_t& sendByAttachment);
// FTP or SFTP server (dialog 195), the options' FTPConnect or a task's FtpConnect.
bool RunFtpOptions(QWidget* parent, CFtpConnectBlock& ftp);

// Per-task dialogs (206, 205, 202, 204, 266) on blocks of the opener's task copy.
// Dialog 206 on one pair of cadence fields (the incremental or the differential pair):
// `onlyFirstFullBackup` is the task's OnlyFirstFullBackupBy... flag (1 = only the first
// backup is full), `fullBackupTimes` its FullBackupTimesBy... count.
bool RunBackupCadenceOptions(QWidget* parent, int32_t& onlyFirstFullBackup,
                             int32_t& fullBackupTimes);
bool RunBackupFileOptions(QWidget* parent, CBackupFilesBlock& files);
bool RunCompressionOptions(QWidget* parent, CCompressBlock& compress);
bool RunMysqlAdvancedOptions(QWidget* parent, CDumpAdvancedSettings& settings);
bool RunRestoreAdvancedOptions(QWidget* parent, CDumpAdvancedSettings& settings);

// Connection dialogs (200, 201, 203) and the proxy dialog (199). The SSH and HTTP dialogs
// carry their proxy block: a proxy edited inside them comes back only with their own OK.
bool RunSslOptions(QWidget* parent, CSslBlock& ssl);
bool RunSshOptions(QWidget* parent, CSshBlock& ssh);
bool RunHttpOptions(QWidget* parent, CHttpTunnelBlock& http);
bool RunProxyOptions(QWidget* parent, CProxyBlock& proxy);
