/*
 * Keeps a list of file paths, each paired with a run log, and stores it as pairs of NUL-ended
 * strings. The constructor loads the list, Add and Remove change it in memory only, and Save must
 * be called to write it, which it does only after a change.
 */
#include "tasks/host/KeptFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/AtomicFile.h"

CKeptFiles::CKeptFiles(std::string listPath) : listPath_(std::move(listPath)) {
    std::string bytes;
    if (listPath_.empty() || ReadWholeFile(listPath_, bytes) != 0)
        return;
    size_t at = 0;
    for (;;) {
        const size_t logEnd = bytes.find('\0', at);
        if (logEnd == std::string::npos)
            break;
        const size_t pathEnd = bytes.find('\0', logEnd + 1);
        // A pair cut off at the end of the file is dropped; the complete pairs before it stay.
        if (pathEnd == std::string::npos)
            break;
        entries_.push_back(
            {bytes.substr(at, logEnd - at), bytes.substr(logEnd + 1, pathEnd - logEnd - 1)});
        at = pathEnd + 1;
    }
}

void CKeptFiles::Add(const std::string& runLog, const std::string& path) {
    const auto listed = [&path](const CEntry& entry) { return entry.Path == path; };
    // A path is listed once and keeps its first run log.
    if (std::any_of(entries_.begin(), entries_.end(), listed))
        return;
    entries_.push_back({runLog, path});
    changed_ = true;
}

void CKeptFiles::Remove(const std::string& path) {
    const auto end = std::remove_if(entries_.begin(), entries_.end(),
                                    [&path](const CEntry& entry) { return entry.Path == path; });
    if (end == entries_.end())
        return;
    entries_.erase(end, entries_.end());
    changed_ = true;
}

int CKeptFiles::Save() {
    if (!changed_ || listPath_.empty())
        return 0;
    if (entries_.empty()) {
        // An empty list is stored as no file, so one already absent counts as success.
        if (::unlink(listPath_.c_str()) != 0 && errno != ENOENT)
            return -1;
        changed_ = false;
        return 0;
    }
    std::string bytes;
    for (const CEntry& entry : entries_) {
        bytes += entry.RunLog;
        bytes += '\0';
        bytes += entry.Path;
        bytes += '\0';
    }
    const int rc = WriteFileAtomically(listPath_, bytes);
    // After a failed write the flag stays set, so the next Save tries again.
    if (rc == 0)
        changed_ = false;
    return rc;
}
