#include "wizard/pages/WizardEnterSqlPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "engine/sql/SqlScriptParser.h"
#include "uikit/ControlIds.h"
#include "wizard/sheet/FieldChecks.h"

std::vector<std::string> SplitScriptStatements(std::string_view script) {
    CSqlScriptParser parser;
    // A file the script sources, a program it names, are for the run to read or refuse.
    parser.KeepClientCommands = 1;
    std::string tail;
    parser.Reset(tail);
    parser.SplitStatements(nullptr, script);
    // A last statement without its delimiter is one as well; a rest of blanks and comments
    // would be an empty statement, which the server refuses.
    parser.CompletePendingStatement();
    std::vector<std::string> statements;
    parser.GetStatements(statements);
    // The task file keeps each statement on one line.
    for (std::string& statement : statements)
        statement = NormalizeSqlText(statement);
    // A statement cut inside a quote or a comment is kept as typed, for the server to refuse.
    parser.Reset(tail);
    std::string last = NormalizeSqlText(tail);
    if (!last.empty())
        statements.push_back(std::move(last));
    return statements;
}

CWizardEnterSqlPage::CWizardEnterSqlPage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardEnterSqlPage::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 10);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addWidget(MakeControl<QLabel>(this, kIdLabel));
    row->addStretch(1);
    AddSqlEditButtons(this, row, kScriptIds);
    layout->addLayout(row);
    layout->addWidget(MakeSqlEdit(this, kIdScript), 1);
}

void CWizardEnterSqlPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    BindText(kIdScript, &GetTaskRecord().SQLCmdMid);
}

bool CWizardEnterSqlPage::OnEnterPage() {
    CWizardPage::OnEnterPage();
    GotoControl(kIdScript);
    return true;
}

void CWizardEnterSqlPage::OnCommand(int id) {
    if (kScriptIds.IsButton(id)) {
        // The text goes where the caret is.
        RunSqlEditButton(*this, kScriptIds, id, false);
        return;
    }
    CWizardPage::OnCommand(id);
}

bool CWizardEnterSqlPage::OnLeavePage() {
    if (!CheckRequiredField(*this, kIdScript, "SQL Script"))
        return false;
    GetTaskRecord().SQLStatements =
        SplitScriptStatements(FieldText(*this, kIdScript).toStdString());
    return CWizardPage::OnLeavePage();
}
