#include "tasks/archive/ArchiveExtraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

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

// Copies the data of the current entry; false when reading or writing fails or a stop is
// requested (one large entry must not hold a stop up).
bool CopyData(archive* reader, archive* writer, const std::stop_token& stop) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        if (stop.stop_requested())
            return false;
        const int rc = archive_read_data_block(reader, &block, &size, &offset);
        if (rc == ARCHIVE_EOF)
            return true;
        if (rc != ARCHIVE_OK)
            return false;
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK)
            return false;
    }
}

// One entry: -1 refused or failed, 0 skipped, 1 written.
int ExtractOne(archive* reader, archive* writer, archive_entry* entry, const std::string& root,
               CreatedPaths& created, const std::stop_token& stop) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr)
        return -1;  // a name that could not be converted
    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        return 0;
    std::string relative;
    const EntryPathKind kind = MakeSafeEntryPath(name, relative);
    if (kind == kEntryPathUnsafe)
        return -1;
    if (kind == kEntryPathRoot)
        return 0;
    if (hardlink != nullptr) {
        std::string target;
        if (MakeSafeEntryPath(hardlink, target) != kEntryPathInside)
            return -1;
        archive_entry_copy_hardlink(entry, (root + "/" + target).c_str());
    } else if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (target == nullptr || !IsSafeLinkTarget(target))
            return -1;
    }
    archive_entry_copy_pathname(entry, (root + "/" + relative).c_str());
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0700 : 0600);
    created.NoteBefore(relative);
    if (archive_write_header(writer, entry) < ARCHIVE_WARN)
        return -1;
    if (type != AE_IFDIR && type != AE_IFLNK && !CopyData(reader, writer, stop))
        return -1;
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN)
        return -1;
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

int ExtractArchiveEntries(archive* reader, const std::string& folder, std::stop_token stop) {
    if (reader == nullptr || folder.empty() || CreateFolderTree(folder) != 0)
        return -1;
    // Above the folder the path may pass through links (a linked home or data folder);
    // resolving it first lets the writer refuse every link below it.
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr)
        return -1;
    std::string root = resolved;
    if (root == "/")
        root.clear();

    ArchiveWriter writer(archive_write_disk_new());
    if (!writer || archive_write_disk_set_options(
                       writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                         ARCHIVE_EXTRACT_SECURE_NODOTDOT) != ARCHIVE_OK)
        return -1;

    CreatedPaths created(root);
    int count = 0;
    int rc = ARCHIVE_OK;
    archive_entry* entry = nullptr;
    bool failed = false;
    while (!failed) {
        // A stop leaves the archive between two entries, as a refused entry does.
        if (stop.stop_requested()) {
            failed = true;
            break;
        }
        rc = archive_read_next_header(reader, &entry);
        if (!HeaderRead(rc))
            break;
        const int one = ExtractOne(reader, writer.get(), entry, root, created, stop);
        if (one < 0)
            failed = true;
        else
            count += one;
    }
    const bool closed = archive_write_close(writer.get()) == ARCHIVE_OK;
    if (failed || rc != ARCHIVE_EOF || !closed) {
        created.RemoveAll();
        return -1;
    }
    return count;
}
