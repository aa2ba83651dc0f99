#pragma once
// Shared pieces of the option-dialog tests: control access by id, clicks that go through the
// dialog's command routing, the outcome of OK, and acting on a modal dialog that the code under
// test opens with exec(). The interface strings come from the wizard tests' support.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <type_traits>

#include "support/WizardTestSupport.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/TavoCustomDialog.h"
#include "uikit/UiStringTable.h"

namespace optiontest {

inline QLineEdit* Edit(CTavoCustomDialog& d, int id) {
    return qobject_cast<QLineEdit*>(d.Control(id));
}
inline QComboBox* Combo(CTavoCustomDialog& d, int id) {
    return qobject_cast<QComboBox*>(d.Control(id));
}
inline QAbstractButton* Button(CTavoCustomDialog& d, int id) {
    return qobject_cast<QAbstractButton*>(d.Control(id));
}
inline bool Checked(CTavoCustomDialog& d, int id) {
    return Button(d, id)->isChecked();
}
inline bool Enabled(CTavoCustomDialog& d, int id) {
    return d.Control(id)->isEnabledTo(&d);
}
// A click as the user makes it: the button changes state, then the dialog routes the command.
inline void Click(CTavoCustomDialog& d, int id) {
    Button(d, id)->click();
}
inline void SetText(CTavoCustomDialog& d, int id, const QString& text) {
    if (auto* edit = Edit(d, id)) {
        edit->setText(text);
    } else if (auto* combo = Combo(d, id)) {
        combo->setEditText(text);
    }
}
inline void PressOk(CTavoCustomDialog& d) {
    Click(d, CTavoCustomDialog::kIdOkButton);
}
inline bool Accepted(CTavoCustomDialog& d) {
    return d.result() == QDialog::Accepted;
}

// The texts of the message boxes shown so far.
inline QStringList MessageTexts(const CScriptedUiServices& services) {
    QStringList texts;
    for (const auto& call : services.messages.Calls())
        texts << call.text;
    return texts;
}

// Shows the dialog, applies `change`, presses OK and checks the outcome: with a message, that
// warning alone, the focus on `focus` (when not 0) and the dialog still open; without one, no
// box and the dialog closed with OK.
template <class Dialog>
void VerifyOkOutcome(Dialog& dialog, const CScriptedUiServices& services,
                     const std::function<void(Dialog&)>& change, const QString& message,
                     int focus) {
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    change(dialog);
    PressOk(dialog);
    QCOMPARE(MessageTexts(services), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(Accepted(dialog), message.isEmpty());
    QCOMPARE(dialog.isVisible(), !message.isEmpty());
    if (focus)
        QCOMPARE(QApplication::focusWidget(), dialog.Control(focus));
}

// Calls `act` with the next modal dialog of class Dialog once it is shown (the wizard tests'
// WhenModal, with the dialog by reference). Schedule it before the call that runs the dialog
// with exec(); for a dialog that an open one opens, name the inner dialog's class.
template <class Dialog = CTavoCustomDialog>
void WhenModalOpens(std::type_identity_t<std::function<void(Dialog&)>> act) {
    wizardtest::WhenModal<Dialog>([act](Dialog* dialog) { act(*dialog); });
}

// The note that runs do not use an option, shown in the row of the option's control `id`
// (level with it); null when there is none.
inline const QLabel* NoteBeside(CTavoCustomDialog& d, int id) {
    const QWidget* control = d.Control(id);
    const QPoint middle = control->mapTo(&d, control->rect().center());
    for (const QLabel* note : d.findChildren<QLabel*>(QStringLiteral("notAppliedNote"))) {
        const QRect area(note->mapTo(&d, QPoint(0, 0)), note->size());
        if (note->isVisible() && middle.y() >= area.top() && middle.y() <= area.bottom() &&
            area.left() > middle.x())
            return note;
    }
    return nullptr;
}

}  // namespace optiontest
