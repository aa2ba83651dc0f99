#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::string GetServiceRuntimeFolder(const CEnvironment& env, uid_t euid) {
    std::string folder;
    if (env.GetVariable(kRuntimeFolderVariable, folder) && !folder.empty() && folder[0] == '/') {
        // as given
    } else if (euid == 0) {
        folder = kSystemRuntimeFolder;
    } else if (env.GetVariable("XDG_RUNTIME_DIR", folder) && !folder.empty() && folder[0] == '/') {
        if (folder.back() != '/')
            folder += '/';
        folder += "brisklyn";
    } else {
        return "";
    }
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string GetServiceRuntimeFolder() {
    return GetServiceRuntimeFolder(SystemEnvironment(), ::geteuid());
}

int PrepareRuntimeFolder(const std::string& folder) {
    std::string path = folder;
    // A trailing "/" would make lstat follow a link.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return ENOENT;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    return CheckOwnedStatus(st, {::geteuid()}, S_IRWXG | S_IRWXO);
}

std::string RuntimeFolderProblem(const std::string& folder, int rc) {
    return OwnedPathProblem("runtime folder", folder, rc, /*folder=*/true);
}

std::string ServiceObjectName(const std::string& role) {
    return "__Velkamo__velkamo_" + role + "_2006_PRO__";
}
