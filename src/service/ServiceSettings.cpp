/*
 * Settles the two folders the service works with. Options from the command line are stored first,
 * and only a folder still empty after the loop gets its default, so no default is looked up for a
 * folder that was given. A return of 0 means that neither folder is empty; with the other results
 * `message` holds text ready to print.
 */
#include "service/ServiceSettings.h"

#include <cstdlib>
#include <string_view>

#include "model/FileHelpers.h"
#include "model/WorkForFile.h"
#include "platform/PathNames.h"
#include "platform/RuntimeFolder.h"

namespace {

constexpr const char* kUsage =
    "Usage: brisklyn-service [--runtime-folder DIR] [--data-folder DIR]\n"
    "Runs the tasks in the background while it holds the task role; the desktop program\n"
    "then sends it its commands and shows what it reports.\n"
    "  --runtime-folder DIR  the folder shared with the desktop program (role token and\n"
    "                        sockets); default $BRISKLYN_RUNTIME_DIR, else /run/brisklyn for\n"
    "                        root and $XDG_RUNTIME_DIR/brisklyn for other users\n"
    "  --data-folder DIR     options, task list, run logs and histories; default the data\n"
    "                        folder of the desktop program of the same user\n";

}  // namespace

std::string DefaultServiceDataFolder(const CEnvironment& env) {
    // WorkFor.dat lies below the shared folder, so that folder has to be known before the number
    // can be read and the choice made.
    std::string shared;
    GetPublicDocumentsFolder(env, shared);
    int32_t workFor = 0;
    ReadWorkForFile(env, shared, workFor);
    std::string documents;
    GetMyDocumentsFolder(env, documents);
    return DataFolderForWorkFor(workFor, documents, shared);
}

int ParseServiceArguments(int argc, const char* const* argv, const CEnvironment& env, unsigned euid,
                          CServiceSettings& settings, std::string& message) {
    // An empty folder marks an option that was not given, so values left from an earlier call must
    // go first.
    settings = CServiceSettings{};
    message.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            message = kUsage;
            return 1;
        }
        if ((arg == "--runtime-folder" || arg == "--data-folder") && i + 1 < argc) {
            // The value is consumed here, so the loop does not take it for an option. When an
            // option is repeated, the last value counts.
            const std::string value = argv[++i];
            if (value.empty() || value[0] != '/') {
                message = std::string(arg) + " needs an absolute path\n";
                return -1;
            }
            (arg == "--runtime-folder" ? settings.RuntimeFolder : settings.DataFolder) =
                WithTrailingSlash(value);
            continue;
        }
        message = "unknown argument: " + std::string(arg) + "\n" + kUsage;
        return -1;
    }
    if (settings.RuntimeFolder.empty())
        settings.RuntimeFolder = GetServiceRuntimeFolder(env, euid);
    if (settings.DataFolder.empty())
        settings.DataFolder = DefaultServiceDataFolder(env);
    // Reached with an empty folder only when the default lookup found none either.
    if (settings.RuntimeFolder.empty()) {
        message =
            "no runtime folder: set XDG_RUNTIME_DIR or BRISKLYN_RUNTIME_DIR, or give "
            "--runtime-folder\n";
        return -1;
    }
    if (settings.DataFolder.empty()) {
        message = "no data folder: give --data-folder\n";
        return -1;
    }
    return 0;
}
