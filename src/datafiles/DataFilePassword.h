#pragma once
// The data-file password: one configuration value that keys every data file (the
// interface-string file beside the program takes the configured value only, see
// GetConfiguredDataFilePassword). It is never part of the program's code: it comes from the
// environment variable BRISKLYN_DATA_PASSWORD when that is set and not empty, else from the
// line "DataFilePassword=..." of the configuration file "brisklyn.conf" installed beside the
// program.
// Thread safety: safe to share.
#include <string>

#include "platform/ProgramFolder.h"  // where the configuration file lies

inline constexpr const char* kDataPasswordVariable = "BRISKLYN_DATA_PASSWORD";
inline constexpr const char* kConfigFileName = "brisklyn.conf";
inline constexpr const char* kDataPasswordKey = "DataFilePassword";

// The password as resolved at the first call (the same value for the life of the process).
// 0 with `password` set; -1 when neither the variable nor the configuration file gives a
// non-empty value (`password` then empty). Data-file functions refuse to work without it.
int GetDataFilePassword(std::string& password);

// The password the configuration file "brisklyn.conf" of `programFolder` gives, whatever
// BRISKLYN_DATA_PASSWORD says: the files installed beside the program (its interface strings)
// were sealed with that value at build time, while the variable may key a user's own data
// files with another. 0 with `password` set; -1 when the file gives no non-empty value.
int GetConfiguredDataFilePassword(const std::string& programFolder, std::string& password);

// What a program says when data files are there but cannot be read: most often the data-file
// password it has differs from the one they were written with. Names where the password
// comes from.
std::string DataPasswordDiffersText();

// The rule behind GetDataFilePassword, for a given variable value (may be null) and
// configuration file. Lines are "key=value"; blank lines and lines starting with "#" are
// skipped; white space around key and value is dropped.
int ResolveDataFilePassword(const char* variable, const std::string& configPath,
                            std::string& password);
