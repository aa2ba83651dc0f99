/*
 * Runs a dialog, or a page inside another window, whose controls are addressed by numeric id. The
 * first exec or show builds the controls, wires the buttons and calls OnInitDialog. From then on a
 * click goes through SendCommand, which settles exclusive boxes and dependent controls before
 * OnCommand acts on it. Bound variables are shown when they are bound and written back only by
 * StoreBoundValues, which OnOK calls, so they must outlive the dialog's use of them.
 */
#include "uikit/TavoCustomDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <climits>

#include "uikit/ControlIds.h"

int GetButtonCheckState(const QAbstractButton* button) {
    if (const auto* box = qobject_cast<const QCheckBox*>(button)) {
        switch (box->checkState()) {
            case Qt::Checked:
                return kChecked;
            case Qt::PartiallyChecked:
                return kIndeterminate;
            default:
                return kUnchecked;
        }
    }
    return button->isChecked() ? kChecked : kUnchecked;
}

// Any value other than kUnchecked and kIndeterminate checks the box, so an unusual number in a
// bound variable comes back as kChecked.
void SetButtonCheckState(QAbstractButton* button, int state) {
    if (auto* box = qobject_cast<QCheckBox*>(button)) {
        box->setCheckState(state == kUnchecked       ? Qt::Unchecked
                           : state == kIndeterminate ? Qt::PartiallyChecked
                                                     : Qt::Checked);
        return;
    }
    button->setChecked(state != kUnchecked);
}

namespace {

// The system's reading of a dialog item as a signed number: optional blanks around an optional
// minus sign and decimal digits that fit an int; anything else reads as 0.
int ReadSignedDecimal(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && t[i] == u'-') {
        negative = true;
        ++i;
    }
    if (i == t.size())
        return 0;
    long long value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return 0;
        value = value * 10 + (t[i].unicode() - u'0');
        // One more than INT_MAX may pass, as it is the magnitude of INT_MIN. Returning here also
        // keeps long digit strings from overflowing the sum.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    // Without a minus sign 2147483648 is still too large and reads as 0; with one it is INT_MIN
    // and is kept.
    if (value > INT_MAX || value < INT_MIN)
        return 0;
    return int(value);
}

QString EditText(QWidget* edit) {
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(edit))
        return rich->toPlainText();
    return {};
}

void SetEditText(QWidget* edit, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->setText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
        plain->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(edit)) {
        rich->setPlainText(text);
    }
}

}  // namespace

// No control exists yet after construction; Control() finds them only once EnsureInitialized has
// run.
CTavoCustomDialog::CTavoCustomDialog(unsigned templateId, QWidget* parent, Mode mode)
    : QDialog(parent), CTavoCustomImpl(this, templateId) {
    // Takes away the window flag that QDialog sets, so a page with a parent is embedded in it and
    // isWindow() is false. The key, OK and Cancel handling depend on that.
    if (mode == Mode::kChild)
        setWindowFlags(Qt::Widget);
}

CTavoCustomDialog::~CTavoCustomDialog() = default;

void CTavoCustomDialog::EnsureInitialized() {
    if (initialized_)
        return;
    // Set before the work starts, so that a nested call during the build does not build the
    // controls twice.
    initialized_ = true;
    buildUi();
    // Needs the controls from buildUi. A button that is created later, in OnInitDialog for
    // example, is not wired here.
    ConnectCommands();
    OnInitDialog();
}

int CTavoCustomDialog::exec() {
    EnsureInitialized();
    return QDialog::exec();
}

void CTavoCustomDialog::showEvent(QShowEvent* event) {
    EnsureInitialized();
    QDialog::showEvent(event);
}

void CTavoCustomDialog::keyPressEvent(QKeyEvent* event) {
    // Inside a sheet or tab, Esc and Enter belong to the window that holds the page.
    if (!isWindow() && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
                        event->key() == Qt::Key_Enter)) {
        // An ignored key event goes on to the parent widget. QDialog's own handling would close
        // the page on Esc or press a default button on Enter.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTavoCustomDialog::OnInitDialog() {
    ApplyUiStrings();
}

