/*
 * Keeps, for the life of the process, a map from path to a file's status and layout, guarded by
 * one mutex. Remembering stores or drops an entry. Recalling copies it out, then compares it with
 * the open file's status and last cipher block, and forgets it on a mismatch.
 */
#include "datafiles/CountedFileLayout.h"

#include <map>
#include <mutex>

#include "datafiles/DataFileCipher.h"
#include "platform/AtomicFile.h"

namespace {

// A process that reads many folders' files (the window) keeps a bounded number of layouts.
constexpr size_t kMostKept = 256;

struct CKept {
    struct stat st {};
    CCountedLayout layout;
};

std::mutex g_keptLock;
// Callers hold g_keptLock for as long as they use the returned map.
std::map<std::string, CKept>& Kept() {
    static std::map<std::string, CKept> kept;
    return kept;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool SameFileStatus(const struct stat& a, const struct stat& b) {
    // The change time counts too, because a program can set the modification time back.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

void RememberCountedLayout(const std::string& path, const struct stat& st, CCountedLayout layout) {
    std::lock_guard hold(g_keptLock);
    auto& kept = Kept();
    if (st.st_ino == 0 || layout.lastBlock.size() != kDataCipherBlock) {
        kept.erase(path);
        return;
    }
    // A new path arriving at 256 entries empties the map; replacing a kept path does not.
    if (kept.size() >= kMostKept && kept.find(path) == kept.end())
        kept.clear();
    kept[path] = CKept{st, std::move(layout)};
}

bool RecallCountedLayout(const std::string& path, int fd, const struct stat& st,
                         CCountedLayout& layout) {
    CKept found;
    {
        std::lock_guard hold(g_keptLock);
        const auto it = Kept().find(path);
        if (it == Kept().end())
            return false;
        found = it->second;
    }
    char last[kDataCipherBlock];
    // The size test precedes the read so that the unsigned offset cannot wrap below zero.
    if (SameFileStatus(found.st, st) && st.st_size >= static_cast<off_t>(kDataCipherBlock) &&
        ReadFileAt(fd, static_cast<uint64_t>(st.st_size) - kDataCipherBlock, last,
                   kDataCipherBlock) == kDataCipherBlock &&
        found.layout.lastBlock == std::string_view(last, kDataCipherBlock)) {
        layout = std::move(found.layout);
        return true;
    }
    // Locks g_keptLock itself, a non-recursive mutex, so the block above must have released it.
    ForgetCountedLayout(path);
    return false;
}

void ForgetCountedLayout(const std::string& path) {
    std::lock_guard hold(g_keptLock);
    Kept().erase(path);
}
