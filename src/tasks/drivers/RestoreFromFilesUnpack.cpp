#include "tasks/drivers/RestoreFromFilesUnpack.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "model/TaskCodes.h"
#include "model/TimeHelpers.h"
#include "platform/AsciiCase.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "tasks/archive/BackupArchiver.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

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
    std::string pattern = root + "_" + stamp + "_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return kUnpackFailed;
    path_ = pattern + "/";
    return kUnpackDone;
}

int CUnpackFolder::Unpack(const CSourceFileItem& item, const std::string& tempRoot,
                          std::stop_token stop) {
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
    CBackupArchiver archiver(settings, tempRoot, "");
    return archiver.Extract(item.FullPath, path_, std::move(stop)) < 0 ? kUnpackFailed
                                                                       : kUnpackDone;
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
