/*
 * Supplies the three default data files in two ways: filling the gaps of a folder in use, or
 * writing a complete set over what is there. Both go through kDefaultFileNames and build their
 * documents with WriteDefaultDocument. Filling gaps goes on after a failure and reports the first
 * path, whereas writing the set stops at the first failure and leaves the files already written.
 */
#include "datafiles/DefaultDataFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataFileLock.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/TaskListFile.h"
#include "platform/AtomicFile.h"
#include "platform/PathNames.h"

namespace {

// The default document of the file `name`. 0, or -1.
int WriteDefaultDocument(const std::string& name, CDataDocument& doc) {
    if (name == kOptionsFileName)
        return WriteOptionsDocument(CSystemOptions(), doc);
    if (name == kTaskListFileName)
        return WriteTaskListDocument({}, doc);
    // Any name other than the two above gives the connections document, so a new entry in
    // kDefaultFileNames needs its own branch here.
    std::vector<CConnectionRecord> none;
    return WriteConnectionsDocument(none, doc);
}

// The bytes of the default file `name`: the program folder's copy when it reads as a file of
// its kind under `password`, else the default document. 0, or -1.
int DefaultFileBytes(const std::string& name, const std::string& programFolder,
                     const std::string& password, std::string& bytes) {
    CDataDocument fresh;
    if (WriteDefaultDocument(name, fresh) != 0)
        return -1;
    if (!programFolder.empty() && ReadWholeFile(programFolder + name, bytes) == 0) {
        CDataDocument installed;
        // The default document is built first because its root tag tells which kind the installed
        // copy must be; a copy that fails to load falls through to that default.
        if (installed.LoadBytes(bytes, password, fresh.RootTag()) == 0)
            return 0;
    }
    return fresh.EncodeBytes(password, bytes);
}

constexpr const char* kDefaultFileNames[] = {kOptionsFileName, kTaskListFileName,
                                             kConnectionsFileName};

}  // namespace

int CopyDefaultDataFiles(const std::string& dataFolder, const std::string& programFolder,
                         std::string& failedPath) {
    const std::string data = WithTrailingSlash(dataFolder);
    const std::string program = WithTrailingSlash(programFolder);
    std::string password;
    const bool hasPassword = GetDataFilePassword(password) == 0;
    failedPath.clear();
    for (const char* name : kDefaultFileNames) {
        const std::string path = data + name;
        // This process's writers of the file wait; another process's file is never replaced.
        CDataFileLock lock(path);
        struct stat st {};
        // lstat also finds a symbolic link whose target is missing, so such a link counts as a
        // file that is there.
        if (::lstat(path.c_str(), &st) == 0)
            continue;
        std::string bytes;
        // A missing password fails just the files that are lacking: a folder that already holds
        // all three still gives 0.
        const int rc = hasPassword && DefaultFileBytes(name, program, password, bytes) == 0
                           ? CreateFileAtomically(path, bytes)
                           : -1;
        // EEXIST means that the file appeared after the lstat above, which serves as well as
        // making it here.
        if (rc != 0 && rc != EEXIST && failedPath.empty())
            failedPath = path;
    }
    return failedPath.empty() ? 0 : -1;
}

int WriteDefaultDataFiles(const std::string& folder) {
    const std::string base = WithTrailingSlash(folder);
    std::string password;
    if (GetDataFilePassword(password) != 0)
        return -1;
    if (const int rc = CreateDataFolder(base); rc != 0)
        return rc;
    for (const char* name : kDefaultFileNames) {
        CDataDocument doc;
        if (WriteDefaultDocument(name, doc) != 0 || doc.SaveFile(base + name, password) != 0)
            return -1;
    }
    return 0;
}
