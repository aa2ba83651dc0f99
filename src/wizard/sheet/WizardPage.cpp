#include "wizard/sheet/WizardPage.h"

#include <QAbstractButton>

CWizardPage::CWizardPage(unsigned templateId, ITaskRecordSheet& sheet)
    : CTavoCustomDialog(templateId, sheet.SheetWindow(), Mode::kChild), sheet_(sheet) {
    // A page covers what lies under it in the sheet (the first page covers the header band).
    setAutoFillBackground(true);
}

CWizardPage::~CWizardPage() = default;

bool CWizardPage::OnEnterPage() {
    m_FirstEntry = 0;
    return true;
}

bool CWizardPage::OnPageShown() {
    return true;
}

bool CWizardPage::OnLeavePage() {
    StoreBoundValues();
    if (isWindow())
        QDialog::accept();
    return true;
}

bool CWizardPage::IsChecked(int id) const {
    const auto* button = qobject_cast<QAbstractButton*>(Control(id));
    return button && button->isChecked();
}
