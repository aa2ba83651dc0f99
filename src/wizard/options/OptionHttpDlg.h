#pragma once
// "HTTP Advanced Options" (dialog 203): the HTTP tunnel of a connection (stored, not applied
// by runs), with its proxy through the proxy dialog.
// Thread safety: UI thread only.
#include "model/ConnectionRecords.h"
#include "wizard/options/OptionDialog.h"

class COptionHttpDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 203;
    enum ControlId : int {
        kIdUrl = 2056,
        kIdTimeout = 2058,
        kIdSslClientCert = 2061,
        kIdUseCredentials = 2322,
        kIdContentType = 2331,
        kIdAlwaysBase64 = 2334,
        kIdTimeoutUpDown = 2416,
    };

    explicit COptionHttpDlg(QWidget* parent = nullptr);

    // The working copy of the connection's HTTP-tunnel block, its proxy included: a proxy
    // changed through "Options..." reaches the opener only when this dialog ends with OK.
    CHttpTunnelBlock& Http() { return http_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    CHttpTunnelBlock http_;
};
