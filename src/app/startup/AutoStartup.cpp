/*
 * Turns the program's start at login on or off by writing or deleting a desktop entry in the
 * user's autostart folder. The short SetAutoStartup finds the running program's path and passes it
 * to the full one, which returns 0 or an errno code.
 */
#include "app/startup/AutoStartup.h"

#include <unistd.h>

#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/FolderTree.h"

namespace {

// A value of an Exec key in double quotes: '"', '`', '$' and '\' escaped with '\', then every
// '\' of that written twice, as the desktop-entry format reads strings and then Exec values;
// '%' doubled (field codes).
std::string QuoteExecArgument(const std::string& path) {
    // A '$' comes out with two backslashes before it, a single backslash becomes four, and "100%"
    // becomes "100%%".
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '%')
            quoted += '%';
        else if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

// A relative or empty variable counts as unset. HOME=/home/u alone gives
// "/home/u/.config/autostart/"; the result is empty when no home folder is found.
std::string AutostartFolder(const CEnvironment& env) {
    std::string config;
    if (!env.GetVariable("XDG_CONFIG_HOME", config) || config.empty() || config[0] != '/') {
        std::string home;
        if (!env.GetVariable("HOME", home) || home.empty() || home[0] != '/')
            home = env.AccountHomeFolder();
        if (home.empty())
            return "";
        config = home + (home.back() == '/' ? "" : "/") + ".config";
    }
    if (config.back() != '/')
        config += '/';
    return config + "autostart/";
}

std::string AutostartEntry(const std::string& programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brisklyn\n"
           "Comment=Backs up, copies and restores MySQL and MariaDB databases by stored tasks\n"
           "Exec=" +
           QuoteExecArgument(programPath) +
           "\n"
           "Icon=brisklyn\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

int SetAutoStartup(int on, const CEnvironment& env, const std::string& programPath) {
    const std::string folder = AutostartFolder(env);
    if (folder.empty())
        return ENOENT;
    const std::string path = folder + kAutostartFileName;
    // Any value but 1 turns it off; an entry that is already absent counts as success.
    if (on != 1)
        return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    // A relative path would depend on the working directory at login.
    if (programPath.empty() || programPath[0] != '/')
        return EINVAL;
    const int rc = CreateFolderTree(folder);
    if (rc != 0)
        return rc;
    return WriteFileAtomically(path, AutostartEntry(programPath), 0644) == 0 ? 0 : EIO;
}

int SetAutoStartup(int on) {
    std::string program;
    char target[4096];
    // readlink adds no terminator, so the length bounds the copy. On failure the path stays empty:
    // turning on then gives EINVAL, while turning off still works.
    const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (n > 0)
        program.assign(target, static_cast<size_t>(n));
    return SetAutoStartup(on, SystemEnvironment(), program);
}
