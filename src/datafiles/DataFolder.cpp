#include "datafiles/DataFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "model/WorkForFile.h"
#include "platform/Environment.h"
#include "platform/FolderTree.h"
#include "platform/LocalSocket.h"
#include "platform/OwnedPath.h"
#include "platform/PathNames.h"
#include "platform/RoleLock.h"
#include "platform/SharedFolderMode.h"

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

void CDataFolder::NoteMendedFile(const std::string& path, bool shared) {
    std::string text = MendedFileText(path, shared);
    std::lock_guard lock(mutex_);
    if (std::find(mended_.begin(), mended_.end(), text) == mended_.end())
        mended_.push_back(std::move(text));
}

std::vector<std::string> CDataFolder::TakeMendedFiles() {
    std::lock_guard lock(mutex_);
    return std::exchange(mended_, {});
}

std::string MendedFileText(const std::string& path, bool shared) {
    if (shared)
        return "The data file " + path +
               " could be read by users outside the shared folder's group; it is now readable "
               "by its group alone.";
    return "The data file " + path +
           " could be read by other users; it is now readable by its owner alone.";
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Whether `a` and `b` name one folder, also where it is not there yet.
bool SameFolder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec)
        return true;
    const fs::path x = fs::weakly_canonical(WithoutTrailingSlashes(a), ec);
    if (ec)
        return false;
    const fs::path y = fs::weakly_canonical(WithoutTrailingSlashes(b), ec);
    return !ec && x == y;
}

