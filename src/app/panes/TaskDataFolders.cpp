/*
 * Turns the paths stored in task records into full folder paths and deletes those folders. Both
 * deletions take their folder from the path functions, which end in FolderBelow, so an empty
 * result stops them before anything is touched.
 */
#include "app/panes/TaskDataFolders.h"

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "model/FileHelpers.h"

namespace {

// The resolved folder of `relative` below the area, with a trailing "/", when it lies strictly
// below the area; "" otherwise.
std::string FolderBelow(const char* area, const std::string& relative) {
    std::string full;
    std::string root;
    if (relative.empty() || ResolveDataPath(area, relative, full) != 0 ||
        ResolveDataPath(area, std::string(), root) != 0)
        return {};
    while (!full.empty() && full.back() == '/')
        full.pop_back();
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    // With the root "/d/Logs", "/d/Logs/a" passes, "/d/Logs" is too short and "/d/Logs2/a" fails
    // at the separator. The length test comes first and keeps the index in range.
    if (full.size() <= root.size() + 1 || full.compare(0, root.size(), root) != 0 ||
        full[root.size()] != '/')
        return {};
    return full + "/";
}

}  // namespace

std::string TaskLogFolderPath(const std::string& logPath) {
    return FolderBelow(kLogsFolderName, logPath);
}

std::string TaskHistoryFolderPath(const std::string& historyFilePath) {
    const std::string tail = std::string("/") + kHistoryIndexFileName;
    std::string path = historyFilePath;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // Backslashes are converted by now, so "a\history.index" passes and leaves "a". A bare
    // "/history.index" is refused, as no folder name would remain.
    if (path.size() <= tail.size() ||
        path.compare(path.size() - tail.size(), std::string::npos, tail) != 0)
        return {};
    return FolderBelow(kHistoryFolderName, path.substr(0, path.size() - tail.size()));
}

int DeleteTaskLogFolder(const std::string& logPath) {
    const std::string folder = TaskLogFolderPath(logPath);
    return folder.empty() ? 0 : (DeleteFolderTree(folder, 1) != 0 ? 1 : 0);
}

int DeleteTaskHistoryFolder(const std::string& historyFilePath) {
    const std::string folder = TaskHistoryFolderPath(historyFilePath);
    return folder.empty() ? 0 : (DeleteFolderTree(folder, 1) != 0 ? 1 : 0);
}
