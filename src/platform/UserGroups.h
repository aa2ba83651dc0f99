#pragma once
// Who is in a group, as the password database (the users whose primary group it is) and the
// group database (the users it lists) say: whether a group is its owner's private group (the
// group of one user alone, as useradd -U makes for each user), and who else may write where a
// group may write.
// Thread safety: safe to share; the walk of the password database is serialised inside.
#include <sys/types.h>

#include <string>
#include <vector>

// A group as the databases give it.
struct CGroupMembers {
    std::string Name;                  // its name; its number as text when it has none
    bool Known = false;                // the group database knows it
    std::vector<std::string> Members;  // the names of its members, each once: those it lists,
                                       // then the users whose primary group it is
    std::vector<uid_t> PrimaryUsers;   // the users whose primary group it is
};

// The group `gid` with its members (Known false, Members empty, Name its number, when the
// group database does not know it).
CGroupMembers FindGroupMembers(gid_t gid);

// True when the group `gid` has exactly one member and that member is the user `owner`: the
// password database gives no other user it as primary group, and the group database lists
// nobody but that user in it (as Debian's ssh counts a group-writable key folder as its
// owner's). A group without members, or one unknown, is no private group.
bool IsPrivateGroupOf(gid_t gid, uid_t owner);

// Who may write in a path of status `st` beside its owner, for a refusal: "every user" when
// others may write; "the members of the group staff: alice, bob" (its owner left out) when
// only its group may; "" when neither.
std::string OthersWhoMayWrite(uid_t owner, gid_t group, mode_t mode);
