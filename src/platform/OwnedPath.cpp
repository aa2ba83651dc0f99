/*
 * Decides whether users other than the expected ones could change or read a path, and words the
 * refusal for the user. CheckOwnedStatus and CheckTrustedStatus judge one stat result.
 * ResolveTrustedPath applies the second to each folder and link on the way from "/" and gives back
 * the path with its links resolved. CheckTrustedFolder joins that walk with a check of the folder
 * itself. Result codes are 0, a kPath code or an errno value, and the problem functions turn them
 * into sentences, looking the path up again to name who else may write.
 */
#include "platform/OwnedPath.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/PathNames.h"
#include "platform/SharedFolderMode.h"
#include "platform/UserGroups.h"

namespace {

// The permission bits of a path of status `st` that users other than its owner hold: the
// group's and the others', or the others' alone where its group is its owner's private group
// (who is in that group is looked up only when `bits` asks about the group).
mode_t OthersBits(const struct stat& st, mode_t bits) {
    // For mode 0664 and a private group only the others' bits count, so the group's write bit is
    // not held against the path.
    if ((st.st_mode & bits & S_IRWXG) != 0 && IsPrivateGroupOf(st.st_gid, st.st_uid))
        return S_IRWXO;
    return S_IRWXG | S_IRWXO;
}

// More links than the system itself follows on one path.
constexpr int kMaxLinks = 40;

// The names of `path` (PathNames), put before what `names` holds.
void PushNamesFront(std::string_view path, std::deque<std::string>& names) {
    const std::vector<std::string> found = PathNames(path);
    // Going in at the front makes a link's target resolve before the names that followed the link.
    names.insert(names.begin(), found.begin(), found.end());
}

std::string Joined(const std::string& folder, const std::string& name) {
    // The root already ends in a slash, so "/" and "a" give "/a" and not "//a".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A folder the resolution passes through: trusted, and written by nobody else unless sticky.
int CheckFolderOnTheWay(const struct stat& st, const CPathTrust& trust) {
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    // CheckTrustedStatus tests the owner before the write bits, so kPathOpen means the owner
    // passed. The sticky bit can then excuse the write bits, because in such a folder other users
    // cannot rename or delete entries they do not own.
    const int rc = CheckTrustedStatus(st, trust);
    if (rc == kPathOpen && (st.st_mode & S_ISVTX) != 0)
        return 0;
    return rc;
}

// A link may point anywhere; what counts is who may replace it.
int CheckLinkOnTheWay(const struct stat& st, const CPathTrust& trust) {
    // Links usually show mode 0777, which says nothing about who may change them. The copy gets
    // owner bits only, so that just the ownership test can refuse.
    struct stat owner = st;
    owner.st_mode = S_IFLNK | S_IRWXU;
    return CheckTrustedStatus(owner, trust);
}

}  // namespace

// Ownership comes first, then writing, then reading, so the gravest finding is the one reported.
// With `refused` 0077 and a group that is not private, mode 0664 leaves 0064 and gives kPathOpen,
// while 0644 leaves 0044 and gives kPathVisible. An empty owner list refuses every path.
int CheckOwnedStatus(const struct stat& st, std::initializer_list<uid_t> owners, mode_t refused) {
    bool owned = false;
    for (const uid_t owner : owners)
        owned = owned || st.st_uid == owner;
    if (!owned)
        return kPathNotOwned;
    const mode_t given = st.st_mode & refused & OthersBits(st, refused);
    if ((given & (S_IWGRP | S_IWOTH)) != 0)
        return kPathOpen;
    return given != 0 ? kPathVisible : 0;
}

int CheckTrustedStatus(const struct stat& st, const CPathTrust& trust, mode_t refusedRead) {
    // A path of the given group passes whoever owns it, and then only the bits of users outside
    // the group count.
    const bool inGroup = trust.Group != CPathTrust::kNoGroup && st.st_gid == trust.Group;
    if (st.st_uid != trust.User && st.st_uid != 0 && !inGroup)
        return kPathNotOwned;
    // The group's read bit is asked about only when `refusedRead` names it, which spares a lookup
    // of the group's members.
    const mode_t outside =
        inGroup ? S_IRWXO : OthersBits(st, S_IWGRP | S_IWOTH | (refusedRead & S_IRWXG));
    if ((st.st_mode & outside & (S_IWGRP | S_IWOTH)) != 0)
        return kPathOpen;
    return (st.st_mode & outside & refusedRead) != 0 ? kPathVisible : 0;
}

// Walks the path name by name: `names` holds what is still to come, `folder` the link-free path
// checked so far. For /a/x/c with x a link to b/d, the walk stands at /a when it meets x, puts b
// and d before c, and ends with /a/b/d/c. `refused` names the entry that stopped the walk, or
// stays empty when no single entry did.
int ResolveTrustedPath(const std::string& path, const CPathTrust& trust, std::string& real,
                       std::string& refused) {
    real.clear();
    refused.clear();
    std::deque<std::string> names;
    PushNamesFront(path, names);
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return errno;
        // The names of the working folder go before a relative path, so its folders are checked
        // from the root too.
        PushNamesFront(cwd, names);
    }
    std::string folder = "/";
    struct stat st {};
    if (::lstat("/", &st) != 0)
        return errno;
    // The loop checks only what lies below "/", so the root needs its own check here.
    if (const int rc = CheckFolderOnTheWay(st, trust); rc != 0) {
        refused = "/";
        return rc;
    }
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == "..") {
            // `folder` contains no links, so its parent by name is also its parent on the disk.
            folder = ParentFolderOf(folder);
            continue;
        }
        const std::string next = Joined(folder, name);
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                refused = next;
                return errno;
            }
            // What is not there is made below the last folder checked.
            real = next;
            for (const std::string& rest : names)
                real += "/" + rest;
            return 0;
        }
        if (S_ISLNK(st.st_mode)) {
            // Set ahead for the three error returns below, and cleared once the link has been
            // read.
            refused = next;
            // The count covers the whole walk, so links that point at each other end in ELOOP at
            // the 41st.
            if (++links > kMaxLinks)
                return ELOOP;
            if (const int rc = CheckLinkOnTheWay(st, trust); rc != 0)
                return rc;
            // Some links, such as those in /proc, report size 0, so 4096 bytes are offered
            // instead. readlink writes no terminating zero; the resize below cuts the text to what
            // was read.
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n < 0)
                return errno;
            refused.clear();
            target.resize(static_cast<size_t>(n));
            PushNamesFront(target, names);
            // An absolute target starts again at the root, and its folders go through the same
            // checks. A relative one goes on from the folder that holds the link.
            if (!target.empty() && target[0] == '/')
                folder = "/";
            continue;
        }
        // The last entry is returned without a check of its own status, which is left to the
        // caller. A link never gets here, as it was replaced by its target above.
        if (names.empty()) {
            real = next;
            return 0;
        }
        if (const int rc = CheckFolderOnTheWay(st, trust); rc != 0) {
            refused = next;
            return rc;
        }
        folder = next;
    }
    // Reached when no name is left after a "..", or when there was none to begin with, as for "/".
    real = folder;
    return 0;
}

