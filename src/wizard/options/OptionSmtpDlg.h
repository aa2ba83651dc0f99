#pragma once
// "Email SMTP Options" (dialog 194): the SMTP server and the message of e-mail notices
// (stored, not applied by runs). Globally it has an enable box and the two log-file boxes;
// per task (SetPerTask) those are hidden and the settings are always checked.
// Thread safety: UI thread only.
#include <string>

#include "model/OptionRecords.h"
#include "wizard/options/OptionDialog.h"

class COptionSmtpDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 194;
    enum ControlId : int {
        kIdAuthentication = 2256,
        kIdUseSsl = 2259,
        kIdServer = 2266,
        kIdFrom = 2272,
        kIdTo = 2278,
        kIdCc = 2285,
        kIdSubject = 2295,
        kIdAttachLogs = 2298,    // log-file flag bit 0
        kIdCompressLogs = 2301,  // log-file flag bit 1
        kIdBcc = 2316,
        kIdEnable = 2417,
    };
    // Bits of the log-file flags.
    static constexpr int32_t kAttachLogFiles = 1;
    static constexpr int32_t kCompressLogFiles = 2;

    explicit COptionSmtpDlg(QWidget* parent = nullptr);

    // The working copies. After OK the message's recipient lists are rebuilt from the three
    // texts (names from the part before "@") and FromName is set the same way.
    int32_t EnableFlag = 0;    // globally the options' UseSMTP
    int32_t LogFileFlags = 0;  // per task the task's SendByAttachment
    CSmtpServerBlock& Server() { return server_; }
    CMailMessageBlock& Message() { return message_; }

    // The per-task form: call before the dialog is shown.
    void SetPerTask() { global_ = false; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    bool CheckSettings();

    CSmtpServerBlock server_;
    CMailMessageBlock message_;
    std::string toText_;
    std::string ccText_;
    std::string bccText_;
    bool global_ = true;
};
