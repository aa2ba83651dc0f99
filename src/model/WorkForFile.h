#pragma once
// Where the data folder lies: "Quennex/MySQL/Pellarim/" below the user's documents folder or
// below the folder shared by all users, as the work-for file "WorkFor.dat" of the shared
// settings folder says. The desktop program and the service read that file through this one
// reader, so they always agree on the data folder.
// Thread safety: pure functions; the environment's files are read on the caller's thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Environment.h"

// Appended to a documents folder (which has no trailing '/') it gives a data-folder candidate.
inline constexpr const char* kDataFolderSuffix = "/Quennex/MySQL/Pellarim/";
// The work-for file in the shared settings folder (the shared folder + kDataFolderSuffix).
inline constexpr const char* kWorkForFileName = "WorkFor.dat";

// The WorkForUser value of the work-for file's text: its leading decimal integer, blanks and a
// sign allowed before it; 0 when it has no digits there ("x1" gives 0).
int32_t ParseWorkForValue(std::string_view text);

// The shared settings folder below `publicFolder` (no trailing '/'), ending with "/".
std::string SharedSettingsFolder(const std::string& publicFolder);

// The data folder for a work-for value: below `publicFolder` for a value other than 0, below
// `documentsFolder` for 0; ending with "/". "" when the folder it needs is "".
std::string DataFolderForWorkFor(int32_t workFor, const std::string& documentsFolder,
                                 const std::string& publicFolder);

// The data folder below the folder shared by all users as `env` names it (the folder of a
// work-for value other than 0), ending with "/".
std::string SharedDataFolder(const CEnvironment& env);

// Reads the work-for file below `publicFolder`. True with its value when it could be read;
// false (value 0) when it is missing or unreadable.
bool ReadWorkForFile(const CEnvironment& env, const std::string& publicFolder, int32_t& value);
