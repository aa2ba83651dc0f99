#include "tasks/archive/ArchiveExtraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/FolderTree.h"

namespace {

struct ArchiveWriteFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteFree>;

bool HeaderRead(int rc) {
    return rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The paths one extraction created, so that a failed one can take them away again.
class CreatedPaths {
  public:
    explicit CreatedPaths(std::string root) : root_(std::move(root)) {}

    // Notes every step of `relative` that does not exist yet (the writer creates missing
    // parent folders itself), outermost first.
    void NoteBefore(const std::string& relative) {
        size_t pos = 0;
        bool missing = false;
        while (pos <= relative.size()) {
            size_t end = relative.find('/', pos);
            if (end == std::string::npos)
                end = relative.size();
            const std::string path = root_ + "/" + relative.substr(0, end);
            if (missing || !Exists(path)) {
                missing = true;
                paths_.push_back(path);
            }
            pos = end + 1;
        }
    }

    // Removes what was noted, innermost and latest first; links are removed, not followed.
    void RemoveAll() {
        for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
            if (::unlink(it->c_str()) != 0)
                ::rmdir(it->c_str());
        }
        paths_.clear();
    }

  private:
    std::string root_;
    std::vector<std::string> paths_;
};

// The bytes the files of one extraction may take, and what they take so far.
struct CUnpackBytes {
    uint64_t Budget = 0;
    uint64_t Used = 0;  // the entries written before the current one

    // Whether a file that reaches `end` bytes (a sparse file's holes counted) fits.
    bool Fits(uint64_t end) const { return end <= Budget && Used <= Budget - end; }
};

// Copies the data of the current entry; kExtractFailed when reading or writing fails or a stop
// is requested (one large entry must not hold a stop up), kExtractTooLarge before the file
// would outgrow `bytes`; else 0, with the file's size added to `bytes`.
int CopyData(archive* reader, archive* writer, const std::stop_token& stop, CUnpackBytes& bytes) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    uint64_t end = 0;
    for (;;) {
        if (stop.stop_requested())
            return kExtractFailed;
        const int rc = archive_read_data_block(reader, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) {
            bytes.Used += end;
            return 0;
        }
        if (rc != ARCHIVE_OK || offset < 0)
            return kExtractFailed;
        const uint64_t blockEnd = uint64_t(offset) + size;
        if (blockEnd > end) {
            if (!bytes.Fits(blockEnd))
                return kExtractTooLarge;
            end = blockEnd;
        }
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK)
            return kExtractFailed;
    }
}

// One entry: kExtractFailed refused or failed, kExtractTooLarge, 0 skipped, 1 written.
int ExtractOne(archive* reader, archive* writer, archive_entry* entry, const std::string& root,
               CreatedPaths& created, const std::stop_token& stop, CUnpackBytes& bytes) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr)
        return kExtractFailed;  // a name that could not be converted
    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        return 0;
    std::string relative;
    const EntryPathKind kind = MakeSafeEntryPath(name, relative);
    if (kind == kEntryPathUnsafe)
        return kExtractFailed;
    if (kind == kEntryPathRoot)
        return 0;
    if (hardlink != nullptr) {
        std::string target;
        if (MakeSafeEntryPath(hardlink, target) != kEntryPathInside)
            return kExtractFailed;
        archive_entry_copy_hardlink(entry, (root + "/" + target).c_str());
    } else if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (target == nullptr || !IsSafeLinkTarget(target))
            return kExtractFailed;
    }
    const bool hasData = type != AE_IFDIR && type != AE_IFLNK;
    // A size the entry states that does not fit is refused before anything of it is written.
    if (hasData && hardlink == nullptr && archive_entry_size_is_set(entry) &&
        archive_entry_size(entry) > 0 && !bytes.Fits(uint64_t(archive_entry_size(entry))))
        return kExtractTooLarge;
    archive_entry_copy_pathname(entry, (root + "/" + relative).c_str());
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0700 : 0600);
    created.NoteBefore(relative);
    if (archive_write_header(writer, entry) < ARCHIVE_WARN)
        return kExtractFailed;
    if (hasData) {
        if (const int rc = CopyData(reader, writer, stop, bytes); rc != 0)
            return rc;
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN)
        return kExtractFailed;
    return 1;
}

}  // namespace

EntryPathKind MakeSafeEntryPath(std::string_view name, std::string& relative) {
    relative.clear();
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return kEntryPathUnsafe;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find_first_of("/\\", pos);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view step = name.substr(pos, end - pos);
        if (step == "..")
            return kEntryPathUnsafe;
        if (!step.empty() && step != ".") {
            if (!relative.empty())
                relative += '/';
            relative += step;
        }
        pos = end + 1;
    }
    return relative.empty() ? kEntryPathRoot : kEntryPathInside;
}

bool IsSafeLinkTarget(std::string_view target) {
    if (target.empty() || target.front() == '/')
        return false;
    size_t pos = 0;
    while (pos <= target.size()) {
        size_t end = target.find('/', pos);
        if (end == std::string_view::npos)
            end = target.size();
        if (target.substr(pos, end - pos) == "..")
            return false;
        pos = end + 1;
    }
    return true;
}

uint64_t UnpackBudget(const std::string& folder, uint64_t limit) {
    uint64_t free = 0;
    if (FreeBytesOf(folder, free) != 0)
        return 0;
    return free < limit ? free : limit;
}

int ExtractArchiveEntries(archive* reader, const std::string& folder, std::stop_token stop,
                          uint64_t limit) {
    if (reader == nullptr || folder.empty() || CreateFolderTree(folder) != 0)
        return kExtractFailed;
    // Above the folder the path may pass through links (a linked home or data folder);
    // resolving it first lets the writer refuse every link below it.
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr)
        return kExtractFailed;
    std::string root = resolved;
    if (root == "/")
        root.clear();

    ArchiveWriter writer(archive_write_disk_new());
    if (!writer || archive_write_disk_set_options(
                       writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                         ARCHIVE_EXTRACT_SECURE_NODOTDOT) != ARCHIVE_OK)
        return kExtractFailed;

    CreatedPaths created(root);
    CUnpackBytes bytes;
    bytes.Budget = UnpackBudget(resolved, limit);
    int count = 0;
    int rc = ARCHIVE_OK;
    archive_entry* entry = nullptr;
    int failure = 0;
    while (failure == 0) {
        // A stop leaves the archive between two entries, as a refused entry does.
        if (stop.stop_requested()) {
            failure = kExtractFailed;
            break;
        }
        rc = archive_read_next_header(reader, &entry);
        if (!HeaderRead(rc))
            break;
        const int one = ExtractOne(reader, writer.get(), entry, root, created, stop, bytes);
        if (one < 0)
            failure = one;
        else
            count += one;
    }
    const bool closed = archive_write_close(writer.get()) == ARCHIVE_OK;
    if (failure != 0 || rc != ARCHIVE_EOF || !closed) {
        created.RemoveAll();
        return failure != 0 ? failure : kExtractFailed;
    }
    return count;
}
