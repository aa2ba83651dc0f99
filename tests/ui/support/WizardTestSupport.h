#pragma once
// Shared pieces of the wizard's UI tests: the program's interface strings, a stand-in sheet
// that holds a task record for pages tested on their own, and acting on a modal dialog that
// the code under test opens with exec().
#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>

#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/LogIndexTable.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "uikit/UiStringTable.h"
#include "wizard/sheet/TaskRecordSheet.h"

namespace wizardtest {

// Loads the interface-string file the build made into g_UiStringTable, and makes its password
// the data-file password of the process (set before any data file is touched).
inline bool LoadProgramUiStrings() {
    std::string password;
    if (ResolveDataFilePassword(std::getenv(kDataPasswordVariable), BRISKLYN_CONFIG_FILE,
                                password) != 0) {
        return false;
    }
    qputenv(kDataPasswordVariable, QByteArray::fromStdString(password));
    g_UiStringTable.Clear();
    return LoadUiStringFile(QStringLiteral(BRISKLYN_UI_STRING_FILE), password, g_UiStringTable) ==
           0;
}

// Puts back what the wizard's tests change of the program's globals: the interface strings,
// the task list, the run-log table, the options and the data folder.
inline void ClearProgramState() {
    g_UiStringTable.Clear();
    g_TaskItemList.FreeTaskItemList();
    g_LogIndexTable.Reset();
    g_SystemOptions.Assign(CSystemOptions{});
    g_DataFolder.Set("");
}

// A dialog of class Dialog made with `args` and initialised (its controls built), for the
// interface-string catalogue.
template <class Dialog, class... Args>
std::unique_ptr<QWidget> InitializedDialog(Args&&... args) {
    auto dialog = std::make_unique<Dialog>(std::forward<Args>(args)...);
    dialog->EnsureInitialized();
    return dialog;
}

// A window that holds a task record, as the wizard or the edit sheet would.
class TestSheet : public QWidget, public ITaskRecordSheet {
  public:
    explicit TestSheet(bool editSheet = false, QString title = QStringLiteral("Back up"))
        : editSheet_(editSheet), title_(std::move(title)) {
        resize(570, 374);
    }
    CTaskRecord task;

    CTaskRecord& SheetTaskRecord() override { return task; }
    bool IsEditSheet() const override { return editSheet_; }
    QString TaskTypeTitle() const override { return title_; }
    QWidget* SheetWindow() override { return this; }

  private:
    bool editSheet_;
    QString title_;
};

// A stand-in sheet holding one page of class Page, initialised (the page is the sheet's child
// and goes with it).
template <class Page>
std::unique_ptr<QWidget> PageInTestSheet(bool editSheet = false) {
    auto sheet = std::make_unique<TestSheet>(editSheet);
    auto* page = new Page(*sheet);
    page->EnsureInitialized();
    page->resize(sheet->size());
    return sheet;
}

// Calls `act` with the next modal dialog of class T once it is shown (polled every few
// milliseconds, for at most `timeoutMs`). Register it before the call that opens the dialog.
// `act` may close the dialog or open further ones. *seen (when given) tells whether it ran.
template <class T>
void WhenModal(std::function<void(T*)> act, bool* seen = nullptr, int timeoutMs = 10000) {
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, [timer, act, seen, deadline] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (!dialog) {
            // Nothing opened: whatever waits for a modal dialog must not hang the test.
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        if (seen)
            *seen = true;
        act(dialog);
    });
    timer->start(5);
}

}  // namespace wizardtest
