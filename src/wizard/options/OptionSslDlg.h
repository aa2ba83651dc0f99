#pragma once
// "SSL Options" (dialog 200): the SSL settings of a connection (stored, not applied by runs).
// Thread safety: UI thread only.
#include "model/ConnectionRecords.h"
#include "wizard/options/OptionDialog.h"

class COptionSslDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 200;
    enum ControlId : int {
        kIdCa = 2152,
        kIdUseAuthentication = 2161,
        kIdCipher = 2176,
        kIdClientKey = 2186,
        kIdClientCertificate = 2190,
        kIdVerifyServerCert = 2202,  // shown, bound to nothing
    };

    explicit COptionSslDlg(QWidget* parent = nullptr);

    // The working copy of the connection's SSL block.
    CSslBlock& Ssl() { return ssl_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;

  private:
    CSslBlock ssl_;
};
