/*
 * Collects the files below a folder whose names fit a list of wildcard rules. SearchFilesThread
 * splits the rule text and calls SearchFolder, which lists a folder, goes down into its subfolders
 * and only then appends its own matches to the shared list. A stop request unwinds the recursion
 * through kStopped, and Completed is set only when the whole tree was searched.
 */
#include "wizard/backupfiles/SearchFilesWorker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "engine/sql/BackupFileSet.h"
#include "platform/Utf8.h"

namespace {

constexpr int kStopped = -1;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Only A to Z are folded, so "DB.SQL" fits "*.sql", while accented letters must match exactly.
char32_t FoldAscii(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// Matching works on code points so that "?" stands for one whole character and not for one byte of
// it.
std::u32string Decode(const std::string& text) {
    std::u32string out;
    size_t pos = 0;
    while (pos < text.size())
        out.push_back(FoldAscii(DecodeUtf8At(text, pos)));
    return out;
}

// Wildcard match of code points; "*" backtracks to its last position only, which is enough
// for "*" runs (the classic greedy matcher).
bool Match(const std::u32string& name, const std::u32string& rule) {
    size_t n = 0;
    size_t r = 0;
    size_t starRule = std::u32string::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (r < rule.size() && rule[r] == U'*') {
            starRule = r++;
            starName = n;
        } else if (r < rule.size() && (rule[r] == U'?' || rule[r] == name[n])) {
            ++n;
            ++r;
        } else if (starRule != std::u32string::npos) {
            // On a mismatch the last "*" takes one more character and the rule restarts behind it.
            // For "a.sql.gz" and "*.gz", the first "." fits but "s" is not "g", so the search goes
            // on from "s" until the second ".".
            r = starRule + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "db*" fits the name "db".
    while (r < rule.size() && rule[r] == U'*')
        ++r;
    return r == rule.size();
}

// The names in the folder ("." and ".." left out), in name order; none when it cannot be read.
std::vector<std::string> ListNames(const std::string& folder, const std::stop_token& stop,
                                   bool& stopped) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (stop.stop_requested()) {
            // The flag tells a stopped listing from an empty or unreadable folder, which also
            // gives no names.
            stopped = true;
            return {};
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // The listing's own order depends on the file system; the user's list must not.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool IsRealFolder(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a folder is not entered and cannot lead
    // the recursion in a circle.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    // stat follows links, so a symbolic link to a regular file counts as a file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> SplitSearchRules(const std::string& rules) {
    std::vector<std::string> out;
    size_t pos = 0;
    // An end at rules.size() puts pos one past it, which ends the loop. "*.sql; *.zip;" gives
    // "*.sql" and "*.zip"; the empty piece after the last ";" is skipped.
    while (pos <= rules.size()) {
        size_t end = rules.find(';', pos);
        if (end == std::string::npos)
            end = rules.size();
        std::string piece = rules.substr(pos, end - pos);
        const size_t first = piece.find_first_not_of(" \t");
        if (first != std::string::npos) {
            const size_t last = piece.find_last_not_of(" \t");
            out.push_back(piece.substr(first, last - first + 1));
        }
        pos = end + 1;
    }
    return out;
}

bool MatchesSearchRule(const std::string& name, const std::string& rule) {
    return Match(Decode(name), Decode(rule));
}

int SearchFolder(std::vector<CSourceFileItem>& found, const std::string& folder,
                 const std::vector<std::string>& rules, bool includeSubfolders,
                 const ShowFolderFn& showFolder, const std::stop_token& stop) {
    if (stop.stop_requested())
        return kStopped;
    if (showFolder)
        showFolder(folder);
    bool stopped = false;
    const std::vector<std::string> names = ListNames(folder, stop, stopped);
    if (stopped)
        return kStopped;
    if (includeSubfolders) {
        for (const std::string& name : names) {
            if (stop.stop_requested())
                return kStopped;
            const std::string path = Join(folder, name);
            if (!IsRealFolder(path))
                continue;
            if (SearchFolder(found, path, rules, true, showFolder, stop) != 0)
                return kStopped;
        }
    }
    // With the rules outside, a folder's files come grouped by rule and by name within each: for
    // "*.zip;*.sql", b.zip comes before a.sql. A name that fits two rules is added once for each.
    for (const std::string& rule : rules) {
        for (const std::string& name : names) {
            if (stop.stop_requested())
                return kStopped;
            if (!MatchesSearchRule(name, rule))
                continue;
            const std::string path = Join(folder, name);
            if (!IsRegularFile(path))
                continue;
            CSourceFileItem item;
            DetectBackupFileKind(path, item);
            found.push_back(std::move(item));
        }
    }
    return 0;
}

int SearchFilesThread(CSearchState& state, const ShowFolderFn& showFolder, std::stop_token stop) {
    if (stop.stop_requested())
        return 0;
    const std::vector<std::string> rules = SplitSearchRules(state.Rules);
    // After a stop the files found so far stay in state.Found, so Completed must be checked before
    // the list is used.
    if (SearchFolder(state.Found, state.Folder, rules, state.IncludeSubfolders != 0, showFolder,
                     stop) == 0)
        state.Completed = true;
    return 0;
}
