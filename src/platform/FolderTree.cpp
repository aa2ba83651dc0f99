#include "platform/FolderTree.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/PathNames.h"
#include "platform/SharedFolderMode.h"

namespace {

int MakeOne(const std::string& folder, mode_t mode) {
    mode = ModeMadeAt(folder, mode, /*folder=*/true);
    if (::mkdir(folder.c_str(), mode) == 0) {
        // The mode asked for, not what the umask leaves of it: a folder of backups or data is
        // its owner's alone whatever the umask (its group's too in a folder its group shares),
        // and one meant for all is readable by all.
        ::chmod(folder.c_str(), mode);
        return 0;
    }
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    return err == EEXIST ? ENOTDIR : err;
}

}  // namespace

int CreateFolderTree(const std::string& path, mode_t mode) {
    if (path.empty())
        return ENOENT;
    const std::string folder = WithoutTrailingSlashes(path);
    for (size_t pos = folder.find('/', 1); pos != std::string::npos;
         pos = folder.find('/', pos + 1)) {
        if (folder[pos - 1] == '/')
            continue;
        const int rc = MakeOne(folder.substr(0, pos), mode);
        if (rc != 0)
            return rc;
    }
    return MakeOne(folder, mode);
}
