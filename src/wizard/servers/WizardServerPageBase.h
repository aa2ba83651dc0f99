#pragma once
// The server and database pages of the wizard and the edit sheet: each edits one MySQL
// connection of the task (the source or the destination) with the connection tab control,
// offers the saved connections in combo 2127 and can save the connection on screen under a
// new name. The database pages add a database combo (2129) that lists the server's databases
// as it opens.
//
// CWizardServerPageBase holds what the four pages share; CWizardDbServerPage (the source pages)
// and CWizardDesDbServerPage (the destination pages) pick the connection. The task's
// connection is written only when the page is left; entering refreshes only the saved
// connections, so what the user typed stays while the page is revisited.
// Thread safety: UI thread only.
#include <string>

#include "model/ConnectionRecords.h"
#include "wizard/sheet/WizardPage.h"

class CMysqlOptionTab;
class QComboBox;
class QVBoxLayout;

class CWizardServerPageBase : public CWizardPage {
    Q_OBJECT

  public:
    enum ControlIds : int {
        kIdConnectionsLabel = 2115,
        kIdConnections = 2127,
        kIdSaveConnection = 2328,
        kIdPlaceholder = 2117,
        kIdDatabase = 2129,  // the database pages only
    };

    // Re-reads the saved connections into combo 2127; the selected position stays.
    bool OnEnterPage() override;
    // The tab's connection into the task's, then the bound values. True.
    bool OnLeavePage() override;

    // Combo 2127 holds the saved connections' names; the same position stays selected (none
    // when nothing was, or when the list has become shorter than it).
    void RefillConnectionCombo();
    // Lists the server's databases into combo 2129: a session with `connection`, bounded by
    // its time-outs. The number of names, or -1 when the connect or the listing failed (the
    // connect error has been shown then).
    int FillDatabaseCombo(const CConnectionBlock& connection);

    CMysqlOptionTab& Tab() { return *tab_; }
    QComboBox* ConnectionCombo() const;
    QComboBox* DatabaseCombo() const;

  protected:
    CWizardServerPageBase(unsigned templateId, ITaskRecordSheet& sheet);

    // The task's connection this page edits.
    virtual CConnectionBlock& TaskConnection() = 0;
    // Rows a page adds below the connection tab.
    virtual void BuildExtraRows(QVBoxLayout* layout);

    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

    // The saved connection at `index` on screen, as a new connection (no ID, no name).
    void OnConnectionSelected(int index);
    // Saves the connection on screen under a name the user enters.
    void OnSaveConnection();
    // Combo 2129 is about to open: it lists the databases of the connection on screen.
    // Returns what FillDatabaseCombo returned, or -1 when the page's checks refused.
    int ListDatabasesOnDropDown();

  private:
    QWidget* placeholder_ = nullptr;
    CMysqlOptionTab* tab_ = nullptr;
};

// The source pages: the task's SourceServer.
class CWizardDbServerPage : public CWizardServerPageBase {
    Q_OBJECT

  protected:
    using CWizardServerPageBase::CWizardServerPageBase;
    CConnectionBlock& TaskConnection() override;
    void OnInitDialog() override;

    // Asks `question`; on Yes collects the databases of the connection on screen (all of them,
    // or `database` alone) with the connect-and-collect dialog into the task's selection list.
    // False, the page staying, on any answer but Yes, on a failure (its connect error shown)
    // and when the user stops the collection.
    bool CollectDatabases(const char* question, const std::string& database);
};

// The destination pages: the task's DestinationServer.
class CWizardDesDbServerPage : public CWizardServerPageBase {
    Q_OBJECT

  protected:
    using CWizardServerPageBase::CWizardServerPageBase;
    CConnectionBlock& TaskConnection() override;
};
