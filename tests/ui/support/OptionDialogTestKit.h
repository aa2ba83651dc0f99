#pragma once
// Shared pieces of the option-dialog tests: control access by id, clicks that go through the
// dialog's command routing, the program's interface strings, and answering a modal dialog that
// the code under test opens with exec().
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "datafiles/DataFilePassword.h"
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

// Loads the interface-string file that the build made into g_UiStringTable.
inline bool LoadProgramUiStrings() {
    std::string password;
    if (ResolveDataFilePassword(std::getenv(kDataPasswordVariable), BRISKLYN_CONFIG_FILE,
                                password) != 0) {
        return false;
    }
    g_UiStringTable.Clear();
    return LoadUiStringFile(QStringLiteral(BRISKLYN_UI_STRING_FILE), password, g_UiStringTable) ==
           0;
}

// Once a modal dialog other than `outer` is up (within five seconds), calls `act` with it;
// `act` ends it (or leaves it to the test to fail). Schedule this before the call that runs
// the dialog with exec().
inline void WhenModalOpens(std::function<void(CTavoCustomDialog&)> act, QWidget* outer = nullptr) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act, outer] {
        auto* modal = qobject_cast<CTavoCustomDialog*>(QApplication::activeModalWidget());
        const bool ready = modal && modal != outer && modal->isVisible();
        if (!ready && clock->elapsed() < 5000)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (ready) {
            act(*modal);
        } else if (QWidget* stuck = QApplication::activeModalWidget()) {
            stuck->close();
        }
    });
    timer->start();
}

}  // namespace optiontest