void CTavoCustomDialog::ConnectCommands() {
    ForEachControl(this, [this](QWidget* control) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (!button)
            return;
        const int id = GetControlId(button);
        // clicked comes from the user or from click(), not from setChecked. Code that changes a
        // check state itself must therefore call UpdateDependents for that control. The id is
        // captured now, so a later change of it has no effect on this connection.
        connect(button, &QAbstractButton::clicked, this, [this, id] { SendCommand(id); });
    });
}

void CTavoCustomDialog::SendCommand(int id) {
    if (IsCheckOrRadio(id)) {
        // OnExclusiveClick refreshes the dependents of the other group members only, so those of
        // the clicked button follow separately. Both run before OnCommand, which then sees the
        // settled state.
        OnExclusiveClick(id);
        UpdateDependents(id);
    }
    OnCommand(id);
}

// An override has to pass the OK and Cancel ids on to this method, or call OnOK and OnCancel
// itself.
void CTavoCustomDialog::OnCommand(int id) {
    if (id == kIdOkButton) {
        OnOK();
    } else if (id == kIdCancelButton) {
        OnCancel();
    }
}

void CTavoCustomDialog::OnOK() {
    if (!bindings_.empty())
        StoreBoundValues();
    // A page only stores its values and stays as it is; closing is left to the window that holds
    // it.
    if (isWindow())
        QDialog::accept();
}

// Stores nothing, so the bound variables keep the values they had.
void CTavoCustomDialog::OnCancel() {
    if (isWindow())
        QDialog::reject();
}

QWidget* CTavoCustomDialog::Control(int id) const {
    return FindControl(const_cast<CTavoCustomDialog*>(this), id);
}

void CTavoCustomDialog::GotoControl(int id) {
    if (QWidget* control = Control(id))
        control->setFocus(Qt::OtherFocusReason);
}

CTavoCustomDialog::ControlType CTavoCustomDialog::GetControlType(int id) const {
    QWidget* control = Control(id);
    if (!control)
        return kControlOther;
    // QTextBrowser derives from QTextEdit but is a viewer, so it must not count as an edit.
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QPlainTextEdit*>(control) ||
        (qobject_cast<QTextEdit*>(control) && !qobject_cast<QTextBrowser*>(control))) {
        return kControlEdit;
    }
    if (qobject_cast<QCheckBox*>(control))
        return kControlCheckBox;
    if (qobject_cast<QRadioButton*>(control))
        return kControlRadio;
    if (qobject_cast<QComboBox*>(control))
        return kControlCombo;
    return kControlOther;
}

bool CTavoCustomDialog::IsCheckBox(int id) const {
    return GetControlType(id) == kControlCheckBox;
}

bool CTavoCustomDialog::IsRadioButton(int id) const {
    return GetControlType(id) == kControlRadio;
}

bool CTavoCustomDialog::IsCheckOrRadio(int id) const {
    return IsCheckBox(id) || IsRadioButton(id);
}

// Binding an id again replaces its earlier binding. The control must exist by now, because its
// type is recorded here and StoreBoundValues casts by that type.
void CTavoCustomDialog::BindText(int id, std::string* value) {
    const ControlType type = GetControlType(id);
    const QString text = QString::fromStdString(*value);
    if (type == kControlEdit) {
        SetEditText(Control(id), text);
    } else if (type == kControlCombo) {
        auto* combo = static_cast<QComboBox*>(Control(id));
        for (int i = 0; i < combo->count(); ++i) {
            // The first item that begins with the text wins: "week" selects "Weekly", and storing
            // later writes "Weekly" back. Without a match the selection stays as it was.
            if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
                combo->setCurrentIndex(i);
                break;
            }
        }
    }
    bindings_[id] = {type, true, value, nullptr};
}

