#pragma once
// Looking into a ZIP archive without unpacking it: whether it needs a password, and whether a
// given password opens it. The opener is shared with the code that unpacks archives.
// Thread safety: free functions without shared state; safe from any thread.
#include <memory>
#include <string>

struct archive;

struct ArchiveReadFree {
    void operator()(archive* reader) const;
    int Fd = -1;  // the file the reader reads, closed with it; -1 while none
};
// An open libarchive reader, freed (and its file closed) when released.
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

// Opens the regular file `path` for `reader` (formats and filters set up already), which owns
// it from then on. The file is opened without waiting: a FIFO, a device or anything else than
// a regular file put in its place is refused at once, never read. False when it cannot be
// opened, is no regular file, or the reader does not take it.
bool OpenArchiveFile(ArchiveReader& reader, const std::string& path);

// Opens `path` as a ZIP archive, read through its central directory where it has one. `password`,
// when not empty, is offered for encrypted entries (traditional and AES). Entry names flagged as
// UTF-8 come out as UTF-8 only while the thread has a UTF-8 locale (CScopedUtf8Locale); names
// without the flag come out as their stored bytes. nullptr when the file is missing, is no
// regular file (OpenArchiveFile), cannot be read, or is not a ZIP archive.
ArchiveReader OpenZipReader(const std::string& path, const std::string& password);

// 1 when `path` opens as a ZIP archive and none of its entries is encrypted; 0 otherwise
// (a protected archive, a damaged one, or no ZIP at all). Only the central directory is read.
int ProbeZipWithoutPassword(const std::string& path);

// Whether `password` opens the ZIP archive `path`: its smallest encrypted file is decrypted
// whole and its check value (CRC, or the AES authentication code) compared.
// 1 the password opens it (also any password when nothing in it is encrypted), 0 it does not
// (also an empty password for a protected archive, or an entry too damaged to decrypt),
// -1 the file cannot be opened as a ZIP archive.
int ProbeZipPassword(const std::string& path, const std::string& password);
