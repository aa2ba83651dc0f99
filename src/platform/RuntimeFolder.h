#pragma once
// The runtime folder that the desktop program and the service share: it holds the role token's
// lock file and the service's sockets. A setting: $BRISKLYN_RUNTIME_DIR when it names an
// absolute path; otherwise /run/brisklyn for root (a system service) and
// $XDG_RUNTIME_DIR/brisklyn for any other user.
// Thread safety: free functions; the environment must not change meanwhile.
#include <sys/types.h>

#include <string>

#include "platform/Environment.h"
#include "platform/OwnedPath.h"

inline constexpr const char* kRuntimeFolderVariable = "BRISKLYN_RUNTIME_DIR";
inline constexpr const char* kSystemRuntimeFolder = "/run/brisklyn";

// The runtime folder for a process of the effective uid `euid`, ending with "/"; "" when the
// rule gives none (a user without XDG_RUNTIME_DIR).
std::string GetServiceRuntimeFolder(const CEnvironment& env, uid_t euid);
std::string GetServiceRuntimeFolder();

// PrepareRuntimeFolder's refusals of a folder that is there (beside the errno values).
constexpr int kRuntimeFolderNotOwned = kPathNotOwned;  // another user owns it
constexpr int kRuntimeFolderOpen = kPathOpen;          // its group or other users may write in it
constexpr int kRuntimeFolderVisible = kPathVisible;    // they may read or enter it

// Makes the folder (owner only, 0700) when it is missing; its parent must exist. 0 when it is
// a folder (not a link) of this process's user that neither its group nor others may use at
// all, and every folder above it belongs to the user or root and only its owner may write in
// it (unless it is sticky, as /tmp is), as ssh wants its key folders: another user could
// otherwise hold the role token or a lock file there, or put sockets there, and every process
// of this user would wait on them. Else the errno value (ENOTDIR for something else than a
// folder), kRuntimeFolderNotOwned, kRuntimeFolderOpen or kRuntimeFolderVisible, with `problem`
// the sentence that says why (naming the folder above it that is refused, where one is);
// nothing is made or changed in a folder that is refused.
int PrepareRuntimeFolder(const std::string& folder, std::string& problem);
int PrepareRuntimeFolder(const std::string& folder);

// Why the runtime folder `folder` itself cannot be used, for PrepareRuntimeFolder's result
// `rc` (not 0): a sentence naming the folder.
std::string RuntimeFolderProblem(const std::string& folder, int rc);

// The name of a shared object of the link: "__Velkamo__velkamo_" + role + "_2006_PRO__"
// (roles "taskmanager", "PIPEIN", "PIPEOUT").
std::string ServiceObjectName(const std::string& role);
