#include "platform/SharedFolderMode.h"

bool IsGroupSharedFolder(const struct stat& st) {
    constexpr mode_t kShared = S_ISGID | S_IWGRP | S_IXGRP;
    return S_ISDIR(st.st_mode) && (st.st_mode & kShared) == kShared;
}

mode_t ModeMadeIn(const struct stat& parent, mode_t mode, bool folder) {
    if (!IsGroupSharedFolder(parent))
        return mode;
    mode |= (mode & S_IRWXU) >> 3;
    return folder ? mode | S_ISGID : mode;
}

mode_t ModeMadeAt(const std::string& path, mode_t mode, bool folder) {
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const size_t slash = parent.rfind('/');
    if (slash == std::string::npos)
        parent = ".";
    else
        parent.resize(slash == 0 ? 1 : slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0)
        return mode;
    return ModeMadeIn(st, mode, folder);
}
