#include "platform/OwnedPath.h"

#include <cstring>

int CheckOwnedStatus(const struct stat& st, std::initializer_list<uid_t> owners, mode_t refused) {
    bool owned = false;
    for (const uid_t owner : owners)
        owned = owned || st.st_uid == owner;
    if (!owned)
        return kPathNotOwned;
    const mode_t given = st.st_mode & refused & (S_IRWXG | S_IRWXO);
    if ((given & (S_IWGRP | S_IWOTH)) != 0)
        return kPathOpen;
    return given != 0 ? kPathVisible : 0;
}

std::string OwnedPathProblem(std::string_view what, const std::string& path, int rc, bool folder) {
    const std::string named = "the " + std::string(what) + " " + path;
    const char* chmod = folder ? " (chmod 700)" : " (chmod 600)";
    switch (rc) {
        case kPathNotOwned:
            return named + " belongs to another user";
        case kPathOpen:
            return named + " may be written by other users; only its owner may write in it" + chmod;
        case kPathVisible:
            return named + " may be read or entered by other users; only its owner may use it" +
                   chmod;
        default:
            return "cannot use the " + std::string(what) + " " + path + ": " + std::strerror(rc);
    }
}
