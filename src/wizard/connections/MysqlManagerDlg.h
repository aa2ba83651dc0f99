#pragma once
// "MySQL Server Manager" (dialog 241): the saved connections in a grid, in the order of
// g_SavedConnections, with a toolbar to add, edit, delete and move them. Each command changes
// the list and connections.dat at once (SavedConnectionStore.h), so the dialog returns nothing
// and Cancel undoes nothing. A command whose rows no longer match the list (a row's ID is not
// the ID of the record at its place) rebuilds the grid and changes nothing else.
// Thread safety: UI thread only.
#include <QList>
#include <QString>

#include "model/ConnectionRecords.h"
#include "uikit/TavoCustomDialog.h"

class CTavoDialogToolBar;
class CTavoGridCtrl;

// The protocol summary of the grid's fourth column: "TCP/IP" unless shared memory, a named
// pipe or a socket file is on ("Shared-Memory", "Named PIPE", "Socket"), then "Compression",
// "SSL" and "SSH" as they are on, joined by ", ".
QString BuildConnectionSummary(const CConnectionBlock& connection);

class CMysqlManagerDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 241;
    static constexpr int kIdGrid = 40690;
    enum Command : int {
        kCmdAdd = 40600,
        kCmdEdit = 40601,
        kCmdDelete = 40603,
        kCmdMoveUp = 40604,
        kCmdMoveDown = 40605,
    };
    enum Column : int {
        kColName,
        kColHost,
        kColPort,
        kColProtocols,
        kColUsername,
        kColPassword,
        kColComment,
        kColumnCount,
    };

    explicit CMysqlManagerDlg(QWidget* parent = nullptr);

    CTavoGridCtrl& Grid() const { return *grid_; }
    CTavoDialogToolBar& ToolBar() const { return *toolBar_; }

    // One row per saved connection, in order; the row's data (kGridRowDataRole on the first
    // column) is the connection's ID.
    void FillConnectionGrid();

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

  private:
    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnMove(int step);

    void FillConnectionRow(const CConnectionRecord& record, int row);
    // The selected rows, sorted by row index.
    QList<int> SelectedRows(bool ascending) const;
    // True when each row's ID is the ID of the record at its place.
    bool RowsMatchList(const QList<int>& rows) const;
    void SelectRows(const QList<int>& rows);
    void UpdateCommandStates();

    CTavoDialogToolBar* toolBar_ = nullptr;
    CTavoGridCtrl* grid_ = nullptr;
};

// Opens the manager modally over `parent` (the main window's command).
void RunConnectionManager(QWidget* parent);
