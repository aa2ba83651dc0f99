#pragma once
// "Proxy Server Options" (dialog 199): the proxy of an FTP, SMTP, SSH or HTTP-tunnel block.
// ProxyType 0 is an HTTP proxy (with LOGIN or NTLM authentication), 1 and 2 are SOCKS
// versions 4 and 5 (the SOCKS list's index + 1). Domain is carried but not shown.
// Thread safety: UI thread only.
#include "model/ConnectionRecords.h"
#include "wizard/options/OptionDialog.h"

class COptionProxyServerDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 199;
    enum ControlId : int {
        kIdHttpProxy = 2165,
        kIdSocksProxy = 2168,
        kIdAuthenticationList = 2170,
        kIdSocksList = 2175,
        kIdServer = 2266,
    };

    explicit COptionProxyServerDlg(QWidget* parent = nullptr);

    // The working copy; OK writes ProxyType into it before the checks run.
    CProxyBlock& Proxy() { return proxy_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;

  private:
    // The password edit is enabled unless SOCKS version 4 (which has no password) is selected.
    void OnSocksVersionChanged();

    CProxyBlock proxy_;
};