void CTavoCustomDialog::BindValue(int id, int* value) {
    const ControlType type = GetControlType(id);
    switch (type) {
        case kControlEdit:
            SetEditText(Control(id), QString::number(*value));
            break;
        case kControlCheckBox:
            SetButtonCheckState(static_cast<QAbstractButton*>(Control(id)), *value);
            break;
        case kControlRadio:
            // The value is an index into the radio group, so DeclareRadioGroup has to come first;
            // otherwise the group consists of this one button.
            SetRadioGroupIndex(id, *value);
            break;
        case kControlCombo: {
            auto* combo = static_cast<QComboBox*>(Control(id));
            // An index outside the list clears the selection. With five items a value of 7 shows
            // nothing and is stored back as -1 unless the user picks an item.
            combo->setCurrentIndex(*value >= 0 && *value < combo->count() ? *value : -1);
            break;
        }
        default:
            break;
    }
    bindings_[id] = {type, false, nullptr, value};
}

std::string CTavoCustomDialog::TextBytes(int id) const {
    if (GetControlType(id) != kControlEdit)
        return {};
    const QString shown = EditText(Control(id));
    // Bytes that are not valid UTF-8 turn into replacement characters when shown, and converting
    // those back would change the data. As long as the shown text still equals the bound text as
    // displayed, the original bytes are returned.
    const auto bound = bindings_.find(id);
    if (bound != bindings_.end() && bound->second.isText &&
        shown == QString::fromStdString(*bound->second.text))
        return *bound->second.text;
    return shown.toStdString();
}

void CTavoCustomDialog::StoreBoundValues() {
    for (auto& [id, binding] : bindings_) {
        QWidget* control = Control(id);
        // A control that no longer exists leaves its variable untouched.
        if (!control)
            continue;
        switch (binding.type) {
            case kControlEdit:
                if (binding.isText) {
                    *binding.text = TextBytes(id);
                } else {
                    *binding.number = ReadSignedDecimal(EditText(control));
                }
                break;
            case kControlCheckBox:
                if (!binding.isText) {
                    *binding.number = GetButtonCheckState(static_cast<QAbstractButton*>(control));
                }
                break;
            case kControlRadio:
                if (!binding.isText)
                    *binding.number = GetRadioGroupIndex(id);
                break;
            case kControlCombo: {
                auto* combo = static_cast<QComboBox*>(control);
                // A number takes the index, -1 for no selection, while a text keeps its old value
                // when nothing is selected.
                if (!binding.isText) {
                    *binding.number = combo->currentIndex();
                } else if (combo->currentIndex() >= 0) {
                    *binding.text = combo->itemText(combo->currentIndex()).toStdString();
                }
                break;
            }
            default:
                break;
        }
    }
}

void CTavoCustomDialog::SetExclusiveGroup(std::initializer_list<int> ids) {
    QList<int> members;
    for (int id : ids) {
        // -1 ends the list; ids after it are ignored.
        if (id == -1)
            break;
        members.append(id);
    }
    StoreExclusiveGroup(members);
}

void CTavoCustomDialog::StoreExclusiveGroup(const QList<int>& ids) {
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QList<int> others = ids;
        others.removeAt(i);
        // Each member maps to the rest: 10, 11, 12 gives 10 -> {11, 12}, 11 -> {10, 12} and 12 ->
        // {10, 11}. An id that is already in a group gets its entry replaced.
        exclusiveGroups_[ids[i]] = others;
    }
}

void CTavoCustomDialog::AddDependent(int controller, int dependent) {
    // Replaces the controller's whole list with this one control; SetDependents takes several.
    dependents_[controller] = QList<int>{dependent};
    UpdateDependents(controller);
}

void CTavoCustomDialog::SetDependents(int controller, std::initializer_list<int> dependents) {
    QList<int> list;
    for (int id : dependents) {
        if (id == -1)
            break;
        list.append(id);
    }
    dependents_[controller] = list;
    UpdateDependents(controller);
}

