#pragma once
// "SSH Options" (dialog 201): the SSH tunnel of a connection (stored, not applied by runs),
// with its proxy through the proxy dialog. The pass phrase and the password are shown as dots.
// Thread safety: UI thread only.
#include "model/ConnectionRecords.h"
#include "wizard/options/OptionDialog.h"

class COptionSshDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 201;
    enum ControlId : int {
        kIdPrivateKey = 2056,
        kIdPortUpDownSsh = 2155,
        kIdPortSsh = 2196,
        kIdHost = 2216,
        kIdByPassword = 2229,   // AuthenticationMethod 0, first of the radio group
        kIdByPublicKey = 2230,  // AuthenticationMethod 1
        kIdPassPhrase = 2248,
    };

    explicit COptionSshDlg(QWidget* parent = nullptr);

    // The working copy of the connection's SSH block, its proxy included: a proxy changed
    // through "Options..." reaches the opener only when this dialog ends with OK.
    CSshBlock& Ssh() { return ssh_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    CSshBlock ssh_;
};
