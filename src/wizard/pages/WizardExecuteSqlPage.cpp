/*
 * Lets the user choose whether a task runs SQL, and edit a script for before and one for after it.
 * The two scripts get the same row of controls, built in one loop from their id sets, and the same
 * button handler. buildUi creates the controls that OnInitDialog then binds to the task record and
 * links by dependency. The event filter notes which edit had the focus last, and OnCommand uses
 * that note to decide where pasted text goes.
 */
#include "wizard/pages/WizardExecuteSqlPage.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "wizard/sheet/FieldChecks.h"

CWizardExecuteSqlPage::CWizardExecuteSqlPage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardExecuteSqlPage::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 10);
    layout->setSpacing(6);
    layout->addWidget(MakeControl<QRadioButton>(this, kIdNoSql));
    layout->addWidget(MakeControl<QRadioButton>(this, kIdRunSql));

    auto* scripts = new QVBoxLayout;
    scripts->setContentsMargins(22, 2, 0, 0);
    scripts->setSpacing(4);
    for (const auto& [use, ids] : {std::pair{kIdUseBefore, kBeforeIds}, {kIdUseAfter, kAfterIds}}) {
        auto* row = new QHBoxLayout;
        row->addWidget(MakeControl<QCheckBox>(this, use));
        row->addStretch(1);
        AddSqlEditButtons(this, row, ids);
        scripts->addLayout(row);
        QPlainTextEdit* edit = MakeSqlEdit(this, ids.edit);
        // Routes the edit's focus events through eventFilter, which could not track the last used
        // edit without it.
        edit->installEventFilter(this);
        scripts->addWidget(edit, 1);
        scripts->addSpacing(6);
    }
    layout->addLayout(scripts, 1);
}

void CWizardExecuteSqlPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    CTaskRecord& task = GetTaskRecord();
    DeclareRadioGroup({kIdNoSql, kIdRunSql});
    // The radio group declared above is bound through its first button, so the declaration comes
    // first.
    BindValue(kIdNoSql, &task.UseSQLCmd);
    BindValue(kIdUseBefore, &task.UseSQLCmdBegin);
    BindValue(kIdUseAfter, &task.UseSQLCmdEnd);
    BindText(kIdBefore, &task.SQLCmdBegin);
    BindText(kIdAfter, &task.SQLCmdEnd);

    SetExclusiveGroup({kIdNoSql, kIdRunSql});
    SetDependents(kIdRunSql, {kIdUseBefore, kIdUseAfter});
    SetDependents(kIdUseBefore, {kIdBefore, kIdBeforeSelectAll, kIdBeforeEmpty, kIdBeforePaste,
                                 kIdBeforeAddFile});
    SetDependents(kIdUseAfter,
                  {kIdAfter, kIdAfterSelectAll, kIdAfterEmpty, kIdAfterPaste, kIdAfterAddFile});
}

bool CWizardExecuteSqlPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == Control(kIdBefore)) {
            lastFocusedEdit_ = kIdBefore;
        } else if (watched == Control(kIdAfter)) {
            lastFocusedEdit_ = kIdAfter;
        }
    }
    // The event is only observed here; the base class still decides whether it is consumed.
    return CWizardPage::eventFilter(watched, event);
}

void CWizardExecuteSqlPage::OnCommand(int id) {
    for (const CSqlEditIds& ids : {kBeforeIds, kAfterIds}) {
        if (!ids.IsButton(id))
            continue;
        // The caret of an edit the user was not working in says nothing: pasted text goes to
        // its end.
        RunSqlEditButton(*this, ids, id, lastFocusedEdit_ != ids.edit);
        // A paste makes its edit the current one. With lastFocusedEdit_ at 0, a first paste goes
        // to the end; a second one into the same edit then goes to its caret.
        if (id == ids.paste)
            lastFocusedEdit_ = ids.edit;
        return;
    }
    CWizardPage::OnCommand(id);
}

// A script is required only while both "run SQL" and its own switch are checked, so an unused
// script may stay empty. The first failed check keeps the user on the page.
bool CWizardExecuteSqlPage::OnLeavePage() {
    if (IsChecked(kIdRunSql)) {
        if (IsChecked(kIdUseBefore) && !CheckRequiredField(*this, kIdBefore, "Before starting"))
            return false;
        if (IsChecked(kIdUseAfter) && !CheckRequiredField(*this, kIdAfter, "After ending"))
            return false;
    }
    return CWizardPage::OnLeavePage();
}
