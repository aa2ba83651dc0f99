/*
 * Finds the password that keys the data files, from an environment value or from a line of the
 * configuration file. ResolveDataFilePassword holds the whole rule and keeps no state.
 * GetDataFilePassword runs it once and hands out the stored outcome, while
 * GetConfiguredDataFilePassword runs it at each call with a null variable, so that only the file
 * counts.
 */
#include "datafiles/DataFilePassword.h"

#include <cstdlib>
#include <mutex>

#include "platform/AtomicFile.h"

namespace {

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

}  // namespace

int ResolveDataFilePassword(const char* variable, const std::string& configPath,
                            std::string& password) {
    password.clear();
    if (variable != nullptr && *variable != '\0') {
        // Taken as it stands, white space included, unlike a value from the file.
        password = variable;
        return 0;
    }
    std::string text;
    if (ReadWholeFile(configPath, text) != 0)
        return -1;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, end));
        // The last line may lack its newline; npos + 1 would wrap to 0 and the loop would read the
        // same text for ever.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || Trim(line.substr(0, eq)) != kDataPasswordKey)
            continue;
        // Only the first "=" splits the line, so "DataFilePassword = a=b" gives "a=b". The first
        // line with the key decides: if its value is empty, later ones are not tried.
        password = std::string(Trim(line.substr(eq + 1)));
        return password.empty() ? -1 : 0;
    }
    return -1;
}

std::string DataPasswordDiffersText() {
    return std::string(
               "The data-file password of this program differs from the one the data files were "
               "written with, so it cannot read them. Give it the same password as the program "
               "or service that wrote them: the environment variable ") +
           kDataPasswordVariable + ", or the line \"" + kDataPasswordKey + "=...\" of " +
           kConfigFileName + " beside the program.";
}

int GetDataFilePassword(std::string& password) {
    static std::once_flag once;
    static std::string resolved;
    static int result = -1;
    // Threads that come during the first call wait here until it is done. A failure is kept too,
    // so a configuration file mended later is not seen by this process.
    std::call_once(once, [] {
        result = ResolveDataFilePassword(std::getenv(kDataPasswordVariable),
                                         ProgramFolderPath() + kConfigFileName, resolved);
    });
    password = resolved;
    return result;
}

int GetConfiguredDataFilePassword(const std::string& programFolder, std::string& password) {
    return ResolveDataFilePassword(nullptr, programFolder + kConfigFileName, password);
}
