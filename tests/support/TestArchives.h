#pragma once
// Small archives made by the tests themselves: ZIP (plain, traditional or AES password),
// TAR.GZ and single gzip files, with any entry names and links, including hostile ones.
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ThreadLocale.h"

namespace testsupport {

enum class EntryKind { kFile, kFolder, kSymlink, kHardlink, kFifo };

struct ArchiveItem {
    std::string name;  // stored as given, UTF-8
    std::string data;  // file content
    EntryKind kind = EntryKind::kFile;
    std::string link;  // target of a link
};

inline ArchiveItem FileItem(std::string name, std::string data) {
    return {std::move(name), std::move(data), EntryKind::kFile, {}};
}
inline ArchiveItem LinkItem(std::string name, std::string target, bool hard = false) {
    return {
        std::move(name), {}, hard ? EntryKind::kHardlink : EntryKind::kSymlink, std::move(target)};
}

enum class ZipLock { kNone, kTraditional, kAes256 };

// Everything below `folder` as sorted relative paths, links not followed; none for a
// missing folder.
inline std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.push_back(it->path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every byte value, a few times over, so that a round trip shows nothing is translated.
inline std::string AllByteValues(int repeat = 3) {
    std::string bytes;
    for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>(b);
    return bytes;
}

// Writes the items into an open libarchive writer; false on any failure.
inline bool WriteItems(archive* writer, const std::vector<ArchiveItem>& items) {
    for (const ArchiveItem& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.name.c_str());
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (item.kind) {
            case EntryKind::kFile:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
                break;
            case EntryKind::kFolder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case EntryKind::kSymlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_symlink_utf8(entry, item.link.c_str());
                break;
            case EntryKind::kHardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_hardlink_utf8(entry, item.link.c_str());
                archive_entry_set_size(entry, 0);
                break;
            case EntryKind::kFifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                archive_entry_set_perm(entry, 0644);
                break;
        }
        bool ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && item.kind == EntryKind::kFile && !item.data.empty())
            ok = archive_write_data(writer, item.data.data(), item.data.size()) ==
                 static_cast<la_ssize_t>(item.data.size());
        archive_entry_free(entry);
        if (!ok)
            return false;
    }
    return true;
}

// A ZIP archive; `store` keeps entries uncompressed (then only the CRC can tell a wrongly
// decrypted entry).
inline bool WriteZip(const std::string& path, const std::vector<ArchiveItem>& items,
                     ZipLock lock = ZipLock::kNone, const std::string& password = "",
                     bool store = false) {
    const CScopedUtf8Locale locale;
    archive* writer = archive_write_new();
    bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK;
    if (ok && store)
        ok = archive_write_set_options(writer, "zip:compression=store") == ARCHIVE_OK;
    if (ok && lock != ZipLock::kNone) {
        ok = archive_write_set_options(writer, lock == ZipLock::kTraditional
                                                   ? "zip:encryption=zipcrypt"
                                                   : "zip:encryption=aes256") == ARCHIVE_OK &&
             archive_write_set_passphrase(writer, password.c_str()) == ARCHIVE_OK;
    }
    ok = ok && archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK &&
         WriteItems(writer, items);
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

// A GNU TAR archive inside gzip, or a bare one when `gzip` is false.
inline bool WriteTarGz(const std::string& path, const std::vector<ArchiveItem>& items,
                       bool gzip = true) {
    const CScopedUtf8Locale locale;
    archive* writer = archive_write_new();
    bool ok = archive_write_set_format_gnutar(writer) == ARCHIVE_OK &&
              (!gzip || archive_write_add_filter_gzip(writer) == ARCHIVE_OK) &&
              archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK &&
              WriteItems(writer, items);
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

// The gzip form of `bytes` (one member).
inline std::string GzipBytes(const std::string& bytes) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace testsupport
