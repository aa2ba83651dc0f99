#include "tasks/drivers/RestoreFromFilesUnpack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "model/TaskCodes.h"
#include "model/TimeHelpers.h"
#include "platform/AsciiCase.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "platform/LocalSocket.h"
#include "platform/SharedFolderMode.h"
#include "tasks/archive/ArchiveExtraction.h"
#include "tasks/archive/BackupArchiver.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// An unpack folder's name begins with it (the time stamp follows).
constexpr const char* kUnpackFolderMark = "_";
constexpr int kHoldAttempts = 8;

// Opens the folder `name` of the open folder `at` (AT_FDCWD: a path) without following a link,
// and locks it without waiting: its descriptor, or -1 when another process holds it, it is
// gone, or it is no longer the folder opened (removed meanwhile by a process that held it for
// a moment).
int HoldFolder(int at, const std::string& name) {
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
        ::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether `name` in the temporary folder is an unpack folder's ("_" and 14 digits of the time
// stamp, then "_" and the random characters).
bool IsUnpackFolderName(std::string_view name) {
    constexpr size_t kStamp = 14;
    if (name.size() < 2 + kStamp || !name.starts_with(kUnpackFolderMark) || name[1 + kStamp] != '_')
        return false;
    return std::all_of(name.begin() + 1, name.begin() + 1 + kStamp,
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the entries of `tempRoot` for which `remove` answers true, the unpack folders among
// them only while this call holds them (none that a run holds). The number removed. Every step
// works from the descriptor of `tempRoot`, opened without following a link: a link planted in
// its place, or in it, leads nowhere.
int RemoveTempEntries(
    const std::string& tempRoot,
    const std::function<bool(std::string_view name, bool isUnpackFolder)>& remove) {
    std::string folder = tempRoot;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const CFileHandle temp(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (!temp.IsOpen() || !ListFolderEntries(temp.Get(), names))
        return 0;
    int removed = 0;
    for (const std::string& name : names) {
        struct stat st {};
        const bool unpack = ::fstatat(temp.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISDIR(st.st_mode) && IsUnpackFolderName(name);
        if (!remove(name, unpack))
            continue;
        if (!unpack) {
            removed += RemoveEntryAt(temp.Get(), name);
            continue;
        }
        const int hold = HoldFolder(temp.Get(), name);
        if (hold < 0)
            continue;  // a run goes on in it
        removed += RemoveEntryAt(temp.Get(), name);
        ::close(hold);
    }
    return removed;
}

}  // namespace

int RemoveCutOffUnpackFolders(const std::string& tempRoot) {
    return RemoveTempEntries(tempRoot, [](std::string_view, bool unpack) { return unpack; });
}

void EmptyTempFolder(const std::string& tempRoot) {
    RemoveTempEntries(tempRoot, [](std::string_view, bool) { return true; });
}

bool IsSqlFileName(const std::string& name) {
    return AsciiEndsWithNoCase(name, ".sql");
}

CUnpackFolder::~CUnpackFolder() {
    Remove();
}

void CUnpackFolder::Remove() {
    if (!path_.empty())
        RemoveFolderTree(path_);
    path_.clear();
    if (hold_ >= 0) {
        ::close(hold_);  // the lock goes with it
        hold_ = -1;
    }
}

int CUnpackFolder::Create(const std::string& tempRoot, int64_t now) {
    Remove();
    if (tempRoot.empty())
        return kUnpackFailed;
    std::string root = tempRoot;
    if (root.back() != '/')
        root += '/';
    if (CreateFolderTree(root) != 0)
        return kUnpackFailed;
    const std::string stamp = FormatTime("%Y%m%d%H%M%S", now);
    // A host that starts meanwhile may take the new folder for a cut-off run's before it is
    // held, and remove it: then another is made.
    for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
        std::string pattern = root + kUnpackFolderMark + stamp + "_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return kUnpackFailed;
        // A cut-off run's folder is removed by whichever member of a group that shares the
        // data folder starts next.
        ::chmod(pattern.c_str(), ModeMadeAt(pattern, 0700, /*folder=*/true));
        const int fd = HoldFolder(AT_FDCWD, pattern);
        if (fd >= 0) {
            path_ = pattern + "/";
            hold_ = fd;
            return kUnpackDone;
        }
    }
    return kUnpackFailed;
}

int CUnpackFolder::Unpack(const CSourceFileItem& item, std::stop_token stop, uint64_t limit) {
    if (path_.empty())
        return kUnpackFailed;
    CCompressBlock settings;
    switch (item.Type) {
        case kSourceZipOpens:
        case kSourceZipLocked:
            settings.CompressFormat = kCompressZip;
            settings.UseEncrypt = 1;
            settings.Password = item.Password;
            break;
        case kSourceGzFile:
            settings.CompressFormat = kCompressTarGz;
            break;
        default:
            return kUnpackFailed;
    }
    // The archiver's working folder lives in the held folder, and goes with it.
    CBackupArchiver archiver(settings, path_, "");
    const int rc = archiver.Extract(item.FullPath, path_, std::move(stop), limit);
    if (rc == kExtractTooLarge)
        return kUnpackTooLarge;
    return rc < 0 ? kUnpackFailed : kUnpackDone;
}

std::vector<std::string> CUnpackFolder::SqlFiles() const {
    std::vector<std::string> names;
    if (path_.empty())
        return names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path_.c_str()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!IsSqlFileName(name))
            continue;
        struct stat info {};
        if (::lstat((path_ + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        names.push_back(name);
    }
    // The listing's own order depends on the file system; the restore order must not.
    std::sort(names.begin(), names.end());
    for (std::string& name : names)
        name = path_ + name;
    return names;
}
