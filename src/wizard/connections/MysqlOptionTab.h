#pragma once
// CMysqlOptionTab: the tab control that edits one MySQL connection wherever a connection is
// edited: the server and database pages of the wizard and the edit sheet, and the dialog that
// adds or edits a saved connection (MysqlConfigDlg.h). Its one tab is the MySQL connection
// page (dialog 213); it also holds an ODBC page (dialog 214) that it never shows.
//
// Use: the owner dialog builds a hidden placeholder (control 2117) where the tab control goes,
// makes a CMysqlOptionTab with itself as parent and calls CreateTab from its OnInitDialog;
// reads the connection back with SaveSettings after ValidateActivePage; listens to
// connectionChanged. To show another connection later (a saved one chosen on a server page),
// LoadConnection.
// Thread safety: UI thread only.
#include <QTabWidget>

#include "model/ConnectionRecords.h"

class COptionMysqlGeneralDlg;
class COptionMySqlOdbcDlg;

class CMysqlOptionTab : public QTabWidget {
    Q_OBJECT

  public:
    static constexpr int kControlId = 40691;
    // The owners' placeholder of the tab control.
    static constexpr int kPlaceholderId = 2117;

    explicit CMysqlOptionTab(QWidget* owner);

    // Puts the tab control where `placeholder` is (in its layout, else at its geometry) and
    // hides the placeholder; loads `connection` into the MySQL page, which initialises now,
    // and adds the page as the tab. False (nothing created) without a placeholder.
    bool CreateTab(QWidget* placeholder, const CConnectionBlock& connection);

    // The active page stores its controls; `out` gets its connection with UseODBC set to the
    // active tab's index (always 0). ID, Name, DatabaseName and Comment pass through.
    void SaveSettings(CConnectionBlock& out);
    // The MySQL page's checks (ValidateSettings); on success the page gets the focus.
    // `skipUserName`: saving a connection under a name passes true, the wizard pages false.
    bool ValidateActivePage(bool skipUserName);
    // Replaces the MySQL page's working copy and loads its controls.
    void LoadConnection(const CConnectionBlock& connection);

    COptionMysqlGeneralDlg& MysqlPage() { return *mysqlPage_; }
    COptionMySqlOdbcDlg& OdbcPage() { return *odbcPage_; }

  signals:
    // The user changed a setting of the connection (never while the page initialises).
    void connectionChanged();

  private:
    COptionMysqlGeneralDlg* mysqlPage_;
    COptionMySqlOdbcDlg* odbcPage_;  // never initialised nor shown
};
