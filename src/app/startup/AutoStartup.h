#pragma once
// Start at log-in: an XDG autostart entry "brisklyn.desktop" in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart without it) whose Exec line is the program's absolute path, quoted.
// Thread safety: free functions on the caller's thread.
#include <string>

#include "platform/Environment.h"

inline constexpr const char* kAutostartFileName = "brisklyn.desktop";

// The autostart folder for `env`, ending with '/'; "" when there is no home folder either.
std::string AutostartFolder(const CEnvironment& env);

// The autostart entry that starts `programPath`.
std::string AutostartEntry(const std::string& programPath);

// on 1: writes the entry for `programPath` (atomically, creating the folder); any other value:
// removes it (a missing entry is fine). 0 on success, else the errno value of the failed step.
int SetAutoStartup(int on, const CEnvironment& env, const std::string& programPath);
// The same for this process: the real environment and the running program's path.
int SetAutoStartup(int on);
