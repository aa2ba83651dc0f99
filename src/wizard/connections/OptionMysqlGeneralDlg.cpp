/*
 * Edits a working copy of one MySQL connection through controls bound to its fields.
 * Initialisation fills the character-set list and then loads the controls; validation checks what
 * they show, and OnOK writes it back to the copy. A connection test validates and stores in the
 * same way, then gives a snapshot to a worker thread, whose end comes back through OnTestEnded.
 * The worker pointer marks a running test, and the initialised flag holds back change signals
 * during the first load.
 */
#include "wizard/connections/OptionMysqlGeneralDlg.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/BrowseEdit.h"
#include "uikit/NumberEdits.h"
#include "uikit/OptionNotes.h"
#include "uikit/UiServices.h"
#include "wizard/connections/ConnectError.h"
#include "wizard/connections/ConnectionJobs.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/sheet/FieldChecks.h"
#include "wizard/workers/DialogWorker.h"

namespace {

// Both places take the same name: with "SSL protocol" it reads "Please set the SSL protocol
// Settings if you want to Use SSL protocol."
constexpr char kSettingsMissingText[] = "Please set the %s Settings if you want to Use %s.";
constexpr char kTunnelsExcludeText[] =
    "If you want to Use SSH tunneling, then you can't use HTTP tunneling.";
constexpr char kConnectedText[] =
    "Successfully connected to the MySQL server!\n\nMySQL version: %s";

// The check boxes whose clicks count as a change of the connection.
constexpr int kProtocolBoxes[] = {
    COptionMysqlGeneralDlg::kIdUseCompression, COptionMysqlGeneralDlg::kIdUseSsl,
    COptionMysqlGeneralDlg::kIdUseSsh,         COptionMysqlGeneralDlg::kIdUseSharedMemory,
    COptionMysqlGeneralDlg::kIdUseNamedPipe,   COptionMysqlGeneralDlg::kIdUseSocketFile,
    COptionMysqlGeneralDlg::kIdUseHttp,
};

}  // namespace

COptionMysqlGeneralDlg::COptionMysqlGeneralDlg(QWidget* owner)
    : COptionDialog(kTemplateId, owner, Mode::kChild) {
    // CMysqlOptionTab uses this title as the label of the tab.
    setWindowTitle(QStringLiteral("MySQL"));
}

// The worker goes first, because its end callback captures this page and must not outlive it. The
// busy state is cleared after that, since OnTestEnded may not have run to do so.
COptionMysqlGeneralDlg::~COptionMysqlGeneralDlg() {
    worker_.reset();
    SetBusy(false);
}

// The worker exists from the start of a test until OnTestEnded drops it, so this is already false
// when the result box shows and testFinished is emitted.
bool COptionMysqlGeneralDlg::IsTestRunning() const {
    return worker_ != nullptr;
}

// The list is built once, on the first call. The first entry must stay first: LoadControls and
// CharsetChoice treat index 0 as the automatic choice, which is stored as an empty string.
const QStringList& COptionMysqlGeneralDlg::CharsetChoices() {
    static const QStringList choices = {
        QStringLiteral("Automatically detect"),
        QStringLiteral("Do not detect"),
        QStringLiteral("UTF8"),
        QStringLiteral("Latin1"),
        QStringLiteral("Latin2"),
        QStringLiteral("Latin5"),
        QStringLiteral("Latin7"),
        QStringLiteral("UCS2"),
        QStringLiteral("ASCII"),
        QStringLiteral("BINARY"),
        QStringLiteral("Big5"),
        QStringLiteral("GB2312"),
        QStringLiteral("GBK"),
        QStringLiteral("Dec8"),
        QStringLiteral("GREEK"),
        QStringLiteral("CP850"),
        QStringLiteral("CP852"),
        QStringLiteral("CP866"),
        QStringLiteral("CP932"),
        QStringLiteral("CP1250"),
        QStringLiteral("CP1251"),
        QStringLiteral("CP1256"),
        QStringLiteral("CP1257"),
        QStringLiteral("HP8"),
        QStringLiteral("KOI8R"),
        QStringLiteral("KOI8U"),
        QStringLiteral("SWE7"),
        QStringLiteral("UJIS"),
        QStringLiteral("SJIS"),
        QStringLiteral("HEBREW"),
        QStringLiteral("TIS620"),
        QStringLiteral("EUCKR"),
        QStringLiteral("ARMSCII8"),
        QStringLiteral("KEYBCS"),
        QStringLiteral("MACCE"),
        QStringLiteral("MACROMAN"),
        QStringLiteral("GEOSTD8"),
        QStringLiteral("EUCJPMS"),
    };
    return choices;
}

void COptionMysqlGeneralDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Host name or IP address:")), 0, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdHost), 0, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Port:")), 0, 2);
    grid->addWidget(MakePortRow(this, kIdPort, kIdPortUpDown), 0, 3);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("User name:")), 1, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdUsername), 1, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Password:")), 2, 0);
    grid->addWidget(MakePasswordEdit(this, kIdPassword), 2, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("Character set:")), 3, 0);
    auto* charset = MakeControl<QComboBox>(this, kIdCharset);
    // The user may type a character set that is not in the list. NoInsert keeps typed text from
    // becoming an item, so the list and its index 0 stay as CharsetChoices gives them.
    charset->setEditable(true);
    charset->setInsertPolicy(QComboBox::NoInsert);
    charset->setMaxVisibleItems(15);
    grid->addWidget(charset, 3, 1);
    grid->addWidget(MakeButton(this, kIdTestConnection, QStringLiteral("Test Connection")), 3, 2, 1,
                    2);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 220);
    layout->addLayout(grid);

    // One option a row: its box, its settings button or name, and for the options that runs do
    // not apply (every connection is a TCP/IP one with host, port, user, password, database and
    // character set) the note that says so. The options are kept with the connection all the
    // same.
    auto* protocols = new QGroupBox(this);
    auto* rows = new QGridLayout(protocols);
    int row = 0;
    // Adds one option row and advances the shared row counter, so the order of the calls is the
    // order on screen: compression gets row 0, SSL row 1 and the socket file row 6. A null second
    // widget leaves column 1 empty, and applied == false puts the note in column 2.
    auto addRow = [&](int checkId, const char* text, QWidget* second, bool applied) {
        rows->addWidget(MakeCheck(protocols, checkId, QString::fromLatin1(text)), row, 0);
        if (second != nullptr)
            rows->addWidget(second, row, 1);
        if (!applied)
            rows->addWidget(MakeNotAppliedNote(protocols), row, 2);
        ++row;
    };
    addRow(kIdUseCompression, "Use compression protocol", nullptr, false);
    addRow(kIdUseSsl, "Use SSL",
           MakeButton(protocols, kIdSslSettings, QStringLiteral("SSL Settings...")), false);
    addRow(kIdUseSsh, "Use SSH tunneling",
           MakeButton(protocols, kIdSshSettings, QStringLiteral("SSH Settings...")), false);
    // Hidden, as the HTTP tunnel is; its value still goes with the connection.
    addRow(kIdUseHttp, "Use HTTP tunneling",
           MakeButton(protocols, kIdHttpSettings, QStringLiteral("HTTP Settings...")), true);
    // Only hidden, not left out: LoadControls still binds the box and puts it in a group with SSH,
    // and OnOK stores its value.
    for (int id : {int(kIdUseHttp), int(kIdHttpSettings)})
        Control(id)->hide();
    // Windows kinds: LoadControls disables them.
    addRow(kIdUseSharedMemory, "Use shared-memory protocol",
           MakeControl<QLineEdit>(protocols, kIdSharedMemoryName), true);
    addRow(kIdUseNamedPipe, "Use named-pipe protocol",
           MakeControl<QLineEdit>(protocols, kIdNamedPipeName), true);
    addRow(kIdUseSocketFile, "Use socket file",
           MakeControl<CBrowseEdit>(protocols, kIdSocketFilePath), false);
    rows->setColumnStretch(1, 1);
    rows->setVerticalSpacing(2);
    rows->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(protocols);

    auto* noFunction = MakeButton(this, kIdNoFunction, QStringLiteral("Help"));
    noFunction->setEnabled(false);
    noFunction->hide();
    layout->addStretch(1);

    // Each ID in this list must belong to a QLineEdit or a class derived from it, as the cast is
    // unchecked. Check boxes are missing here because their clicks arrive through OnCommand.
    for (int id : {int(kIdHost), int(kIdPort), int(kIdUsername), int(kIdPassword),
                   int(kIdSharedMemoryName), int(kIdNamedPipeName), int(kIdSocketFilePath)}) {
        // textChanged also fires when code sets the text, so OnSettingChanged needs the
        // initialised_ test to stay silent while the fields are first filled.
        connect(static_cast<QLineEdit*>(Control(id)), &QLineEdit::textChanged, this,
                &COptionMysqlGeneralDlg::OnSettingChanged);
    }
    // Only the user's choices count: a programmatic change of the index or text does not.
    connect(charset, &QComboBox::activated, this, &COptionMysqlGeneralDlg::OnSettingChanged);
    connect(charset->lineEdit(), &QLineEdit::textEdited, this,
            &COptionMysqlGeneralDlg::OnSettingChanged);
}

void COptionMysqlGeneralDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    // The page always lives in a tab, whose size it takes (down to its minimum), not the fixed
    // size of an option dialog in a window of its own.
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    static_cast<CBrowseEdit*>(Control(kIdSocketFilePath))->EnableFileBrowseButton();
    // The items must be in place before LoadControls, which reads the text of item 0 when the
    // connection has no character set.
    SetComboItems(kIdCharset, CharsetChoices());
    static_cast<QComboBox*>(Control(kIdCharset))->setCurrentIndex(0);
    LoadControls();
    // Set last, so that the text changes made by LoadControls above are not reported as the
    // user's.
    initialised_ = true;
}

// Runs at initialisation and again whenever an owner replaces the working copy. The bindings point
// to members of connection_, whose addresses stay the same when a new value is assigned to it. The
// character set is not bound, because its shown text and its stored value can differ.
void COptionMysqlGeneralDlg::LoadControls() {
    BindText(kIdHost, &connection_.Host);
    BindValue(kIdPort, &connection_.Port);
    BindText(kIdUsername, &connection_.Username);
    BindText(kIdPassword, &connection_.Password);
    BindValue(kIdUseCompression, &connection_.UseCompression);
    BindValue(kIdUseSsl, &connection_.UseSSL);
    BindValue(kIdUseSsh, &connection_.UseSSH);
    BindValue(kIdUseHttp, &connection_.UseHTTP);
    BindValue(kIdUseSharedMemory, &connection_.UseSharedMemory);
    BindText(kIdSharedMemoryName, &connection_.SharedMemoryName);
    BindValue(kIdUseNamedPipe, &connection_.UseNamedPIPE);
    BindText(kIdNamedPipeName, &connection_.NamedPIPEName);
    BindValue(kIdUseSocketFile, &connection_.UseSocketFile);
    BindText(kIdSocketFilePath, &connection_.SocketFilePath);

    auto* charset = static_cast<QComboBox*>(Control(kIdCharset));
    if (!connection_.Charset.empty()) {
        // Sets the text only and picks no list item, so the index may not match it. For a stored
        // "GBK" the index can stay 0 while the box shows "GBK"; CharsetChoice allows for that by
        // comparing the text too.
        charset->setEditText(QString::fromStdString(connection_.Charset));
    } else {
        // Both the index and the text are reset, because CharsetChoice returns the empty string
        // only when both stand for item 0.
        charset->setCurrentIndex(0);
        charset->setEditText(charset->itemText(0));
    }

    // SSH and HTTP tunnelling exclude each other, and so do the three local connection kinds;
    // compression and SSL combine freely with them.
    SetExclusiveGroup({kIdUseSsh, kIdUseHttp});
    SetExclusiveGroup({kIdUseSharedMemory, kIdUseNamedPipe, kIdUseSocketFile});
    AddDependent(kIdUseSsl, kIdSslSettings);
    AddDependent(kIdUseSsh, kIdSshSettings);
    AddDependent(kIdUseHttp, kIdHttpSettings);
    AddDependent(kIdUseSharedMemory, kIdSharedMemoryName);
    AddDependent(kIdUseNamedPipe, kIdNamedPipeName);
    AddDependent(kIdUseSocketFile, kIdSocketFilePath);
    // Connection kinds of Windows: shown with what the connection holds, never chosen here.
    for (const auto& [check, name] : {std::pair{kIdUseSharedMemory, kIdSharedMemoryName},
                                      std::pair{kIdUseNamedPipe, kIdNamedPipeName}}) {
        for (int id : {int(check), int(name)}) {
            // Done after the dependents are set up, so that the name field ends up disabled even
            // when its box is checked.
            Control(id)->setEnabled(false);
            Control(id)->setToolTip(WindowsOnlyConnectionText());
        }
    }

    // Puts the user at the first missing login field: no user name leads there, a user name such
    // as "root" without a password leads to the password, and with both filled the focus is left
    // alone.
    if (connection_.Username.empty()) {
        GotoControl(kIdUsername);
    } else if (connection_.Password.empty()) {
        GotoControl(kIdPassword);
    }
}

