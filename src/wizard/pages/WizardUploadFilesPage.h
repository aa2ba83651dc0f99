#pragma once
// Whether the backup files of a backup to SQL files stay on the local disk or are uploaded,
// to an FTP server and/or by e-mail, and whether the local files are deleted after a successful
// upload. The FTP and e-mail settings live in the task's blocks, which only the two settings
// buttons change; leaving the page checks that a chosen way of upload has its settings.
// Thread safety: UI thread only.
#include "wizard/sheet/WizardPage.h"

inline constexpr char kSetUploadMethodText[] =
    "Please set the upload method with FTP or Email server.";
inline constexpr char kSetFtpSettingText[] =
    "Please set the FTP Setting if you want to upload the backup files to a FTP Server.";
inline constexpr char kSetEmailSettingText[] =
    "Please set the Emai setting if you want to send the backup files to an Email box via SMTP.";

class CWizardUploadFilesPage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 217;
    enum ControlIds : int {
        kIdKeepLocal = 2339,
        kIdUpload = 2344,
        kIdUseFtp = 2276,
        kIdFtpSettings = 2324,
        kIdUseEmail = 2282,
        kIdEmailSettings = 2232,
        kIdDeleteAfterUpload = 2288,
    };

    explicit CWizardUploadFilesPage(ITaskRecordSheet& sheet);

    bool OnLeavePage() override;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;
};
