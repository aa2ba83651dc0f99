/*
 * Decides whether a data file may be overwritten, and words the messages about those that could
 * not be read. Keep collects the failed files in kept_, and that list drives everything else: one
 * entry turns MayWrite false and with it MayReplace for every path. While the list is empty,
 * MayReplace probes the file on disk at each call. Both message texts are built from the same list
 * by FileLines and Remedies.
 */
#include "app/DataFileGuard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"

namespace {

// One line per file: "<path>: <reason>".
std::string FileLines(const std::vector<CKeptDataFile>& files) {
    std::string text;
    for (const CKeptDataFile& file : files) {
        // Each entry begins with its line break, so after a heading that ends in "\n" a blank line
        // precedes the first path.
        text += "\n" + file.path;
        if (!file.why.reason.empty())
            text += ": " + file.why.reason;
    }
    return text;
}

// What the user can do about the files: the password for those of another one (and for a file
// whose reason is not known), a copy for a damaged one.
std::string Remedies(const std::vector<CKeptDataFile>& files) {
    // Each remedy appears once however many files need it: two files cut short and one under
    // another password give one password paragraph and one backup paragraph.
    const bool otherPassword = std::any_of(files.begin(), files.end(), [](const auto& f) {
        return f.why.fault == kDataFileOtherPassword || f.why.fault == kDataFileFaultNone;
    });
    const bool damaged = std::any_of(files.begin(), files.end(), [](const auto& f) {
        return f.why.fault == kDataFileCutShort || f.why.fault == kDataFileDamaged;
    });
    std::string text;
    if (otherPassword)
        text += "\n\n" + DataPasswordDiffersText();
    if (damaged)
        text +=
            "\n\nA damaged file can be replaced by its copy from a backup; moved away, it is "
            "started anew at the next start (an options file or a task list with the default "
            "one, the others empty).";
    return text;
}

}  // namespace

DataFileState ProbeDataFile(const std::string& path, const std::string& rootTag) {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as present. Errors other than ENOENT
    // go on to the load instead of passing for a missing file.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return kDataFileMissing;
    std::string password;
    CDataDocument doc;
    // Without a password the file is not even opened and counts as unreadable, which makes
    // MayReplace refuse it.
    if (GetDataFilePassword(password) != 0 || doc.LoadFile(path, password, rootTag) != 0)
        return kDataFileUnreadable;
    return kDataFileReadable;
}

void CDataFileGuard::Keep(const std::string& path, CDataFileDiagnosis why) {
    // A path kept twice stays one entry with its first reason.
    if (!IsKept(path))
        kept_.push_back({path, std::move(why)});
}

bool CDataFileGuard::IsKept(const std::string& path) const {
    return std::any_of(kept_.begin(), kept_.end(),
                       [&](const CKeptDataFile& file) { return file.path == path; });
}

std::vector<std::string> CDataFileGuard::KeptFiles() const {
    std::vector<std::string> paths;
    for (const CKeptDataFile& file : kept_)
        paths.push_back(file.path);
    return paths;
}

bool CDataFileGuard::MayReplace(const std::string& path, const std::string& rootTag) const {
    if (!MayWrite() || IsKept(path))
        return false;
    // A missing file passes, so a first save can create it.
    return ProbeDataFile(path, rootTag) != kDataFileUnreadable;
}

std::string UnreadableDataFilesText(const std::vector<CKeptDataFile>& files) {
    return "These data files exist but cannot be read:\n" + FileLines(files) + Remedies(files) +
           "\n\nUntil they can be read Brisklyn leaves every data file as it is: it writes "
           "nothing, neither to them nor to its other files and settings, it asks nothing that "
           "they would answer, and it neither shows nor runs any task, nor makes new ones.";
}

std::string NothingSavedText(const CDataFileGuard& guard) {
    return "Brisklyn could not read its data files at its start, so it changes nothing that it "
           "would have to save until it runs with them readable:\n" +
           FileLines(guard.Kept()) + Remedies(guard.Kept());
}
