/*
 * Gives a test its own set of folders and a program state reset to its defaults. The constructor
 * settles the password, clears the global lists, options and queues, creates the folders and
 * points the environment and QSettings at them; the destructor clears the globals again.
 * Environment and globals belong to the whole process, so two such objects must not be in use at
 * once.
 */
#include "support/AppTestFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RecordQueue.h"
#include "model/SavedConnections.h"
#include "model/TaskItemList.h"
#include "model/WorkForFile.h"
#include "uikit/UiServices.h"
#include "uikit/UiStringTable.h"

namespace apptest {

namespace {

// Through Qt, whose readers (the QtTest watchdog thread reads its timeout at every test
// function) take the same lock: a plain setenv races with them.
void SetVariable(const char* name, const std::string& value) {
    qputenv(name, QByteArray::fromStdString(value));
}

void DrainQueue(CRecordQueue& queue) {
    CLogRecord record;
    // Each record is dropped; the loop ends only when the queue reports that it is empty.
    while (queue.PopOldest(record) != kQueueEmpty) {
    }
}

}  // namespace

void UseTestPassword() {
    std::string password;
    ResolveDataFilePassword(std::getenv(kDataPasswordVariable), BRISKLYN_CONFIG_FILE, password);
    // The resolved password goes back into the environment, where LoadTestUiStrings and other
    // readers of the variable pick it up.
    SetVariable(kDataPasswordVariable, password);
    QCoreApplication::setOrganizationName(QStringLiteral("Quennex"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwell"));
}

// Call UseTestPassword first: the password for the string file is read from the environment.
bool LoadTestUiStrings() {
    return LoadUiStringFile(QStringLiteral(BRISKLYN_UI_STRING_FILE),
                            qgetenv(kDataPasswordVariable).toStdString(), g_UiStringTable) == 0;
}

bool UseTestPasswordStringsAndUtc() {
    UseTestPassword();
    SetVariable("TZ", "UTC");
    ::tzset();
    return LoadTestUiStrings();
}

// Each entry is "name|password" and must contain the bar. With "a|1" refused and "b|2" accepted,
// prompts ends at 2 and the answer is OK; with both refused it ends at 3, counting the cancelled
// prompt. The count is held by reference, so it must outlive the returned function, and a second
// call goes on where the first stopped.
LoginPrompt ScriptedLogin(const QStringList& typed, int& prompts) {
    return [typed, &prompts](QWidget*, const LoginCheck& check) {
        while (prompts < typed.size()) {
            const QStringList pair = typed[prompts++].split(u'|');
            if (check(nullptr, pair[0].toStdString(), pair[1].toStdString()))
                return int(kIdOk);
        }
        ++prompts;
        return int(kIdCancel);
    };
}

void ResetProgramState() {
    g_TaskItemList.FreeTaskItemList();
    g_SavedConnections.Clear();
    g_ErrorReports.Assign({});
    g_LogIndexTable.Reset();
    g_SystemOptions.Assign(CSystemOptions());
    g_DataFolder.Set("");
    DrainQueue(LogFileQueue);
    DrainQueue(LogViewQueue);
}

AppTestFolders::AppTestFolders() {
    UseTestPassword();
    ResetProgramState();
    for (const std::string& folder : {Documents(), Shared(), Config(), Runtime(), Program()})
        QDir().mkpath(QString::fromStdString(folder));
    // A runtime folder others may enter is refused, as ssh refuses such a key folder.
    ::chmod(Runtime().c_str(), 0700);
    SetVariable("XDG_DOCUMENTS_DIR", Documents());
    SetVariable("BRISKLYN_SHARED_DIR", Shared());
    SetVariable("BRISKLYN_RUNTIME_DIR", Runtime());
    SetVariable("XDG_CONFIG_HOME", Config());
    // QSettings may already have taken its path from the environment, so it is set directly too.
    // This reaches only objects created afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(Config()));
    const QString built = QStringLiteral(BRISKLYN_PROGRAM_DIR) + u'/';
    // A file absent from the build folder is passed over, as the result of the copy is not looked
    // at.
    for (const char* name :
         {"Lumevra.dll", "brisklyn.conf", "options.dat", "tasks.tsk", "connections.dat"})
        QFile::copy(built + QLatin1String(name),
                    QString::fromStdString(Program()) + QLatin1String(name));
}

AppTestFolders::~AppTestFolders() {
    ResetProgramState();
}

std::string AppTestFolders::Root() const {
    return root_.path().toStdString() + "/";
}

std::string AppTestFolders::DocumentsDataFolder() const {
    return Documents() + kDataFolderSuffix;
}

std::string AppTestFolders::SharedDataFolder() const {
    return Shared() + kDataFolderSuffix;
}

std::string AppTestFolders::WorkForPath() const {
    return SharedSettingsFolder(Shared()) + kWorkForFileName;
}

// Start-up never waits for a user: there is no splash pause, no window is shown, and both prompts
// answer Cancel at once. A test that wants to log in replaces the login function.
CAppStartOptions AppTestFolders::StartOptions() const {
    CAppStartOptions options;
    options.programFolder = Program();
    options.runtimeFolder = Runtime();
    options.splashPause = std::chrono::milliseconds(0);
    options.showWindow = false;
    options.login = [](QWidget*, const LoginCheck&) { return int(kIdCancel); };
    options.startupPrompt = [](QWidget*, int&) { return int(kIdCancel); };
    return options;
}

// A missing file gives an empty string, just as an empty file does; Exists tells them apart.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link counts as existing. An error
    // counts as absent instead of throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace apptest
