/*
 * Gives the option dialogs their shared way to build controls and to read and set them by id. The
 * Make functions create controls under a given parent; number and port edits both end in
 * MakeSpinRow, which pairs the edit with its arrows and keeps their enabled states equal. The
 * accessors tolerate an id of the wrong control type by returning a neutral value or doing
 * nothing. SetBusy ties the enabled state of the dialog to the wait cursor.
 */
#include "wizard/options/OptionDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "uikit/ControlIds.h"
#include "uikit/NumberEdits.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

// Keeps an up-down control's enabled state equal to its edit's, so that a dependent edit that
// the dialog disables takes its arrows with it.
class CEnabledFollower : public QObject {
  public:
    CEnabledFollower(QWidget* leader, QWidget* follower)
        : QObject(leader), leader_(leader), follower_(follower) {
        // The filter sees only later changes, so the next line copies the state that the leader
        // has now. The leader is the parent of this object and deletes it.
        leader->installEventFilter(this);
        follower->setEnabled(leader->isEnabled());
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends EnabledChange also when a parent is disabled, so the arrows follow when SetBusy
        // disables the whole dialog.
        if (watched == leader_ && event->type() == QEvent::EnabledChange)
            follower_->setEnabled(leader_->isEnabled());
        // False lets the event go on to the edit itself.
        return false;
    }

  private:
    QWidget* leader_;
    QWidget* follower_;
};

}  // namespace

COptionDialog::COptionDialog(unsigned templateId, QWidget* parent, Mode mode)
    : CTavoCustomDialog(templateId, parent, mode) {}

void COptionDialog::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    // SetFixedSize ties the window to the layout's size hint: the user cannot resize it, and it
    // adapts when its content changes. A dialog without a layout is left alone.
    if (layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QLabel* COptionDialog::MakeLabel(QWidget* parent, int id, const QString& text) {
    if (id == 0)
        return new QLabel(text, parent);
    return MakeControl<QLabel>(parent, id, text);
}

QCheckBox* COptionDialog::MakeCheck(QWidget* parent, int id, const QString& text) {
    return MakeControl<QCheckBox>(parent, id, text);
}

QRadioButton* COptionDialog::MakeRadio(QWidget* parent, int id, const QString& text) {
    return MakeControl<QRadioButton>(parent, id, text);
}

QGroupBox* COptionDialog::MakeGroup(QWidget* parent, int id, const QString& title) {
    if (id == 0)
        return new QGroupBox(title, parent);
    return MakeControl<QGroupBox>(parent, id, title);
}

QPushButton* COptionDialog::MakeButton(QWidget* parent, int id, const QString& text) {
    auto* button = MakeControl<QPushButton>(parent, id, text);
    // Qt makes push buttons in a dialog auto-default, so one with the focus would take over as
    // default button. Turning this off leaves that role to OK.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* COptionDialog::MakePasswordEdit(QWidget* parent, int id) {
    auto* edit = MakeControl<QLineEdit>(parent, id);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QWidget* COptionDialog::MakeSpinRow(CTavoLimitNumberEdit* edit, int upDownId) {
    // The row takes the edit's place under its old parent, so the edit must have been created with
    // one. The edit then moves into the row.
    auto* row = new QWidget(edit->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    edit->setParent(row);
    auto* upDown = MakeControl<CTavoUpDown>(row, upDownId);
    upDown->SetBuddy(edit);
    layout->addWidget(edit, 1);
    layout->addWidget(upDown);
    // Runs after the buddy is attached and, for number edits, after MakeNumberRow has set the
    // limits, so both are known when the arrows get their range.
    edit->SetSpinRange();
    // Not leaked: the follower belongs to the edit.
    new CEnabledFollower(edit, upDown);
    return row;
}

QWidget* COptionDialog::MakeNumberRow(QWidget* parent, int id, int upDownId, int minimum,
                                      int maximum, int width) {
    auto* edit = MakeControl<CTavoNormalNumberEdit>(parent, id);
    edit->SetLimits(minimum, maximum);
    // A width of 0 leaves the edit free to grow; the cap applies to the edit, not to the arrows
    // beside it.
    if (width > 0)
        edit->setMaximumWidth(width);
    return MakeSpinRow(edit, upDownId);
}

QWidget* COptionDialog::MakePortRow(QWidget* parent, int id, int upDownId) {
    auto* edit = MakeControl<CTavoPortEdit>(parent, id);
    edit->setMaximumWidth(70);
    return MakeSpinRow(edit, upDownId);
}

QHBoxLayout* COptionDialog::MakeButtonRow(bool withReset) {
    // The row has no parent yet, so the caller must add it to a layout to hand over ownership. The
    // buttons already belong to the dialog.
    auto* row = new QHBoxLayout;
    if (withReset)
        row->addWidget(MakeButton(this, kIdReset, QStringLiteral("&Reset to default")));
    row->addStretch(1);
    // Made with MakeControl and not MakeButton, because this is the one button of the row that is
    // to be the default.
    auto* ok = MakeControl<QPushButton>(this, kIdOkButton, QStringLiteral("O&K"));
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(MakeButton(this, kIdCancelButton, QStringLiteral("&Cancel")));
    return row;
}

void COptionDialog::FillComboIfEmpty(int id, const QStringList& items) {
    // Items that are already there stay, so they must be in the same order as `items` wherever a
    // position is stored.
    if (auto* combo = qobject_cast<QComboBox*>(Control(id)); combo && combo->count() == 0)
        combo->addItems(items);
}

void COptionDialog::SetComboItems(int id, const QStringList& items) {
    if (auto* combo = qobject_cast<QComboBox*>(Control(id))) {
        // Clearing loses the selection, and refilling does not bring it back; a caller that needs
        // the old index must set it again.
        combo->clear();
        combo->addItems(items);
    }
}

int COptionDialog::ComboSelection(int id) const {
    auto* combo = qobject_cast<QComboBox*>(Control(id));
    return combo ? combo->currentIndex() : -1;
}

bool COptionDialog::IsChecked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    // Any state other than kChecked gives false, as does an id that belongs to no button.
    return button && GetButtonCheckState(button) == kChecked;
}

QString COptionDialog::ControlText(int id) const {
    return FieldText(*this, id);
}

// Writes to line edits and editable lists; other controls, a QPlainTextEdit included, keep their
// content.
void COptionDialog::SetControlText(int id, const QString& text) {
    QWidget* control = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable()) {
        combo->setEditText(text);
    }
}

void COptionDialog::EditProxy(CProxyBlock& proxy) {
    // The result can be ignored, since a cancelled dialog leaves `proxy` unchanged.
    RunProxyOptions(this, proxy);
}

void COptionDialog::SetBusy(bool busy) {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Without this
    // return, two calls with true would leave the wait cursor behind after one false, and a first
    // call with false could remove a cursor set elsewhere.
    if (busy == busy_)
        return;
    busy_ = busy;
    setEnabled(!busy);
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}
