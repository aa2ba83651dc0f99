/*
 * Widens a requested mode for the group where the parent folder's status shows that it is shared,
 * and leaves it as asked everywhere else, also when the parent cannot be looked up.
 */
#include "platform/SharedFolderMode.h"
#include "platform/PathNames.h"

bool IsGroupSharedFolder(const struct stat& st) {
    constexpr mode_t kShared = S_ISGID | S_IWGRP | S_IXGRP;
    return S_ISDIR(st.st_mode) && (st.st_mode & kShared) == kShared;
}

mode_t ModeMadeIn(const struct stat& parent, mode_t mode, bool folder) {
    if (!IsGroupSharedFolder(parent))
        return mode;
    // Shifting the owner's bits by three puts them in the group's place: 0600 becomes 0660, and a
    // folder's 0700 becomes 0770, then 02770 with the setgid bit.
    mode |= (mode & S_IRWXU) >> 3;
    return folder ? mode | S_ISGID : mode;
}

mode_t ModeMadeAt(const std::string& path, mode_t mode, bool folder) {
    const std::string parent = ParentFolderOf(WithoutTrailingSlashes(path));
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0)
        return mode;
    return ModeMadeIn(st, mode, folder);
}
