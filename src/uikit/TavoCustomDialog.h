#pragma once
// CTavoCustomDialog: the base of every dialog, wizard page, option page and docked pane dialog.
// It builds its controls in code (buildUi, each control tagged with its id), takes its caption
// and control texts from the interface strings of its template id, binds controls to variables
// by id, keeps exclusive check-box groups and enabled-state dependents up to date, and closes
// on OK or Cancel only when it is a window of its own (a page inside a sheet or tab stays).
// Thread safety: UI thread only.
#include <QDialog>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

#include "uikit/CustomImpl.h"

class QAbstractButton;

// Check states as the dialogs store them.
enum CheckState : int {
    kUnchecked = 0,
    kChecked = 1,
    kIndeterminate = 2,
};

// The stored check state of a check box or radio button; Qt's states converted explicitly.
int GetButtonCheckState(const QAbstractButton* button);
// Sets it: 0 unchecked, 2 indeterminate (the box becomes three-state), anything else checked.
void SetButtonCheckState(QAbstractButton* button, int state);

class CTavoCustomDialog : public QDialog, public CTavoCustomImpl {
    Q_OBJECT

  public:
    // What kind of control an id names, decided by the widget's class each time it is asked.
    enum ControlType : int {
        kControlEdit = 0,      // QLineEdit, QPlainTextEdit, QTextEdit (not an HTML view)
        kControlCheckBox = 1,  // QCheckBox
        kControlRadio = 2,     // QRadioButton
        kControlCombo = 3,     // QComboBox
        kControlOther = 4,     // any other widget, or no control with that id
    };
    // A popup closes on OK and Cancel; a child sits inside a sheet, tab or pane and never does.
    enum class Mode { kPopup, kChild };

    // The ids of the standard buttons: their clicks reach OnOK and OnCancel.
    static constexpr int kIdOkButton = 1;
    static constexpr int kIdCancelButton = 2;

    explicit CTavoCustomDialog(unsigned templateId, QWidget* parent = nullptr,
                               Mode mode = Mode::kPopup);
    ~CTavoCustomDialog() override;

    // Initialises once: buildUi(), then OnInitDialog() (texts first, then the derived dialog's
    // bindings). Showing the dialog or exec() call it; a sheet calls it for each page.
    void EnsureInitialized();
    bool IsInitialized() const { return initialized_; }
    int exec() override;

    // A command reaches the dialog as a button click would: relations first (for a check box or
    // radio button id), then OnCommand. Toolbars and menus of the dialog send theirs here.
    void SendCommand(int id);

    // The control with that id (not inside a nested dialog or page); null when there is none.
    QWidget* Control(int id) const;
    // Puts the keyboard focus on the control (validation failures do).
    void GotoControl(int id);

    // Puts the text into the control and records the binding. Edit: its text; combo box: the
    // first item that begins with the text, ignoring case, is selected (when none does, the
    // selection stays). Other kinds: nothing is put. The variable must outlive the dialog's use.
    void BindText(int id, std::string* value);
    // Puts the number into the control and records the binding. Edit: the decimal text; check
    // box: the check state; radio button: the index in its radio group; combo box: the current
    // index (-1 or out of range: none). A later binding of an id replaces an earlier one.
    void BindValue(int id, int* value);
    // The text of edit `id` as the bytes it stands for: while the edit shows the text bound to
    // it unchanged, that text's own bytes (a value that is not UTF-8, such as a path of another
    // encoding, shows with U+FFFD and keeps its bytes); otherwise what the edit holds, in
    // UTF-8. "" for a control that is no edit.
    std::string TextBytes(int id) const;
    // Reads every bound control back into its variable: edit (number): its text as a signed
    // decimal, 0 when it is none; edit (text): TextBytes; check box: 0, 1 or 2; radio: the
    // group index; combo (number): the current index, -1 for none; combo (text): the selected
    // item's text, unchanged when nothing is selected; other kinds: nothing.
    void StoreBoundValues();

    // Checking one member of the group unchecks the other check boxes of it.
    void SetExclusiveGroup(std::initializer_list<int> ids);
    void StoreExclusiveGroup(const QList<int>& ids);
    // The controller's dependents become exactly [dependent] / the listed ids (replacing any
    // earlier list); then UpdateDependents(controller).
    void AddDependent(int controller, int dependent);
    void SetDependents(int controller, std::initializer_list<int> dependents);
    // Enables the controller's dependents while the controller is enabled and exactly checked,
    // else disables them; dependents that are check boxes or radio buttons pass it on to their
    // own dependents. A cycle in the relation is cut where it closes.
    void UpdateDependents(int controller);
    // When the control is checked, unchecks the other check boxes of its exclusive group (radio
    // buttons are left alone); then re-evaluates the dependents of every other member.
    void OnExclusiveClick(int id);

    // The ids of one radio group in order; its buttons exclude each other and no others. A
    // radio button that is in no declared group is a group of one.
    void DeclareRadioGroup(std::initializer_list<int> ids);
    // Checks the index-th button of the group that begins at `firstId`; a negative or too large
    // index checks nothing.
    void SetRadioGroupIndex(int firstId, int index);
    // The position of the checked button in that group; the group's size when none is checked.
    int GetRadioGroupIndex(int firstId) const;

    ControlType GetControlType(int id) const;
    bool IsCheckBox(int id) const;
    bool IsRadioButton(int id) const;
    bool IsCheckOrRadio(int id) const;

  protected:
    // Creates the controls (MakeControl with this dialog or its containers as parent).
    virtual void buildUi() {}
    // After buildUi: applies the interface strings. A derived dialog calls the base first, then
    // binds its values and declares its groups and dependents.
    virtual void OnInitDialog();
    // OK: stores the bound values (when there are any); closes only a popup with Accepted.
    virtual void OnOK();
    // Cancel: closes only a popup with Rejected.
    virtual void OnCancel();
    // A button of the dialog was clicked: the relations are already updated. The base sends
    // the OK and Cancel ids to OnOK and OnCancel.
    virtual void OnCommand(int id);

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct TControlValue {
        ControlType type;
        bool isText;
        std::string* text;
        int* number;
    };

    void ConnectCommands();
    const QList<int>* RadioGroupOf(int firstId) const;

    bool initialized_ = false;
    std::map<int, TControlValue> bindings_;
    std::map<int, QList<int>> exclusiveGroups_;  // member -> the other members
    std::map<int, QList<int>> dependents_;       // controller -> dependents
    std::map<int, QList<int>> radioGroups_;      // first id -> the ids in order
    std::set<int> updating_;                     // controllers being evaluated (cycle guard)
};
