#pragma once
// CEnterDatabaseDlg: asks for the name of a database to add to the selection list, for a
// server that does not list it (or lets the user see none). OK needs a name.
// Thread safety: UI thread only.
#include <string>

#include "uikit/TavoCustomDialog.h"

class CEnterDatabaseDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 207;
    enum ControlIds : int {
        kIdNameLabel = 2111,
        kIdName = 2162,
    };

    explicit CEnterDatabaseDlg(QWidget* parent = nullptr);

    // kIdOk with the name stored, or kIdCancel.
    int DoModal();

    std::string m_DatabaseName;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    // "Please enter the %s." with "Database name" while the edit is empty; else stores the
    // name and closes.
    void OnOK() override;
};