// The shared folder of the shared data folder `sharedDataFolder` (without its suffix); "" when
// it does not end so.
std::string SharedFolderOf(const std::string& sharedDataFolder) {
    const std::string folder = WithoutTrailingSlashes(sharedDataFolder) + "/";
    const std::string suffix = kDataFolderSuffix;
    if (folder.size() <= suffix.size() ||
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "";
    return folder.substr(0, folder.size() - suffix.size());
}

// A data file `path` of status `st`, which passed CheckTrustedStatus: 0 when nobody else may
// read it, or it was made so by `chmod` (given the mode to keep; true when it was set) and
// noted; kPathVisible when others may read it and this process cannot change that.
int KeepDataFileUnread(const std::string& path, const struct stat& st, const CPathTrust& trust,
                       const std::function<bool(mode_t)>& chmod) {
    if (CheckTrustedStatus(st, trust, S_IRWXG | S_IRWXO) != kPathVisible)
        return 0;
    const bool inGroup = trust.Group != CPathTrust::kNoGroup && st.st_gid == trust.Group;
    const mode_t keep = st.st_mode & 07777 & ~(inGroup ? S_IRWXO : S_IRWXG | S_IRWXO);
    const uid_t self = ::geteuid();
    if ((st.st_uid != self && self != 0) || !chmod(keep))
        return kPathVisible;
    g_DataFolder.NoteMendedFile(path, inGroup);
    return 0;
}

// The walk of CheckDataFolder: every path below the data folder, each opened from the folder
// above it without following a link. The files of the tasks' folders under Logs/ and History/
// (run logs, run-log indexes, backup histories, tens of thousands in a folder that has lived
// long) are left to CheckOpenedDataFile when they are read: a run opens a few of them, and
// stat'ing them all would make every start of a command follow the folder's history. Their
// folders are walked all the same, so none of them can be swapped by another user.
class CDataFolderCheck {
  public:
    CDataFolderCheck(std::string folder, const CPathTrust& trust)
        : folder_(std::move(folder)), trust_(trust) {}

    // The folder open at `fd` (which stays the caller's), at `path` (ending with "/"), of status
    // `st`. 0, or the result of CheckTrustedStatus (or an errno value) for `problemPath_`.
    // `filesOnRead`: the files of this folder are checked as they are read.
    int Walk(int fd, const std::string& path, const struct stat& st, int depth, bool filesOnRead) {
        int rc = CheckTrustedStatus(st, trust_);
        if (rc != 0)
            return Refused(path, rc, true);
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
        const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        std::unique_ptr<DIR, DirCloser> dir(listed < 0 ? nullptr : ::fdopendir(listed));
        if (!dir) {
            rc = errno;
            if (listed >= 0)
                ::close(listed);
            return Refused(path, rc, true);
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (filesOnRead && entry->d_type == DT_REG)
                continue;
            const std::string inner = path + name;
            struct stat innerSt {};
            if (::fstatat(fd, name.c_str(), &innerSt, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;  // gone meanwhile
                return Refused(inner, errno, false);
            }
            if (S_ISLNK(innerSt.st_mode))
                return Refused(inner, kPathLink, false);
            if (S_ISDIR(innerSt.st_mode)) {
                if ((rc = WalkFolder(fd, name, inner + "/", depth + 1, innerFilesOnRead)) != 0)
                    return rc;
            } else if (!filesOnRead && name.ends_with(".lock")) {
                if ((rc = CheckLockFile(fd, name, inner, innerSt, st)) != 0)
                    return rc;
            } else if (!filesOnRead && (rc = CheckFile(fd, name, inner, innerSt, depth)) != 0) {
                return rc;
            }
        }
        return 0;
    }

    const std::string& ProblemPath() const { return problemPath_; }
    // The whole sentence of the problem where the walk made it ("" when it is made of the path
    // and the result).
    const std::string& ProblemText() const { return problemText_; }
    bool ProblemIsFolder() const { return problemIsFolder_; }

  private:
    int WalkFolder(int at, const std::string& name, const std::string& path, int depth,
                   bool filesOnRead) {
        const CFileHandle folder(
            ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!folder.IsOpen() || ::fstat(folder.Get(), &st) != 0) {
            if (errno == ENOENT)
                return 0;  // gone meanwhile
            return Refused(path, errno == ELOOP ? kPathLink : errno, true);
        }
        return Walk(folder.Get(), path, st, depth, filesOnRead);
    }

    int CheckFile(int at, const std::string& name, const std::string& path, const struct stat& st,
                  int depth) {
        int rc = CheckTrustedStatus(st, trust_);
        // The work-for file is read by every user (and holds nothing secret).
        if (rc == 0 && !(depth == 0 && name == kWorkForFileName))
            rc = KeepDataFileUnread(path, st, trust_, [&](mode_t mode) {
                return ::fchmodat(at, name.c_str(), mode, 0) == 0;
            });
        return rc == 0 ? 0 : Refused(path, rc, false);
    }

    // A lock file holds nothing a run reads, but whoever may open it may hold it: it is a
    // regular file, this user's own (given the mode it is made with, as taking it would), or a
    // trusted owner's that nobody else may write in, and in a folder its group shares, one its
    // group may open.
    int CheckLockFile(int at, const std::string& name, const std::string& path,
                      const struct stat& st, const struct stat& folder) {
        if (!S_ISREG(st.st_mode)) {
            problemText_ = LockFileProblem(path, kPathNotRegular);
            return Refused(path, kPathNotRegular, false);
        }
        const mode_t mode = ModeMadeIn(folder, 0600, /*folder=*/false);
        if (st.st_uid == ::geteuid()) {
            if ((st.st_mode & 0777) != mode)
                ::fchmodat(at, name.c_str(), mode, 0);
            return 0;
        }
        if (const int rc = CheckTrustedStatus(st, trust_); rc != 0) {
            const bool shared = trust_.Group != CPathTrust::kNoGroup;
            problemText_ = OwnedPathProblem(
                "lock file", path, rc, shared ? OwnedPathKind::kSharedFile : OwnedPathKind::kFile);
            return Refused(path, rc, false);
        }
        if ((mode & S_IRGRP) != 0 && (st.st_mode & S_IRGRP) == 0) {
            problemText_ = LockFileProblem(path, EACCES);
            return Refused(path, EACCES, false);
        }
        return 0;
    }

    int Refused(const std::string& path, int rc, bool isFolder) {
        problemPath_ = path;
        problemIsFolder_ = isFolder;
        return rc;
    }

    const std::string folder_;
    const CPathTrust trust_;
    std::string problemPath_;
    std::string problemText_;
    bool problemIsFolder_ = false;
};

OwnedPathKind KindOf(bool folder, const CPathTrust& trust) {
    const bool shared = trust.Group != CPathTrust::kNoGroup;
    if (folder)
        return shared ? OwnedPathKind::kSharedFolder : OwnedPathKind::kFolder;
    return shared ? OwnedPathKind::kSharedFile : OwnedPathKind::kFile;
}

}  // namespace

CPathTrust DataFolderTrust(const std::string& folder, const std::string& sharedDataFolder) {
    CPathTrust trust;
    trust.User = ::geteuid();
    if (trust.User == 0 || !SameFolder(folder, sharedDataFolder))
        return trust;
    const std::string shared = SharedFolderOf(sharedDataFolder);
    struct stat st {};
    if (!shared.empty() && ::stat(shared.c_str(), &st) == 0 &&
        (st.st_uid == 0 || st.st_uid == trust.User) && IsGroupSharedFolder(st) &&
        IsMemberOfGroup(st.st_gid))
        trust.Group = st.st_gid;
    return trust;
}

int CheckDataFolder(const std::string& folder, const std::string& sharedDataFolder,
                    std::string& problem) {
    problem.clear();
    std::string path = folder;
    if (path.empty())
        return 0;
    if (path.back() != '/')
        path += '/';
    // The shared folder is made once, by root, for its group; never by a program on its way.
    if (SameFolder(path, sharedDataFolder)) {
        const std::string shared = SharedFolderOf(sharedDataFolder);
        struct stat sharedSt {};
        if (!shared.empty() && ::stat(shared.c_str(), &sharedSt) != 0 && errno == ENOENT) {
            problem = "the shared folder " + shared + " is not there; " +
                      SharedFolderCommand(shared, false);
            return -1;
        }
    }
    const CPathTrust trust = DataFolderTrust(path, sharedDataFolder);
    // Root never runs the tasks of a folder that others may change: the shared folder's run
    // as a member of its group.
    const std::string rootNote = trust.User == 0 && SameFolder(path, sharedDataFolder)
                                     ? " (root runs no task of the shared folder: its tasks "
                                       "run as a member of its group, such as a service account)"
                                     : "";
    std::string real;
    std::string refused;
    if (const int rc = ResolveTrustedPath(path, trust, real, refused); rc != 0) {
        problem = PathAboveProblem("data folder", path, refused, rc) + rootNote;
        return -1;
    }
    const CFileHandle opened(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!opened.IsOpen() || ::fstat(opened.Get(), &st) != 0) {
        if (errno == ENOENT)
            return 0;
        problem = OwnedPathProblem("data folder", path, errno == ELOOP ? ENOTDIR : errno,
                                   KindOf(true, trust));
        return -1;
    }
    CDataFolderCheck check(path, trust);
    const int rc = check.Walk(opened.Get(), path, st, 0, false);
    if (rc == 0)
        return 0;
    const bool isFolder = check.ProblemIsFolder();
    if (!check.ProblemText().empty()) {
        problem = check.ProblemText() + rootNote;
        return -1;
    }
    problem = OwnedPathProblem(rc == kPathLink ? "path"
                               : isFolder      ? "data folder"
                                               : "data file",
                               check.ProblemPath(), rc, KindOf(isFolder, trust)) +
              rootNote;
    return -1;
}

std::string SharedFolderCommand(const std::string& shared, bool exists) {
    const std::string folder = WithoutTrailingSlashes(shared);
    if (!exists)
        return "root makes it once, for the group that shares it (here brisklyn): install -d "
               "-o root -g brisklyn -m 2770 " +
               folder;
    return "root makes it so, for the group that shares it (here brisklyn): chgrp brisklyn " +
           folder + "; chmod 2770 " + folder;
}

int CheckSharedFolderForStart(const std::string& folder, const std::string& sharedDataFolder,
                              std::string& problem) {
    problem.clear();
    if (folder.empty() || !SameFolder(folder, sharedDataFolder))
        return 0;
    const std::string shared = SharedFolderOf(sharedDataFolder);
    if (shared.empty())
        return 0;
    struct stat st {};
    if (::stat(shared.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return 0;  // CheckDataFolder says why it cannot be used
        problem =
            "the shared folder " + shared + " is not there; " + SharedFolderCommand(shared, false);
        return -1;
    }
    // What is there is held to the data folder's rule; what a start would make below a folder
    // its group does not share would be this user's alone, and no other member's.
    struct stat dataSt {};
    if (::lstat(WithoutTrailingSlashes(folder).c_str(), &dataSt) == 0 || errno != ENOENT ||
        IsGroupSharedFolder(st))
        return 0;
    problem = "the shared folder " + shared +
              " is not shared by a group (setgid, and its group may write in it), so its data "
              "folder would not be made for the group's members; " +
              SharedFolderCommand(shared, true);
    return -1;
}

bool DataFolderRelativePath(const std::string& path, std::string& relative) {
    relative.clear();
    const std::string folder = g_DataFolder.Get();
    if (folder.empty())
        return false;
    namespace fs = std::filesystem;
    const std::string normalFolder = fs::path(folder).lexically_normal().string();
    const std::string normalPath = fs::path(path).lexically_normal().string();
    if (normalPath.size() <= normalFolder.size() ||
        normalPath.compare(0, normalFolder.size(), normalFolder) != 0)
        return false;
    relative = normalPath.substr(normalFolder.size());
    return true;
}

bool IsSharedDataFolderInUse() {
    return DataFolderTrust(g_DataFolder.Get(), SharedDataFolder(SystemEnvironment())).Group !=
           CPathTrust::kNoGroup;
}

int CheckOpenedDataFile(const std::string& path, int fd, const struct stat& st) {
    std::string relative;
    if (!DataFolderRelativePath(path, relative))
        return 0;
    const CPathTrust trust =
        DataFolderTrust(g_DataFolder.Get(), SharedDataFolder(SystemEnvironment()));
    if (const int rc = CheckTrustedStatus(st, trust); rc != 0)
        return rc;
    return KeepDataFileUnread(path, st, trust,
                              [fd](mode_t mode) { return ::fchmod(fd, mode) == 0; });
}
