#include "app/startup/DataFolderSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "datafiles/DataFolder.h"
#include "model/FileHelpers.h"
#include "model/WorkForFile.h"
#include "platform/FolderTree.h"
#include "tasks/drivers/RestoreFromFilesUnpack.h"
#include "uikit/UiServices.h"

namespace {

// The work-for value as the shared folder below `base.Public` gives it (see SetUpDataFolders
// for the cases that count as 0). Nothing is made but the shared data folder's own Logs/ and
// History/, below a data folder that is there or a shared folder its group shares: the shared
// folder and the folders down to its data folder are root's and the group's to make.
int32_t SettleWorkForValue(const CEnvironment& env, const CBaseFolders& base,
                           std::string& problem) {
    const std::string& publicFolder = base.Public;
    int32_t value = 0;
    if (!ReadWorkForFile(env, publicFolder, value) || value == 0)
        return 0;
    const std::string data = DataFolderForWorkFor(value, base.Documents, publicFolder);
    if (CheckSharedFolderForStart(data, DataFolderForWorkFor(1, base.Documents, publicFolder),
                                  problem) != 0)
        return value;
    // A shared data folder this user cannot fill counts as 0.
    for (const char* area : {"", kLogsFolderName, kHistoryFolderName}) {
        if (CreateDataFolder(data + area) != 0)
            return 0;
    }
    return value;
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
    problem.clear();
    const int32_t value = SettleWorkForValue(env, base, problem);
    const bool shared = value != 0;
    g_DataFolder.Set(DataFolderForWorkFor(value, base.Documents, base.Public));
    const std::string data = g_DataFolder.Get();
    if (!problem.empty() ||
        CheckDataFolder(data, DataFolderForWorkFor(1, base.Documents, base.Public), problem) != 0)
        return kSetUpRefused;
    for (const char* area : {"", kLogsFolderName, kHistoryFolderName}) {
        if (EnsureFolder(data + area) == 0)
            return kSetUpFailed;
    }
    const int locked = lock.Take(data, problem);
    if (locked == kRoleNoLockFile)
        return kSetUpRefused;
    if (locked != kRoleTaken)
        return kSetUpInUse;
    // Emptied, but for the unpack folders of runs going on in a service or a command.
    EmptyTempFolder(data + kTempFolderName);
    if (EnsureFolder(data + kTempFolderName) == 0)
        return kSetUpFailed;
    other = DataFolderForWorkFor(shared ? 0 : 1, base.Documents, base.Public);
    workFor = shared ? 1 : 0;
    return kSetUpDone;
}