// Reads the controls rather than the working copy, so it can run before OnOK has stored them. The
// checks stop at the first failure, so the user sees one warning at a time.
bool COptionMysqlGeneralDlg::ValidateSettings(bool skipUserName) {
    if (!CheckRequiredField(*this, kIdHost, "Host name or IP address"))
        return false;
    // Port 0 is refused, and 65535 is the highest TCP port number.
    if (!CheckNumberField(*this, kIdPort, 1, 65535, "MySQL Port"))
        return false;
    if (!skipUserName && !CheckRequiredField(*this, kIdUsername, "Username"))
        return false;
    if (IsChecked(kIdUseSsh) && IsChecked(kIdUseHttp))
        return RefuseField(*this, QString::fromUtf8(kTunnelsExcludeText), kIdUseSsh);
    // The settings dialogs keep their values in the connection, not in this page's controls.
    if (IsChecked(kIdUseSsl) && connection_.SSLOptions.CA.empty()) {
        return RefuseField(*this,
                           FormatMessage(kSettingsMissingText, {"SSL protocol", "SSL protocol"}),
                           kIdSslSettings);
    }
    if (IsChecked(kIdUseSsh) && connection_.SSHOptions.Host.empty()) {
        return RefuseField(*this,
                           FormatMessage(kSettingsMissingText, {"SSH Tunneling", "SSH Tunneling"}),
                           kIdSshSettings);
    }
    if (IsChecked(kIdUseHttp) && connection_.HTTPOptions.URL.empty()) {
        return RefuseField(
            *this, FormatMessage(kSettingsMissingText, {"HTTP Tunneling", "HTTP Tunneling"}),
            kIdHttpSettings);
    }
    // The Windows kinds cannot be changed here, so their names are not asked for.
    if (IsChecked(kIdUseSocketFile) && !CheckSocketFile())
        return false;
    return true;
}

// Accepts the path only if it exists and is a socket: an empty text, a failed stat, a plain file
// and a directory are all refused with the same message. stat follows symbolic links, so a link to
// a socket passes.
bool COptionMysqlGeneralDlg::CheckSocketFile() {
    // A socket cannot be opened for reading like a file; stat tells what the path is.
    const QByteArray path = ControlText(kIdSocketFilePath).toLocal8Bit();
    struct stat status {};
    if (!path.isEmpty() && ::stat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode))
        return true;
    return RefuseField(*this, FormatMessage(kPleaseSelectFileText, {"name of Socket Protocol"}),
                       kIdSocketFilePath);
}

// Needs both tests for the automatic choice. Index 0 with "Latin1" typed over it gives "Latin1",
// while index 0 with its own text gives "". Typed text is returned as it stands, without a check
// against the list.
QString COptionMysqlGeneralDlg::CharsetChoice() const {
    const auto* charset = static_cast<const QComboBox*>(Control(kIdCharset));
    if (charset->currentIndex() == 0 && charset->currentText() == charset->itemText(0))
        return {};
    return charset->currentText();
}

