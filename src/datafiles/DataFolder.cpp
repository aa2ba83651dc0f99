#include "datafiles/DataFolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FolderTree.h"
#include "platform/OwnedPath.h"

CDataFolder g_DataFolder;

std::string CDataFolder::Get() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void CDataFolder::Set(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

int CreateDataFolder(const std::string& path) {
    return CreateFolderTree(path, 0700);
}

int ResolveDataPath(const char* area, const std::string& relative, std::string& full) {
    full.clear();
    const std::string folder = g_DataFolder.Get();
    if (folder.empty())
        return -1;
    std::string rel = relative;
    for (char& c : rel) {
        if (c == '\\')
            c = '/';
    }
    const std::string base = folder + area;  // ends with "/"
    const std::string joined = base + rel;
    // Compared lexically: a stored path never needs ".." to reach its own file, and one that
    // uses it to climb out must not reach anything.
    const std::string normal = std::filesystem::path(joined).lexically_normal().string();
    const std::string normalBase = std::filesystem::path(base).lexically_normal().string();
    if (normal.compare(0, normalBase.size(), normalBase) != 0)
        return -1;
    full = normal;
    return 0;
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// 0 when one of `owners` owns the path of status `st` and nobody else may write in it, else
// the result of CheckOwnedStatus.
int CheckOwners(const struct stat& st, const std::vector<uid_t>& owners) {
    int rc = kPathNotOwned;
    for (const uid_t owner : owners) {
        rc = CheckOwnedStatus(st, {owner}, S_IWGRP | S_IWOTH);
        if (rc != kPathNotOwned)
            break;
    }
    return rc;
}

// Whose files a data folder owned by `folderOwner` may hold. Root's files are no risk to
// anyone, and the files of root's runs in a shared folder are root's; another user's files are
// trusted only by that user, or by root in the shared folder (`shared`), whose owner works for
// every user of the machine.
std::vector<uid_t> TrustedOwners(uid_t folderOwner, bool shared) {
    const uid_t self = ::geteuid();
    std::vector<uid_t> owners = {self, 0};
    if (self == 0 && folderOwner != 0 && shared)
        owners.push_back(folderOwner);
    return owners;
}

bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

// The walk of CheckDataFolder: every path below the data folder, each looked at once (links
// may lead to a folder again). The files of the tasks' folders under Logs/ and History/ (run
// logs, run-log indexes, backup histories, tens of thousands in a folder that has lived long)
// are left to CheckOpenedDataFile when they are read: a run opens a few of them, and stat'ing
// them all would make every start of a command follow the folder's history. Their folders are
// walked all the same, so none of them can be swapped by another user.
class CDataFolderCheck {
  public:
    CDataFolderCheck(std::string folder, std::vector<uid_t> owners)
        : folder_(std::move(folder)), owners_(std::move(owners)) {}

    // 0, or the result of CheckOwnedStatus (or an errno value) for `problemPath_`.
    // `filesOnRead`: the files of this folder are checked as they are read.
    int Walk(const std::string& path, const struct stat& st, int depth, bool filesOnRead) {
        const bool isFolder = S_ISDIR(st.st_mode);
        int rc = CheckOwners(st, owners_);
        if (rc != 0)
            return Refused(path, rc, isFolder);
        if (!isFolder || !seen_.insert({st.st_dev, st.st_ino}).second)
            return 0;
        // What Temp/ holds is scratch that a run makes for itself and never reads back.
        if (depth == 1 && path == folder_ + kTempFolderName)
            return 0;
        // A folder whose files are checked as they are read is listed only for the folders it
        // holds, and a link count of 2 says it holds none (where a file system counts a
        // folder's links so; btrfs gives 1, and is listed): a task's folder of run logs holds
        // one for every run.
        if (filesOnRead && st.st_nlink == 2)
            return 0;
        const bool innerFilesOnRead =
            filesOnRead || (depth == 1 && (path == folder_ + kLogsFolderName ||
                                           path == folder_ + kHistoryFolderName));
        std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
        if (!dir)
            return Refused(path, errno, true);
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || name.ends_with(".lock"))
                continue;
            if (filesOnRead && entry->d_type == DT_REG)
                continue;
            std::string inner = path + std::string(name);
            struct stat innerSt {};
            // Looked up in the open folder: a folder of many entries is not walked from the
            // root once for each of them.
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &innerSt, 0) != 0) {
                if (errno == ENOENT)
                    continue;  // gone meanwhile, or a link to nothing: read as missing
                return Refused(inner, errno, false);
            }
            if (S_ISDIR(innerSt.st_mode))
                inner += '/';
            else if (filesOnRead)
                continue;
            if ((rc = Walk(inner, innerSt, depth + 1, innerFilesOnRead)) != 0)
                return rc;
        }
        return 0;
    }

    const std::string& ProblemPath() const { return problemPath_; }
    bool ProblemIsFolder() const { return problemIsFolder_; }

  private:
    int Refused(const std::string& path, int rc, bool isFolder) {
        problemPath_ = path;
        problemIsFolder_ = isFolder;
        return rc;
    }

    const std::string folder_;
    const std::vector<uid_t> owners_;
    std::set<std::pair<dev_t, ino_t>> seen_;
    std::string problemPath_;
    bool problemIsFolder_ = false;
};

}  // namespace

int CheckDataFolder(const std::string& folder, const std::string& sharedDataFolder,
                    std::string& problem) {
    problem.clear();
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (path.empty() || errno == ENOENT)
            return 0;
        problem = OwnedPathProblem("data folder", path, errno, true);
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        problem = OwnedPathProblem("data folder", path, ENOTDIR, true);
        return -1;
    }
    CDataFolderCheck check(path, TrustedOwners(st.st_uid, SameFolder(path, sharedDataFolder)));
    const int rc = check.Walk(path, st, 0, false);
    if (rc == 0)
        return 0;
    problem = OwnedPathProblem(check.ProblemIsFolder() ? "data folder" : "data file",
                               check.ProblemPath(), rc, check.ProblemIsFolder());
    return -1;
}

int CheckOpenedDataFile(const std::string& path, const struct stat& st) {
    const std::string folder = g_DataFolder.Get();
    if (folder.empty())
        return 0;
    namespace fs = std::filesystem;
    const std::string normalFolder = fs::path(folder).lexically_normal().string();
    const std::string normalPath = fs::path(path).lexically_normal().string();
    if (normalPath.compare(0, normalFolder.size(), normalFolder) != 0)
        return 0;
    // CheckDataFolder's owners: a folder that passed it is this user's, root's, or, for root,
    // the shared one (only its owner is looked up, for root).
    struct stat folderSt {};
    if (::geteuid() == 0 && ::stat(folder.c_str(), &folderSt) != 0)
        folderSt.st_uid = 0;
    return CheckOwners(st, TrustedOwners(folderSt.st_uid, /*shared=*/true));
}
