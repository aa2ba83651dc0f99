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

bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

// The walk of CheckDataFolder: every path below the data folder, each looked at once (links
// may lead to a folder again).
class CDataFolderCheck {
  public:
    CDataFolderCheck(std::string folder, std::vector<uid_t> owners)
        : folder_(std::move(folder)), owners_(std::move(owners)) {}

    // 0, or the result of CheckOwnedStatus (or an errno value) for `problemPath_`.
    int Walk(const std::string& path, const struct stat& st, int depth) {
        const bool isFolder = S_ISDIR(st.st_mode);
        int rc = Check(st);
        if (rc != 0)
            return Refused(path, rc, isFolder);
        if (!isFolder || !seen_.insert({st.st_dev, st.st_ino}).second)
            return 0;
        // What Temp/ holds is scratch that a run makes for itself and never reads back.
        if (depth == 1 && path == folder_ + kTempFolderName)
            return 0;
        std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
        if (!dir)
            return Refused(path, errno, true);
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || name.ends_with(".lock"))
                continue;
            std::string inner = path + std::string(name);
            struct stat innerSt {};
            // Looked up in the open folder: a folder of many run logs is not walked from the
            // root once for each of them.
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &innerSt, 0) != 0) {
                if (errno == ENOENT)
                    continue;  // gone meanwhile, or a link to nothing: read as missing
                return Refused(inner, errno, false);
            }
            if (S_ISDIR(innerSt.st_mode))
                inner += '/';
            if ((rc = Walk(inner, innerSt, depth + 1)) != 0)
                return rc;
        }
        return 0;
    }

    const std::string& ProblemPath() const { return problemPath_; }
    bool ProblemIsFolder() const { return problemIsFolder_; }

  private:
    int Check(const struct stat& st) const {
        int rc = kPathNotOwned;
        for (const uid_t owner : owners_) {
            rc = CheckOwnedStatus(st, {owner}, S_IWGRP | S_IWOTH);
            if (rc != kPathNotOwned)
                break;
        }
        return rc;
    }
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
    const uid_t self = ::geteuid();
    // Root's files are no risk to anyone, and the files of root's runs in a shared folder are
    // root's; another user's files are trusted only by that user, or by root in the shared
    // folder, whose owner works for every user of the machine.
    std::vector<uid_t> owners = {self, 0};
    if (self == 0 && st.st_uid != 0 && SameFolder(path, sharedDataFolder))
        owners.push_back(st.st_uid);
    CDataFolderCheck check(path, owners);
    const int rc = check.Walk(path, st, 0);
    if (rc == 0)
        return 0;
    problem = OwnedPathProblem(check.ProblemIsFolder() ? "data folder" : "data file",
                               check.ProblemPath(), rc, check.ProblemIsFolder());
    return -1;
}
