#include "engine/sql/ZipProbe.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ThreadLocale.h"

namespace {

constexpr size_t kReadBlockSize = 64 * 1024;

bool HeaderRead(int rc) {
    return rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
}

// Index (in central-directory order) of the smallest encrypted regular file; -1 when there
// is none; -2 when the directory cannot be read to its end.
int64_t FindSmallestEncryptedFile(archive* reader) {
    int64_t chosen = -1;
    int64_t chosenSize = 0;
    int64_t index = 0;
    archive_entry* entry = nullptr;
    int rc;
    while (HeaderRead(rc = archive_read_next_header(reader, &entry))) {
        if (archive_entry_is_encrypted(entry) && archive_entry_filetype(entry) == AE_IFREG) {
            const int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            if (chosen < 0 || size < chosenSize) {
                chosen = index;
                chosenSize = size;
            }
        }
        ++index;
    }
    return rc == ARCHIVE_EOF ? chosen : -2;
}

// Reads the data of the entry at `index` to its end, so that the reader checks it.
bool DecryptEntry(archive* reader, int64_t index) {
    archive_entry* entry = nullptr;
    for (int64_t i = 0; i <= index; ++i) {
        if (!HeaderRead(archive_read_next_header(reader, &entry)))
            return false;
    }
    std::vector<char> buffer(kReadBlockSize);
    la_ssize_t got;
    while ((got = archive_read_data(reader, buffer.data(), buffer.size())) > 0) {
    }
    return got == 0;
}

}  // namespace

void ArchiveReadFree::operator()(archive* reader) const {
    archive_read_free(reader);
    if (Fd >= 0)
        ::close(Fd);
}

bool OpenArchiveFile(ArchiveReader& reader, const std::string& path) {
    if (!reader || reader.get_deleter().Fd >= 0)
        return false;
    int fd = -1;
    struct stat st {};
    if (OpenRegularFileToRead(path, fd, st) != 0)
        return false;
    reader.get_deleter().Fd = fd;
    return archive_read_open_fd(reader.get(), fd, kReadBlockSize) == ARCHIVE_OK;
}

ArchiveReader OpenZipReader(const std::string& path, const std::string& password) {
    ArchiveReader reader(archive_read_new());
    if (!reader)
        return nullptr;
    archive* a = reader.get();
    // Both readers: the central directory where there is one; the streaming reader takes an
    // archive without entries, which has nothing but its end record.
    if (archive_read_support_format_zip(a) != ARCHIVE_OK)
        return nullptr;
    // libarchive refuses an empty passphrase; without one, encrypted entries fail to read.
    if (!password.empty() && archive_read_add_passphrase(a, password.c_str()) != ARCHIVE_OK)
        return nullptr;
    if (!OpenArchiveFile(reader, path))
        return nullptr;
    return reader;
}

int ProbeZipWithoutPassword(const std::string& path) {
    const CScopedUtf8Locale locale;
    ArchiveReader reader = OpenZipReader(path, "");
    if (!reader)
        return 0;
    archive_entry* entry = nullptr;
    int rc;
    while (HeaderRead(rc = archive_read_next_header(reader.get(), &entry))) {
        if (archive_entry_is_encrypted(entry))
            return 0;
    }
    return rc == ARCHIVE_EOF ? 1 : 0;
}

int ProbeZipPassword(const std::string& path, const std::string& password) {
    const CScopedUtf8Locale locale;
    int64_t index;
    {
        ArchiveReader reader = OpenZipReader(path, password);
        if (!reader)
            return -1;
        index = FindSmallestEncryptedFile(reader.get());
    }
    if (index == -2)
        return -1;
    if (index == -1)
        return 1;
    ArchiveReader reader = OpenZipReader(path, password);
    if (!reader)
        return -1;
    return DecryptEntry(reader.get(), index) ? 1 : 0;
}
