/*
 * Joins two sources into one member list: the names the group entry lists, and a walk over all
 * password entries for users whose primary group it is. The private-group test and the refusal
 * text are both built on that list. The walk uses state shared by the whole process and therefore
 * runs under a mutex, while the lookups by id use buffers of their own.
 */
#include "platform/UserGroups.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace {

// getpwent walks one database position per process.
std::mutex& PasswordWalkMutex() {
    static std::mutex mutex;
    return mutex;
}

bool UserName(uid_t uid, std::string& name) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    name = found->pw_name;
    return true;
}

void AddOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

}  // namespace

CGroupMembers FindGroupMembers(gid_t gid) {
    CGroupMembers group;
    // The number stands in until the group database gives a name.
    group.Name = std::to_string(gid);
    {
        struct group entry {};
        struct group* found = nullptr;
        std::vector<char> buffer(65536);
        if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr) {
            group.Known = true;
            group.Name = found->gr_name;
            for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
                AddOnce(group.Members, *member);
        }
    }
    // Held until after endpwent: the entry getpwent returns may be overwritten by the next call,
    // so its name is copied while no other walk here can run.
    std::lock_guard lock(PasswordWalkMutex());
    ::setpwent();
    while (const struct passwd* user = ::getpwent()) {
        if (user->pw_gid != gid)
            continue;
        group.PrimaryUsers.push_back(user->pw_uid);
        AddOnce(group.Members, user->pw_name);
    }
    ::endpwent();
    return group;
}

bool IsPrivateGroupOf(gid_t gid, uid_t owner) {
    std::string name;
    if (!UserName(owner, name))
        return false;
    const CGroupMembers group = FindGroupMembers(gid);
    // The check for no members is needed because all_of is true for an empty list, which would
    // make such a group private.
    if (!group.Known || group.Members.empty())
        return false;
    for (const uid_t user : group.PrimaryUsers) {
        if (user != owner)
            return false;
    }
    // Names are compared as well as uids: a second account that shares the owner's uid passes the
    // loop above but is refused here by its different name.
    return std::all_of(group.Members.begin(), group.Members.end(),
                       [&](const std::string& member) { return member == name; });
}

std::string OthersWhoMayWrite(uid_t owner, gid_t gid, mode_t mode) {
    // Write permission for others is the wider answer, so it is tested first and spares the
    // database lookups.
    if ((mode & S_IWOTH) != 0)
        return "every user";
    if ((mode & S_IWGRP) == 0)
        return "";
    const CGroupMembers group = FindGroupMembers(gid);
    std::string ownerName;
    const bool named = UserName(owner, ownerName);
    std::string others;
    for (const std::string& member : group.Members) {
        if (named && member == ownerName)
            continue;
        // The first name brings the colon and later ones a comma; when nobody but the owner is a
        // member, the sentence ends after the group's name.
        others += (others.empty() ? ": " : ", ") + member;
    }
    return "the members of the group " + group.Name + others;
}
