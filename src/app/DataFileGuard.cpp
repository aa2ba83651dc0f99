#include "app/DataFileGuard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"

DataFileState ProbeDataFile(const std::string& path, const std::string& rootTag) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return kDataFileMissing;
    std::string password;
    CDataDocument doc;
    if (GetDataFilePassword(password) != 0 || doc.LoadFile(path, password, rootTag) != 0)
        return kDataFileUnreadable;
    return kDataFileReadable;
}

void CDataFileGuard::Keep(const std::string& path) {
    if (std::find(kept_.begin(), kept_.end(), path) == kept_.end())
        kept_.push_back(path);
}

bool CDataFileGuard::IsKept(const std::string& path) const {
    return std::find(kept_.begin(), kept_.end(), path) != kept_.end();
}

bool CDataFileGuard::MayReplace(const std::string& path, const std::string& rootTag) const {
    if (!MayWrite())
        return false;
    if (std::find(kept_.begin(), kept_.end(), path) != kept_.end())
        return false;
    return ProbeDataFile(path, rootTag) != kDataFileUnreadable;
}

std::string UnreadableDataFilesText(const std::vector<std::string>& paths) {
    std::string text =
        "These data files exist but cannot be read. " + DataPasswordDiffersText() +
        "\n\nUntil then Brisklyn leaves them as they are: it writes nothing, neither to them "
        "nor to its other files and settings, it asks nothing that they would answer, and it "
        "neither shows nor runs their tasks, nor makes new ones:\n";
    for (const std::string& path : paths)
        text += "\n" + path;
    return text;
}
