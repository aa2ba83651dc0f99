#include "app/startup/DataFolderSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "datafiles/DataFolder.h"
#include "model/FileHelpers.h"
#include "model/WorkForFile.h"
#include "platform/AppendText.h"
#include "platform/FolderTree.h"
#include "tasks/drivers/RestoreFromFilesUnpack.h"
#include "uikit/UiServices.h"

namespace {

// The shared settings folder and its work-for file are read by every user.
constexpr mode_t kSharedSettingsFolderMode = 0755;
constexpr mode_t kWorkForFileMode = 0644;

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Creates the work-for file holding "0" when it is missing; never replaces one that exists.
// An interrupted write leaves a shorter file, which reads as 0 too.
bool CreateWorkForFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kWorkForFileMode);
    if (fd < 0)
        return errno == EEXIST;
    const bool written = AppendTextToFile(fd, "0") == kAppendDone;
    return ::close(fd) == 0 && written;
}

// The work-for value as the settings folder below `publicFolder` gives it (see
// SetUpDataFolders for the cases that count as 0).
int32_t SettleWorkForValue(const CEnvironment& env, const CBaseFolders& base) {
    const std::string& publicFolder = base.Public;
    const std::string settings = SharedSettingsFolder(publicFolder);
    if (CreateFolderTree(settings, kSharedSettingsFolderMode) != 0)
        return 0;
    int32_t value = 0;
    if (ReadWorkForFile(env, publicFolder, value)) {
        if (value == 0)
            return 0;
        // A shared data folder this user cannot make (or fill) counts as 0 too.
        const std::string data = DataFolderForWorkFor(value, base.Documents, publicFolder);
        for (const char* area : {"", kLogsFolderName, kHistoryFolderName}) {
            if (CreateDataFolder(data + area) != 0)
                return 0;
        }
        return value;
    }
    const std::string path = settings + kWorkForFileName;
    if (!PathExists(path))
        CreateWorkForFile(path);
    return 0;
}

}  // namespace

int GetBaseFolders(const CEnvironment& env, const std::string& programFolder, CBaseFolders& out) {
    CBaseFolders folders;
    GetMyDocumentsFolder(env, folders.Documents);
    GetPublicDocumentsFolder(env, folders.Public);
    folders.Program = programFolder;
    if (folders.Documents.empty() || folders.Public.empty() || folders.Program.empty())
        return 0;
    out = std::move(folders);
    return 1;
}

int EnsureFolder(const std::string& path) {
    if (CreateDataFolder(path) == 0)
        return 1;
    AppMessageBox(
        nullptr,
        QStringLiteral("Failed to create the folder \"%1\"!").arg(QString::fromStdString(path)),
        kMbOk | kMbIconError);
    return 0;
}

int SetUpDataFolders(const CEnvironment& env, const CBaseFolders& base, CDataFolderLock& lock,
                     std::string& other, int32_t& workFor, std::string& problem) {
    const int32_t value = SettleWorkForValue(env, base);
    const bool shared = value != 0;
    g_DataFolder.Set(DataFolderForWorkFor(value, base.Documents, base.Public));
    const std::string data = g_DataFolder.Get();
    if (CheckDataFolder(data, DataFolderForWorkFor(1, base.Documents, base.Public), problem) != 0)
        return kSetUpRefused;
    for (const char* area : {"", kLogsFolderName, kHistoryFolderName}) {
        if (EnsureFolder(data + area) == 0)
            return kSetUpFailed;
    }
    const int locked = lock.Take(data);
    if (locked != kRoleTaken)
        return locked == kRoleHeld ? kSetUpInUse : kSetUpFailed;
    // Emptied, but for the unpack folders of runs going on in a service or a command.
    EmptyTempFolder(data + kTempFolderName);
    if (EnsureFolder(data + kTempFolderName) == 0)
        return kSetUpFailed;
    other = DataFolderForWorkFor(shared ? 0 : 1, base.Documents, base.Public);
    workFor = shared ? 1 : 0;
    return kSetUpDone;
}
