#include "wizard/servers/WizardServerPageBase.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "model/SavedConnections.h"
#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"
#include "wizard/connections/ConnectError.h"
#include "wizard/connections/ConnectWaitDlg.h"
#include "wizard/connections/MysqlOptionTab.h"
#include "wizard/connections/OptionMysqlGeneralDlg.h"
#include "wizard/connections/SaveConnectionDlg.h"
#include "wizard/connections/SavedConnectionStore.h"

namespace {

// The database list opens while the user waits on this thread: a server that stops answering
// after the connect must not hold the program for the engine's hour-long read bound.
constexpr unsigned int kListTimeoutSeconds = 30;

// The names of the server's databases (SHOW DATABASES, in the server's order). False with the
// client library's error number and text when the connect or the listing failed.
bool ListServerDatabases(const CConnectionBlock& connection, std::vector<std::string>& names,
                         unsigned int& errorNumber, std::string& errorText) {
    CMySQLSession session;
    session.Connector.ReadTimeoutSeconds = kListTimeoutSeconds;
    session.Connector.WriteTimeoutSeconds = kListTimeoutSeconds;
    CConnectionBlock settings = connection;
    settings.ResolveCharsetChoice();
    if (session.Open(settings) != kSessionOk || session.ListDatabases(names) != kSessionOk) {
        errorNumber = session.GetErrorNumber();
        session.GetErrorText(errorText);
        session.Close();
        return false;
    }
    session.Close();
    return true;
}

// The wait cursor while the user-interface thread waits for a server.
class CWaitCursor {
  public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace

CWizardServerPageBase::CWizardServerPageBase(unsigned templateId, ITaskRecordSheet& sheet)
    : CWizardPage(templateId, sheet) {}

QComboBox* CWizardServerPageBase::ConnectionCombo() const {
    return qobject_cast<QComboBox*>(Control(kIdConnections));
}

QComboBox* CWizardServerPageBase::DatabaseCombo() const {
    return qobject_cast<QComboBox*>(Control(kIdDatabase));
}

void CWizardServerPageBase::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 6);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->addWidget(MakeControl<QLabel>(this, kIdConnectionsLabel));
    auto* connections = MakeControl<QComboBox>(this, kIdConnections);
    connections->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connections->setMinimumContentsLength(24);
    top->addWidget(connections, 1);
    auto* save = MakeControl<QPushButton>(this, kIdSaveConnection);
    save->setAutoDefault(false);
    top->addWidget(save);
    layout->addLayout(top);

    placeholder_ = MakeControl<QWidget>(this, kIdPlaceholder);
    placeholder_->setProperty(kNoUiTextProperty, true);
    layout->addWidget(placeholder_, 1);
    tab_ = new CMysqlOptionTab(this);

    BuildExtraRows(layout);
    // Only a choice of the user loads a saved connection: a refill of the list selects too,
    // and must not overwrite what was typed.
    connect(connections, &QComboBox::activated, this, &CWizardServerPageBase::OnConnectionSelected);
}

void CWizardServerPageBase::BuildExtraRows(QVBoxLayout*) {}

void CWizardServerPageBase::OnInitDialog() {
    CWizardPage::OnInitDialog();
    tab_->CreateTab(placeholder_, TaskConnection());
}

void CWizardServerPageBase::OnCommand(int id) {
    if (id == kIdSaveConnection) {
        OnSaveConnection();
    } else {
        CWizardPage::OnCommand(id);
    }
}

bool CWizardServerPageBase::OnEnterPage() {
    RefillConnectionCombo();
    // Typing starts where the connection does.
    tab_->MysqlPage().GotoControl(COptionMysqlGeneralDlg::kIdHost);
    return CWizardPage::OnEnterPage();
}

bool CWizardServerPageBase::OnLeavePage() {
    tab_->SaveSettings(TaskConnection());
    return CWizardPage::OnLeavePage();
}

void CWizardServerPageBase::RefillConnectionCombo() {
    QComboBox* combo = ConnectionCombo();
    const int selected = combo->currentIndex();
    combo->clear();
    for (const CConnectionRecord& record : g_SavedConnections.Snapshot())
        combo->addItem(QString::fromStdString(record.Name));
    combo->setCurrentIndex(selected < combo->count() ? selected : -1);
}

void CWizardServerPageBase::OnConnectionSelected(int index) {
    CConnectionRecord record;
    if (index < 0 || !g_SavedConnections.At(size_t(index), record))
        return;
    CConnectionBlock connection = record;
    connection.ID = -1;
    connection.Name.clear();
    tab_->LoadConnection(connection);
}

void CWizardServerPageBase::OnSaveConnection() {
    if (!tab_->ValidateActivePage(true))
        return;
    std::string name;
    if (!RunSaveConnectionDialog(this, name))
        return;
    CConnectionBlock connection;
    tab_->SaveSettings(connection);
    connection.Name = name;
    AddSavedConnection(this, connection);
    QComboBox* combo = ConnectionCombo();
    combo->addItem(QString::fromStdString(name));
    combo->setCurrentIndex(combo->count() - 1);
}

int CWizardServerPageBase::ListDatabasesOnDropDown() {
    DatabaseCombo()->clear();
    if (!tab_->ValidateActivePage(false))
        return -1;
    CConnectionBlock connection;
    tab_->SaveSettings(connection);
    return FillDatabaseCombo(connection);
}

int CWizardServerPageBase::FillDatabaseCombo(const CConnectionBlock& connection) {
    std::vector<std::string> names;
    unsigned int errorNumber = 0;
    std::string errorText;
    bool listed = false;
    {
        CWaitCursor wait;
        listed = ListServerDatabases(connection, names, errorNumber, errorText);
    }
    if (!listed) {
        ShowConnectError(this, errorNumber, QString::fromStdString(errorText));
        return -1;
    }
    QStringList items;
    for (const std::string& name : names)
        items.append(QString::fromStdString(name));
    // The list is sorted as the user reads it, whatever order the server gave.
    std::sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QComboBox* combo = DatabaseCombo();
    combo->addItems(items);
    if (!combo->isEditable())
        combo->setCurrentIndex(-1);  // a database is chosen by the user, never by the refill
    return int(names.size());
}

CConnectionBlock& CWizardDbServerPage::TaskConnection() {
    return GetTaskRecord().SourceServer;
}

void CWizardDbServerPage::OnInitDialog() {
    CWizardServerPageBase::OnInitDialog();
    // The edit sheet asks for a refresh of its database lists when the source changes.
    connect(&Tab(), &CMysqlOptionTab::connectionChanged, this, &CWizardPage::connectionChanged);
}

bool CWizardDbServerPage::CollectDatabases(const char* question, const std::string& database) {
    if (AppMessageBox(this, QString::fromUtf8(question), kMbYesNoCancel | kMbIconQuestion) !=
        kIdYes) {
        return false;
    }
    CConnectionBlock connection;
    Tab().SaveSettings(connection);
    CConnectWaitDlg wait(this);
    wait.SetConnection(connection);
    wait.SetDatabaseName(database);
    if (wait.DoModal() == kIdOk) {
        CopyCollectedDatabases(GetTaskRecord().BackupOptions.arrDatabase, wait);
        return true;
    }
    // A stop by the user has no error to show.
    if (wait.ErrorNumber() != 0 || !wait.ErrorText().isEmpty())
        ShowConnectError(this, wait.ErrorNumber(), wait.ErrorText());
    return false;
}

CConnectionBlock& CWizardDesDbServerPage::TaskConnection() {
    return GetTaskRecord().DestinationServer;
}
