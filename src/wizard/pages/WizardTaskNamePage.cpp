/*
 * Edits a task's name and comment and refuses to leave while the name is empty or belongs to
 * another task. Both fields are bound to the record in OnInitDialog, but the checks read the name
 * from its edit, because the record gets the new text only afterwards.
 */
#include "wizard/pages/WizardTaskNamePage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "model/TaskItemList.h"
#include "tasks/host/TaskHost.h"
#include "uikit/ControlIds.h"
#include "wizard/sheet/FieldChecks.h"

CWizardTaskNamePage::CWizardTaskNamePage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardTaskNamePage::buildUi() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 12, 10, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    grid->addWidget(MakeControl<QLabel>(this, kIdNameLabel), 0, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdName), 0, 1);
    auto* commentLabel = MakeControl<QLabel>(this, kIdCommentLabel);
    commentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(commentLabel, 1, 0);
    auto* comment = MakeControl<QPlainTextEdit>(this, kIdComment);
    comment->setFixedHeight(180);
    grid->addWidget(comment, 1, 1);
    grid->setRowStretch(2, 1);
}

void CWizardTaskNamePage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    CTaskRecord& task = GetTaskRecord();
    BindText(kIdName, &task.Name);
    BindText(kIdComment, &task.Comments);
}

bool CWizardTaskNamePage::OnEnterPage() {
    GotoControl(kIdName);
    return true;
}

// A negative id means no task has the name. The task's own ID is let through, so a task with ID 7
// may keep its name: the search finds 7, which is no conflict. Storing comes last, so a refused
// name does not reach the record here.
bool CWizardTaskNamePage::OnLeavePage() {
    const std::string name = static_cast<QLineEdit*>(Control(kIdName))->text().toStdString();
    const int32_t id = FindTaskIdByName(g_TaskItemList, name);
    if (id >= 0 && id != GetTaskRecord().ID) {
        return RefuseField(*this, QString::fromUtf8(kDuplicateTaskNameText), kIdName);
    }
    if (name.empty())
        return RefuseField(*this, FormatMessage(kPleaseEnterText, {"Task Name"}), kIdName);
    StoreBoundValues();
    return true;
}