namespace {

// Who else may write in the path of status `st`, in parentheses after a space; "" when that is
// nobody. `shared`: the group's members count as the owner.
std::string WhoElse(const struct stat& st, bool shared) {
    const mode_t mode = st.st_mode & (shared ? S_IWOTH : S_IWGRP | S_IWOTH);
    const std::string who = OthersWhoMayWrite(st.st_uid, st.st_gid, mode);
    return who.empty() ? "" : " (" + who + ")";
}

std::string WhoElseAt(const std::string& path, bool shared) {
    struct stat st {};
    // The path is looked up afresh; if it has gone since the check, the sentence simply names
    // nobody.
    return ::lstat(path.c_str(), &st) == 0 ? WhoElse(st, shared) : "";
}

// The sentence of OwnedPathProblem, `whoElse` said after "may be written by other users".
std::string ProblemSentence(std::string_view what, const std::string& path, int rc,
                            OwnedPathKind kind, const std::string& whoElse) {
    const std::string named = "the " + std::string(what) + " " + path;
    const bool shared = kind == OwnedPathKind::kSharedFile || kind == OwnedPathKind::kSharedFolder;
    const bool folder = kind == OwnedPathKind::kFolder || kind == OwnedPathKind::kSharedFolder;
    // The chmod that mends it, by kind.
    static constexpr const char* kChmod[] = {" (chmod 600)", " (chmod 700)", " (chmod 660)",
                                             " (chmod 2770)", " (chmod go-w, or chmod +t)"};
    // The kind's value is the index, so the table must keep the order of OwnedPathKind.
    const char* chmod = kChmod[static_cast<int>(kind)];
    const std::string others = shared ? "users outside the shared folder's group" : "other users";
    const std::string only = shared ? "only that group" : "only its owner";
    switch (rc) {
        case kPathNotOwned:
            return named + " belongs to another user";
        case kPathOpen:
            return named + " may be written by " + others + whoElse + "; " + only +
                   " may write in it" + chmod;
        case kPathVisible:
            if (folder)
                return named + " may be read or entered by " + others + "; " + only +
                       " may use it" + chmod;
            return named + " may be read by " + others + "; " + only + " may read it" + chmod;
        case kPathLink:
            return named + " is a symbolic link, and no link is followed there (remove it)";
        case kPathNotRegular:
            return named + " is not a regular file (remove it)";
        default:
            // Any other code is taken as an errno value.
            return "cannot use the " + std::string(what) + " " + path + ": " + std::strerror(rc);
    }
}

}  // namespace

