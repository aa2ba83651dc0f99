#include "app/frame/DataFolderMove.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "app/startup/DataFolderLock.h"
#include "datafiles/DataFileRead.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "model/WorkForFile.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "platform/PathNames.h"

namespace fs = std::filesystem;

namespace {

constexpr mode_t kWorkForFileMode = 0644;

// A name beside `folder` (no trailing '/') that nothing uses yet: folder + tag + a number.
std::string FreeNameBeside(const std::string& folder, const char* tag) {
    for (int n = 0;; ++n) {
        const std::string name =
            folder + tag + std::to_string(::getpid()) + "-" + std::to_string(n);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(name, ec)))
            return name;
    }
}

// Copies one regular file; a missing source is no failure when `mayMiss`.
bool CopyOneFile(const std::string& from, const std::string& to, bool mayMiss) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    if (!fs::exists(status))
        return mayMiss;
    if (!fs::is_regular_file(status))
        return false;
    // Read as the data files are, so that a file another user could have written is not
    // made this user's own by the copy.
    std::string bytes;
    return ReadDataFile(from, bytes) == 0 && WriteFileAtomically(to, bytes) == 0;
}

// Copies every sub-folder of `from` (the per-task folders of Logs/ or History/) with the
// regular files it holds (not its sub-folders) into `to`.
bool CopyTaskFolders(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from, ec)))
        return true;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        if (!entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        const std::string name = entry.path().filename().string();
        const std::string target = to + name + "/";
        if (CreateFolderTree(target) != 0)
            return false;
        for (const fs::directory_entry& file : fs::directory_iterator(entry.path(), ec)) {
            if (file.is_symlink(ec) || !file.is_regular_file(ec))
                continue;
            if (!CopyOneFile(file.path().string(), target + file.path().filename().string(), false))
                return false;
        }
        if (ec)
            return false;
    }
    return !ec;
}

// What a copy of the data tree holds at its top.
std::vector<std::string> StagedEntries() {
    return {kOptionsFileName,
            kTaskListFileName,
            kConnectionsFileName,
            WithoutTrailingSlashes(kLogsFolderName),
            WithoutTrailingSlashes(kHistoryFolderName),
            WithoutTrailingSlashes(kTempFolderName)};
}

// True when `folder` holds any data of the program (not only the work-for file).
bool HoldsData(const std::string& folder) {
    std::error_code ec;
    for (const std::string& name : StagedEntries()) {
        if (name != WithoutTrailingSlashes(kTempFolderName) &&
            fs::exists(fs::symlink_status(folder + name, ec)))
            return true;
    }
    return false;
}

// The data tree of `from` copied into the new folder `to` (both ending with '/').
bool CopyDataTree(const std::string& from, const std::string& to) {
    for (const char* area : {kLogsFolderName, kHistoryFolderName, kTempFolderName}) {
        if (CreateFolderTree(to + area) != 0)
            return false;
    }
    for (const std::string& name : {std::string(kOptionsFileName), std::string(kTaskListFileName),
                                    std::string(kConnectionsFileName),
                                    std::string(kLogsFolderName) + kErrorReportsFileName}) {
        if (!CopyOneFile(from + name, to + name, true))
            return false;
    }
    return CopyTaskFolders(from + kLogsFolderName, to + kLogsFolderName) &&
           CopyTaskFolders(from + kHistoryFolderName, to + kHistoryFolderName);
}

}  // namespace

int WriteWorkForFile(int32_t value, const std::string& publicFolder) {
    if (publicFolder.empty())
        return 0;
    const std::string path = SharedSettingsFolder(publicFolder) + kWorkForFileName;
    return WriteFileAtomically(path, std::to_string(value), kWorkForFileMode) == 0 ? 1 : 0;
}

std::string MoveDataFolder(int32_t value, const CBaseFolders& base, CDataFolderLock& lock) {
    const std::string target = DataFolderForWorkFor(value, base.Documents, base.Public);
    const std::string current = g_DataFolder.Get();
    if (target.empty() || current == target)
        return "";
    const std::string targetPath = WithoutTrailingSlashes(target);
    const std::string parent = fs::path(targetPath).parent_path().string();
    // Another copy of the program working in the target keeps it; one that other users could
    // change is not taken (as at start-up), nor is a shared folder that is not there made.
    std::string problem;
    if (IsDataFolderInUse(target) ||
        CheckDataFolder(target, DataFolderForWorkFor(1, base.Documents, base.Public), problem) != 0)
        return "";
    if (CreateFolderTree(parent) != 0 ||
        CheckDataFolder(target, DataFolderForWorkFor(1, base.Documents, base.Public), problem) != 0)
        return "";

    const std::string staging = FreeNameBeside(targetPath, ".moving-");
    if (CreateFolderTree(staging) != 0)
        return "";
    auto removeStaging = [&] { RemoveFolderTree(staging); };

    // From here to the switch no run log and no error report is written.
    auto holdLogs = g_LogIndexTable.Hold();
    auto holdErrors = g_ErrorReports.Hold();
    if (!CopyDataTree(current, staging + "/")) {
        removeStaging();
        return "";
    }
    // Put in place: the copy becomes the target; into a target that holds no data yet (the
    // shared folder holds the work-for file) its entries move one by one; a target with data is
    // set aside first.
    std::string setAside;
    std::vector<std::string> movedIn;
    std::error_code ec;
    const bool targetExists = fs::exists(fs::symlink_status(targetPath, ec));
    const bool intoTarget = targetExists && !HoldsData(target);
    auto undo = [&] {
        if (intoTarget) {
            for (const std::string& name : movedIn)
                ::rename((target + name).c_str(), (staging + "/" + name).c_str());
        } else if (::rename(targetPath.c_str(), staging.c_str()) == 0 && !setAside.empty()) {
            ::rename(setAside.c_str(), targetPath.c_str());
        }
        removeStaging();
    };
    if (intoTarget) {
        for (const std::string& name : StagedEntries()) {
            if (::rename((staging + "/" + name).c_str(), (target + name).c_str()) != 0) {
                undo();
                return "";
            }
            movedIn.push_back(name);
        }
    } else {
        if (targetExists) {
            setAside = FreeNameBeside(targetPath, ".replaced-");
            if (::rename(targetPath.c_str(), setAside.c_str()) != 0) {
                removeStaging();
                return "";
            }
        }
        if (::rename(staging.c_str(), targetPath.c_str()) != 0) {
            if (!setAside.empty())
                ::rename(setAside.c_str(), targetPath.c_str());
            removeStaging();
            return "";
        }
    }
    if (lock.Take(target) != kRoleTaken) {
        undo();
        return "";
    }
    if (WriteWorkForFile(value, base.Public) != 1) {
        lock.Take(current);
        undo();
        return "";
    }
    if (intoTarget)
        removeStaging();
    g_DataFolder.Set(target);
    return target;
}