void CTavoCustomDialog::UpdateDependents(int controller) {
    const auto entry = dependents_.find(controller);
    // updating_ holds the controllers being worked on, so two that depend on each other do not
    // recurse without end.
    if (entry == dependents_.end() || updating_.count(controller))
        return;
    updating_.insert(controller);
    auto* button = qobject_cast<QAbstractButton*>(Control(controller));
    // A disabled or indeterminate controller disables its dependents, even if it was checked
    // before. isEnabledTo(this) leaves the dialog's own enabled state out of the test, so a
    // disabled page does not switch its controls off one by one.
    const bool enable =
        button && button->isEnabledTo(this) && GetButtonCheckState(button) == kChecked;
    const QList<int> dependents = entry->second;  // a nested update may replace the list
    for (int id : dependents) {
        QWidget* dependent = Control(id);
        if (!dependent)
            continue;
        dependent->setEnabled(enable);
        // A dependent may itself control others, and its enabled state has just been set, so the
        // change is passed down the chain.
        if (IsCheckOrRadio(id))
            UpdateDependents(id);
    }
    updating_.erase(controller);
}

void CTavoCustomDialog::OnExclusiveClick(int id) {
    const auto group = exclusiveGroups_.find(id);
    if (group == exclusiveGroups_.end())
        return;
    auto* clicked = qobject_cast<QAbstractButton*>(Control(id));
    const int state = clicked ? GetButtonCheckState(clicked) : kUnchecked;
    const QList<int> others = group->second;
    for (int other : others) {
        // Only check boxes are cleared here, and unchecking the clicked box leaves the others
        // alone. Clearing emits no clicked signal, so no command is sent for them and their
        // dependents are refreshed by hand.
        if (state == kChecked && IsCheckBox(other)) {
            SetButtonCheckState(static_cast<QAbstractButton*>(Control(other)), kUnchecked);
        }
        UpdateDependents(other);
    }
}

void CTavoCustomDialog::DeclareRadioGroup(std::initializer_list<int> ids) {
    QList<int> members(ids);
    if (members.isEmpty())
        return;
    // The first id names the group in the radio index methods and in BindValue. The buttons must
    // exist already, since ids without a radio button do not join the button group.
    radioGroups_[members.first()] = members;
    // The buttons exclude each other and no other radio button of the dialog.
    auto* group = new QButtonGroup(this);
    for (int id : members) {
        if (auto* radio = qobject_cast<QRadioButton*>(Control(id)))
            group->addButton(radio);
    }
}

const QList<int>* CTavoCustomDialog::RadioGroupOf(int firstId) const {
    const auto group = radioGroups_.find(firstId);
    return group == radioGroups_.end() ? nullptr : &group->second;
}

void CTavoCustomDialog::SetRadioGroupIndex(int firstId, int index) {
    // An undeclared id is treated as a group of one button.
    const QList<int> single{firstId};
    const QList<int>& members = RadioGroupOf(firstId) ? *RadioGroupOf(firstId) : single;
    // An index out of range changes nothing, so it cannot be used to clear the group.
    if (index < 0 || index >= members.size())
        return;
    if (auto* radio = qobject_cast<QRadioButton*>(Control(members[index])))
        radio->setChecked(true);
}

int CTavoCustomDialog::GetRadioGroupIndex(int firstId) const {
    const QList<int> single{firstId};
    const QList<int>& members = RadioGroupOf(firstId) ? *RadioGroupOf(firstId) : single;
    int index = 0;
    for (int id : members) {
        auto* radio = qobject_cast<QRadioButton*>(Control(id));
        if (radio && radio->isChecked())
            return index;
        // A missing control still takes up its position, so the indexes of later members do not
        // shift.
        ++index;
    }
    // No button checked gives the group's size, for example 3 for three buttons.
    // SetRadioGroupIndex ignores that value.
    return int(members.size());
}
