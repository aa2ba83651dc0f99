#pragma once
// CWizardSelectDbsPage: the databases of the source server that a task backs up (to files or to
// another server) or restores from another server, with their objects, in a tree with check
// boxes; also the backup type (full, incremental, differential) and its cadence, the dump
// settings and the tablespaces. A backup task shows a server node first whose options take in
// databases and tables made later. The user can refresh the whole list from the server and add
// a database the server does not list by typing its name.
//
// The tree is built from the task's selection list each time the page is entered; a refresh or
// an entered database reaches the task only when the page is left through OnLeavePage.
// Thread safety: UI thread only.
#include <functional>
#include <string>
#include <vector>

#include "wizard/selection/DatabaseSelectionPage.h"

inline constexpr char kSelectDbsPlaceholderText[] =
    "Please click \"Refresh\" or \"Enter a database\" button to retrieve the database "
    "information.";
inline constexpr char kServerNewContentsText[] =
    "Always back up all of updates on the source server";
inline constexpr char kEmptyDatabaseListHint[] =
    "If the source database list is empty, or you \nhave not enough privileges to SHOW "
    "DATABASES, \nplease manually enter the source database.";
inline constexpr char kRefreshListQuestion[] =
    "Do you want to refresh the database list immediately?\n\nIt will clean up the database list "
    "and your selection, then\nretrieve the information of all of databases on the server.";
inline constexpr char kDatabaseAlreadyListedText[] =
    "The database already exists in the database list!\n\nIf you want to retrieve the database "
    "information, please click on Refresh button.";
inline constexpr char kSelectAllText[] = "Select All";
inline constexpr char kDeselectAllText[] = "Deselect All";
inline constexpr char kRestoreTablespacesButtonText[] = "Restore Tablespaces...";
// Below the web host: the help page on turning the binary log on.
inline constexpr char kBinaryLogHelpPath[] = "/mysql/backup/help/product/enable-binary-logs.php";

class CMySQLSession;

class CWizardSelectDbsPage : public CDatabaseSelectionPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 215;
    enum ControlIds : int {
        kIdLabel = 2122,
        kIdEnterDatabase = 2194,
        kIdFullBackup = 2173,
        kIdIncremental = 2343,
        kIdDifferential = 2349,
        kIdBackupSettings = 2199,
        kIdEnableLogs = 2494,
        kIdTablespaces = 2204,
    };

    explicit CWizardSelectDbsPage(ITaskRecordSheet& sheet);

    bool OnEnterPage() override;
    bool OnPageShown() override;
    bool OnLeavePage() override;

    // Rebuilds the tree from the database list (the placeholder while the list-empty flag is
    // set) and sets the Select All button from what it shows.
    void BuildDatabaseTree();
    // Lists every database of the source server with its objects into the database list, adds
    // back the entered names the server does not list, and rebuilds the tree. False (after
    // the error box) when the server could not be reached or could not list.
    bool RefreshDatabaseList();

    // 1: button 2188 reads "Select All" and checks everything; 0: "Deselect All".
    int m_SelectAllToggle = 1;
    // 0 while the tree is being built: clicks then leave the button alone.
    int m_TreeReady = 0;
    // The server node's options while the page is shown.
    CServerOptions m_ServerOptions;
    // Databases added with "Enter a database", in order.
    std::vector<std::string> m_EnteredNames;

    // How a refresh lists the server's databases with their objects on its open session: the
    // session's own listing (CMySQLSession::ListDatabaseItems); a test can put in a server
    // that does not list every database it lets the user select.
    using DatabaseLister = std::function<int(CMySQLSession&, std::vector<CDatabaseItem>&)>;
    DatabaseLister m_ListDatabases;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

  private:
    void OnEnterDatabase();
    void OnBackupSettings();
    void OnTablespaces();
    void OnSelectAll();
    void OnRefresh();
    void OpenBinaryLogHelp();
    void OnTreeClick();

    void SetSelectAllToggle(int toggle);
    // The database's objects into `item`; false after the error box.
    bool FetchEnteredDatabase(const std::string& name, CDatabaseItem& item);
    void AppendDatabaseItem(const CDatabaseItem& item);
    // The database list holds a database of that name (ASCII case ignored).
    bool IsDatabaseListed(const std::string& name) const;
    // The top-level database node of that name (ASCII case ignored); null when none.
    QTreeWidgetItem* FindDatabaseNode(const std::string& name) const;
};