void COptionMysqlGeneralDlg::OnOK() {
    // Stored by hand because the combo box has no binding; the base class then stores the bound
    // controls.
    connection_.Charset = CharsetChoice().toStdString();
    COptionDialog::OnOK();
}

// The four buttons are handled completely here and return. Other commands, the OK command and the
// check boxes included, go on to the base class.
void COptionMysqlGeneralDlg::OnCommand(int id) {
    lastCommandId_ = id;
    switch (id) {
        case kIdTestConnection:
            OnTestConnection();
            return;
        case kIdSslSettings:
            OnSslSettings();
            return;
        case kIdSshSettings:
            OnSshSettings();
            return;
        case kIdHttpSettings:
            OnHttpSettings();
            return;
        default:
            break;
    }
    // settingChanged goes out before the base class handles the click, so a directly connected
    // slot runs ahead of that handling.
    for (int box : kProtocolBoxes) {
        if (id == box)
            OnSettingChanged();
    }
    COptionDialog::OnCommand(id);
}

void COptionMysqlGeneralDlg::OnSettingChanged() {
    if (initialised_)
        emit settingChanged();
}

void COptionMysqlGeneralDlg::OnTestConnection() {
    // ValidateSettings comes last in the condition, so no warning appears and no focus moves while
    // the page is busy or a test is running.
    if (IsBusy() || worker_ || !ValidateSettings(false))
        return;
    // What the page shows is what is tested: the character-set choice included.
    OnOK();
    // Each test gets a new state object, so an earlier result cannot show up in this one. The page
    // and the job share ownership, which keeps it alive for whichever needs it longer.
    testState_ = std::make_shared<CConnectionJobState>();
    worker_ = std::make_unique<CDialogWorker>(this);
    // The job gets its own copy of the connection, so the worker thread never reads connection_,
    // which belongs to the UI thread. The stop token lets the job be told to end early.
    const bool started = worker_->Start(
        [state = testState_, connection = connection_](CWorkerLink& link) {
            return TestConnectionJob(connection, link.StopToken(), *state);
        },
        [this](int exitCode) { OnTestEnded(exitCode); });
    // Input is blocked only once the worker has started. After a failed start the worker is
    // dropped, so IsTestRunning is false and the button can be used again.
    if (started) {
        SetBusy(true);
    } else {
        worker_.reset();
    }
}

void COptionMysqlGeneralDlg::OnTestEnded(int exitCode) {
    worker_->Wait();  // the end is the job's last call: the thread is at its end
    // The worker and the busy state are cleared before a box opens, so the page is no longer
    // marked as testing while the user reads the result.
    worker_.reset();
    SetBusy(false);
    // Moved into a local, which keeps the result alive for the box and leaves testState_ empty for
    // the next test.
    const auto state = std::move(testState_);
    // An exit code other than these two shows no box, but testFinished is still emitted below.
    if (exitCode == kJobSucceeded) {
        AppMessageBox(this, FormatMessage(kConnectedText, {state->serverVersion}),
                      kMbOk | kMbIconInformation);
    } else if (exitCode == kJobFailed) {
        ShowConnectError(this, state->errorNumber, QString::fromStdString(state->errorText));
    }
    emit testFinished();
}

// The dialog works on the SSL settings inside the working copy, where ValidateSettings looks for
// the CA.
void COptionMysqlGeneralDlg::OnSslSettings() {
    RunSslOptions(this, connection_.SSLOptions);
}

// Takes the working copy's SSH settings by the same route; ValidateSettings requires their Host
// when SSH is checked.
void COptionMysqlGeneralDlg::OnSshSettings() {
    RunSshOptions(this, connection_.SSHOptions);
}

// As above for HTTP, where the URL is the required value. The button that leads here is hidden by
// buildUi.
void COptionMysqlGeneralDlg::OnHttpSettings() {
    RunHttpOptions(this, connection_.HTTPOptions);
}
