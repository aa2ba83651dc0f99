#include "wizard/pages/WizardTaskInformationPage.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiHelpers.h"
#include "wizard/pages/TaskSummary.h"

CWizardTaskInformationPage::CWizardTaskInformationPage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardTaskInformationPage::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* description = MakeControl<QLabel>(this, kIdDescription);
    description->setWordWrap(true);
    description->setProperty(kNoUiTextProperty, true);  // the page caption's second piece
    layout->addWidget(description);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addWidget(MakeControl<QLabel>(this, kIdSummaryLabel));
    auto* summary = MakeControl<QPlainTextEdit>(this, kIdSummary);
    summary->setReadOnly(true);
    // The counts line and long paths are wider than the page: they wrap (a path where it
    // must) rather than run on out of sight.
    summary->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    summary->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(summary, 1);
}

void CWizardTaskInformationPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    QStringList pieces;
    SplitText(QStringLiteral("\n"), windowTitle(), pieces);
    if (pieces.size() > 1)
        static_cast<QLabel*>(Control(kIdDescription))->setText(pieces[1]);
}

bool CWizardTaskInformationPage::OnEnterPage() {
    const std::string summary =
        BuildTaskSummary(GetTaskRecord(), Sheet().TaskTypeTitle().toStdString());
    // The edit breaks lines at "\n"; a CR would show as a character of its own.
    static_cast<QPlainTextEdit*>(Control(kIdSummary))
        ->setPlainText(QString::fromStdString(summary).remove(u'\r'));
    m_FirstEntry = 0;
    return true;
}
