#pragma once
// What the service daemon is told when it starts: the shared runtime folder (role token and
// sockets) and its data folder (options, task list, run logs, histories).
// Thread safety: values and pure functions.
#include <string>

#include "platform/Environment.h"

struct CServiceSettings {
    std::string RuntimeFolder;  // ends with "/"
    std::string DataFolder;     // ends with "/"
};

// Reads the command line: "--runtime-folder DIR" (default: GetServiceRuntimeFolder),
// "--data-folder DIR" (default: DefaultServiceDataFolder) and "--help". 0 with `settings`
// filled; 1 when the usage was asked for (`message` holds it); -1 for a wrong command line or
// no folder to use (`message` says why).
int ParseServiceArguments(int argc, const char* const* argv, const CEnvironment& env, unsigned euid,
                          CServiceSettings& settings, std::string& message);

// The data folder the desktop program of the same user uses: "Quennex/MySQL/Pellarim/" below
// the public documents folder when "WorkFor.dat" there holds a number other than 0, else
// below the user's documents folder. "" when the documents folder is unknown.
std::string DefaultServiceDataFolder(const CEnvironment& env);
