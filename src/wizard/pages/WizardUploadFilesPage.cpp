/*
 * Chooses whether backup files stay local or go out by FTP, e-mail or both. The radio buttons and
 * check boxes are bound to the task's BackupFilesOptions, while the two settings dialogs work on
 * the same block directly. OnLeavePage therefore takes the choices from the controls and the
 * settings from the record.
 */
#include "wizard/pages/WizardUploadFilesPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/OptionNotes.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/sheet/FieldChecks.h"

CWizardUploadFilesPage::CWizardUploadFilesPage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardUploadFilesPage::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 10);
    layout->setSpacing(8);
    layout->addWidget(MakeControl<QRadioButton>(this, kIdKeepLocal));
    // No run uploads or mails its files: the choice and its settings are kept.
    layout->addWidget(WithNotAppliedNote(MakeControl<QRadioButton>(this, kIdUpload)));

    auto* ways = new QGridLayout;
    ways->setContentsMargins(22, 0, 0, 0);
    ways->setVerticalSpacing(8);
    const int rows[2][2] = {{kIdUseFtp, kIdFtpSettings}, {kIdUseEmail, kIdEmailSettings}};
    for (int row = 0; row < 2; ++row) {
        ways->addWidget(MakeControl<QCheckBox>(this, rows[row][0]), row, 0);
        auto* settings = MakeControl<QPushButton>(this, rows[row][1]);
        // In a QDialog an auto-default button takes the Enter key when it has the focus; this
        // keeps Enter from opening the settings.
        settings->setAutoDefault(false);
        ways->addWidget(settings, row, 1);
    }
    ways->addWidget(MakeControl<QCheckBox>(this, kIdDeleteAfterUpload), 2, 0, 1, 2);
    ways->setColumnStretch(2, 1);
    layout->addLayout(ways);
    layout->addStretch(1);
}

void CWizardUploadFilesPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    CBackupFilesBlock& files = GetTaskRecord().BackupFilesOptions;
    DeclareRadioGroup({kIdKeepLocal, kIdUpload});
    BindValue(kIdKeepLocal, &files.UseUpload);
    BindValue(kIdUseFtp, &files.UseFTP);
    BindValue(kIdUseEmail, &files.UseSMTP);
    BindValue(kIdDeleteAfterUpload, &files.DeleteFileAfterUploaded);

    SetExclusiveGroup({kIdKeepLocal, kIdUpload});
    // Dependencies form two levels: "upload" governs the check boxes, and each way of upload
    // governs its own settings button.
    SetDependents(kIdUpload, {kIdUseFtp, kIdUseEmail, kIdDeleteAfterUpload});
    AddDependent(kIdUseFtp, kIdFtpSettings);
    AddDependent(kIdUseEmail, kIdEmailSettings);
}

void CWizardUploadFilesPage::OnCommand(int id) {
    CBackupFilesBlock& files = GetTaskRecord().BackupFilesOptions;
    if (id == kIdFtpSettings) {
        // The dialog is given the record's own block, not a copy held by this page, so there is
        // nothing to store when the page is left.
        RunFtpOptions(this, files.FtpConnect);
    } else if (id == kIdEmailSettings) {
        RunTaskSmtpOptions(this, files.SMTP, files.Email, files.SendByAttachment);
    } else {
        CWizardPage::OnCommand(id);
    }
}

// Tests run from general to specific and stop at the first fault: some way chosen, then an FTP
// host, then an e-mail subject. The host and the subject alone stand for their settings being
// filled in. Keeping the files local skips all three. A missing setting moves the focus to the
// button that opens its dialog.
bool CWizardUploadFilesPage::OnLeavePage() {
    if (IsChecked(kIdUpload)) {
        const CBackupFilesBlock& files = GetTaskRecord().BackupFilesOptions;
        const bool ftp = IsChecked(kIdUseFtp);
        const bool email = IsChecked(kIdUseEmail);
        if (!ftp && !email)
            return RefuseField(*this, QString::fromUtf8(kSetUploadMethodText), kIdUseFtp);
        if (ftp && files.FtpConnect.Host.empty())
            return RefuseField(*this, QString::fromUtf8(kSetFtpSettingText), kIdFtpSettings);
        if (email && files.Email.Subject.empty())
            return RefuseField(*this, QString::fromUtf8(kSetEmailSettingText), kIdEmailSettings);
    }
    return CWizardPage::OnLeavePage();
}
