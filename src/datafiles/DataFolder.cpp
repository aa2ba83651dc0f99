#include "datafiles/DataFolder.h"

#include <filesystem>

#include "platform/FolderTree.h"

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
