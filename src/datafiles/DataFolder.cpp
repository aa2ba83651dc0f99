#include "datafiles/DataFolder.h"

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
