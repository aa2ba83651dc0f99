#pragma once
// "Add MySQL Server" (dialog 243): adds or edits one saved connection: its name, the
// connection tab control and a comment. The caller copies the connection (and, for an edit,
// its Order) in before exec() and reads them after OK. OK refuses a name that another saved
// connection has (letter case counts; the connection's own name passes), an empty name and
// the connection page's checks with the user name not required.
// Thread safety: UI thread only.
#include "model/ConnectionRecords.h"
#include "uikit/TavoCustomDialog.h"

class CMysqlOptionTab;

class CMysqlConfigDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 243;
    enum ControlId : int {
        kIdCommentLabel = 2179,
        kIdComment = 2318,
        kIdHelp = 2080,  // hidden, no function
    };

    explicit CMysqlConfigDlg(QWidget* parent = nullptr);

    CConnectionBlock& Connection() { return connection_; }
    // The Order of the record being edited; 0 for a new one.
    int32_t& Order() { return order_; }
    CMysqlOptionTab& Tab() { return *tab_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;

  private:
    CConnectionBlock connection_;
    int32_t order_ = 0;
    CMysqlOptionTab* tab_ = nullptr;
    QWidget* placeholder_ = nullptr;
};
