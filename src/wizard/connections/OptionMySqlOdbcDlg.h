#pragma once
// The ODBC page of a connection (dialog 214): data source name, user name and password of the
// connection's ODBC settings. The connection tab control holds one but never shows it (runs
// use TCP/IP only, and every save writes UseODBC 0).
// Thread safety: UI thread only.
#include "model/ConnectionRecords.h"
#include "wizard/options/OptionDialog.h"

class COptionMySqlOdbcDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 214;
    enum ControlId : int {
        kIdDsnName = 2121,
        kIdTest = 2323,  // no function
    };

    explicit COptionMySqlOdbcDlg(QWidget* owner = nullptr);

    CConnectionBlock& Connection() { return connection_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;

  private:
    CConnectionBlock connection_;
};
