/*
 * Picks the folder's path from the environment and the uid, then makes the folder and checks it
 * before anything is put in it. PrepareRuntimeFolder judges the folders above first, then the
 * folder itself, and both kinds of refusal come back as a code with a sentence. The short
 * overloads supply the process's own environment and effective uid, or drop the sentence.
 */
#include "platform/RuntimeFolder.h"
#include "platform/PathNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::string GetServiceRuntimeFolder(const CEnvironment& env, uid_t euid) {
    std::string folder;
    // An empty or relative value is passed over as if unset, and the next rule decides;
    // GetVariable may have filled folder by then, but each later branch overwrites it or returns.
    if (env.GetVariable(kRuntimeFolderVariable, folder) && !folder.empty() && folder[0] == '/') {
        // as given
    } else if (euid == 0) {
        folder = kSystemRuntimeFolder;
    } else if (env.GetVariable("XDG_RUNTIME_DIR", folder) && !folder.empty() && folder[0] == '/') {
        if (folder.back() != '/')
            folder += '/';
        // "/run/user/1000" becomes "/run/user/1000/brisklyn", and the last step adds the closing
        // slash.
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

int PrepareRuntimeFolder(const std::string& folder, std::string& problem) {
    problem.clear();
    // A trailing "/" would make lstat follow a link.
    const std::string path = WithoutTrailingSlashes(folder);
    if (path.empty())
        return ENOENT;
    // Another user who may change a folder above it may put a folder of theirs in its place.
    std::string real;
    std::string refused;
    // This comes before mkdir, so that nothing is made below a folder that is refused.
    if (const int rc = ResolveTrustedPath(path, {::geteuid()}, real, refused); rc != 0) {
        problem = PathAboveProblem("runtime folder", folder, refused, rc);
        return rc;
    }
    int rc = 0;
    struct stat st;
    // EEXIST is no failure: two processes may start at once, and the loser of the race goes on to
    // check what is there. mkdir's success is not taken on trust either; lstat looks at the entry
    // itself, so a link fails S_ISDIR.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        rc = errno;
    else if (::lstat(path.c_str(), &st) != 0)
        rc = errno;
    else if (!S_ISDIR(st.st_mode))
        rc = ENOTDIR;
    else
        rc = CheckOwnedStatus(st, {::geteuid()}, S_IRWXG | S_IRWXO);
    if (rc != 0)
        problem = RuntimeFolderProblem(folder, rc);
    return rc;
}

int PrepareRuntimeFolder(const std::string& folder) {
    std::string problem;
    return PrepareRuntimeFolder(folder, problem);
}

std::string RuntimeFolderProblem(const std::string& folder, int rc) {
    return OwnedPathProblem("runtime folder", folder, rc, OwnedPathKind::kFolder);
}

std::string ServiceObjectName(const std::string& role) {
    return "__Velkamo__velkamo_" + role + "_2006_PRO__";
}
