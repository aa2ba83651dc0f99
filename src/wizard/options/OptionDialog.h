#pragma once
// COptionDialog: the base of every option dialog (global, per task and per connection). An
// option dialog edits a working copy that its opener fills before exec() and reads back only
// after OK; Cancel leaves the opener's values alone. OptionDialogRunners.h does both for every
// dialog. Besides the dialog base, this gives the layout pieces that the option dialogs share.
// Thread safety: UI thread only.
#include <QStringList>

#include "model/ConnectionRecords.h"
#include "uikit/ControlIds.h"
#include "uikit/TavoCustomDialog.h"

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CTavoLimitNumberEdit;

class COptionDialog : public CTavoCustomDialog {
    Q_OBJECT

  public:
    // Control ids that several option dialogs share.
    static constexpr int kIdUsername = 2052;
    static constexpr int kIdPassword = 2054;
    static constexpr int kIdReset = 2081;
    static constexpr int kIdPort = 2189;
    static constexpr int kIdPortUpDown = 2192;
    static constexpr int kIdProxyOptions = 2252;
    static constexpr int kIdUseProxy = 2262;

    // A popup by default; the connection page is a child inside its tab control.
    explicit COptionDialog(unsigned templateId, QWidget* parent = nullptr,
                           Mode mode = Mode::kPopup);

    // Whether the check box or radio button with that id is checked.
    bool IsChecked(int id) const;

  protected:
    // The dialog base's steps; then the dialog keeps the size its layout asks for.
    void OnInitDialog() override;

    // Controls with their template texts (the interface strings replace them when they have
    // one). An id of 0 makes a static text that carries no id.
    QLabel* MakeLabel(QWidget* parent, int id, const QString& text);
    QCheckBox* MakeCheck(QWidget* parent, int id, const QString& text);
    QRadioButton* MakeRadio(QWidget* parent, int id, const QString& text);
    QGroupBox* MakeGroup(QWidget* parent, int id, const QString& title);
    QPushButton* MakeButton(QWidget* parent, int id, const QString& text);
    // A line edit that shows its text as dots.
    QLineEdit* MakePasswordEdit(QWidget* parent, int id);
    // A number edit (CTavoNormalNumberEdit) tagged `id` with the limits its owner checks, and
    // its up-down buddy `upDownId`, side by side in one row widget returned for the layout. The
    // arrows step within the limits and follow the edit's enabled state; `width` above 0 caps
    // the edit's width.
    QWidget* MakeNumberRow(QWidget* parent, int id, int upDownId, int minimum, int maximum,
                           int width = 0);
    // The same for a port edit (CTavoPortEdit, 1 to 65535).
    QWidget* MakePortRow(QWidget* parent, int id, int upDownId);
    // The row of standard buttons: "Reset to default" (2081) on the left when asked for, OK and
    // Cancel on the right.
    QHBoxLayout* MakeButtonRow(bool withReset);

    // Gives a list its template items when the interface strings gave it none.
    void FillComboIfEmpty(int id, const QStringList& items);
    // Replaces the items of a list whose items are fixed in code.
    void SetComboItems(int id, const QStringList& items);
    // The selection of a list; -1 for none or no such list.
    int ComboSelection(int id) const;
    // The text of an edit or of an editable list; "" for other controls.
    QString ControlText(int id) const;
    void SetControlText(int id, const QString& text);

    // Opens the proxy dialog on a copy of `proxy`; OK writes the copy back (the "Options..."
    // button of the FTP, SMTP, SSH and HTTP dialogs).
    void EditProxy(CProxyBlock& proxy);

    // While a test runs on a worker thread: the dialog takes no input and the wait cursor
    // shows; false undoes both. Setting the state it has changes nothing.
    void SetBusy(bool busy);
    bool IsBusy() const { return busy_; }

  private:
    bool busy_ = false;

    // Puts the edit and a new up-down buddy into one row widget.
    QWidget* MakeSpinRow(CTavoLimitNumberEdit* edit, int upDownId);
};