std::string OwnedPathProblem(std::string_view what, const std::string& path, int rc,
                             OwnedPathKind kind) {
    const bool shared = kind == OwnedPathKind::kSharedFile || kind == OwnedPathKind::kSharedFolder;
    // Only kPathOpen speaks of writers, so other codes cost no lookup.
    return ProblemSentence(what, path, rc, kind, rc == kPathOpen ? WhoElseAt(path, shared) : "");
}

std::string PathAboveProblem(std::string_view what, const std::string& folder,
                             const std::string& refused, int rc) {
    // For these codes the sentence is about the folder asked for, and the entry that stopped the
    // walk follows in parentheses.
    if (rc != kPathNotOwned && rc != kPathOpen)
        return OwnedPathProblem(what, folder, rc, OwnedPathKind::kFolder) +
               (refused.empty() ? "" : " (" + refused + ")");
    struct stat st {};
    // If the entry has gone by now, the wording falls back to a plain folder with no users named.
    const bool there = ::lstat(refused.c_str(), &st) == 0;
    const bool link = there && S_ISLNK(st.st_mode);
    const std::string named = refused + " above the " + std::string(what) + " " + folder;
    // A folder its group shares stays so: go-w would end its sharing.
    if (there && rc == kPathOpen && IsGroupSharedFolder(st)) {
        const std::string head = "the folder " + named;
        // When users outside the group may write, only they are named and the advice keeps the
        // group's access; otherwise the group itself is what the check refused.
        if ((st.st_mode & S_IWOTH) != 0)
            return head + " may be written by users outside its group" + WhoElse(st, true) +
                   "; only that group may write in it (chmod 2770, which keeps it shared)";
        return head + " may be written by other users" + WhoElse(st, false) +
               "; it is shared by that group (2770, a mode it keeps)";
    }
    return ProblemSentence(link ? "link" : "folder", named, rc, OwnedPathKind::kAbove,
                           there && rc == kPathOpen ? WhoElse(st, false) : "");
}

// Checks the folders above first, then the folder itself. An empty path passes, and so does a
// folder that does not exist yet, since whatever creates it works below folders that passed.
int CheckTrustedFolder(std::string_view what, const std::string& folder, const CPathTrust& trust,
                       std::string& problem) {
    problem.clear();
    const std::string path = WithoutTrailingSlashes(folder);
    if (path.empty())
        return 0;
    std::string real;
    std::string refused;
    if (const int rc = ResolveTrustedPath(path, trust, real, refused); rc != 0) {
        problem = PathAboveProblem(what, folder, refused, rc);
        return rc;
    }
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;  // made below folders that passed, or not at all
    // The sticky bit is no excuse here, unlike for the folders on the way: the folder itself must
    // not be open to other users' writing.
    const int rc = S_ISDIR(st.st_mode) ? CheckTrustedStatus(st, trust) : ENOTDIR;
    // When links led elsewhere, the sentence names the resolved path, because that is where the
    // mode has to change.
    if (rc != 0)
        problem = OwnedPathProblem(what, real == path ? folder : real, rc, OwnedPathKind::kFolder);
    return rc;
}

// The effective group is tested on its own because getgroups need not list it.
bool IsMemberOfGroup(gid_t gid) {
    if (::getegid() == gid)
        return true;
    // With size 0 getgroups only returns the number of groups, which sizes the vector.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    // Only the first `got` entries were filled in. If the second call fails, the answer is false.
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}
