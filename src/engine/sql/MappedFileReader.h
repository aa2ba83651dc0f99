#pragma once
// Sequential, read-only reader of large script and backup files, delivering the file in views.
// Thread safety: one thread at a time.
//
// Views are read with pread into the caller's buffer rather than mapped: a file that shrinks
// while it is read then gives a read error instead of a SIGBUS. View sizes and offsets follow
// the allocation granularity, so every view but the last starts and ends on a granule boundary
// (and may end anywhere inside a line). Bytes are delivered unchanged: SQL is bytes here.
#include <cstdint>
#include <string>

// Results of ReadAll and ReadChunk.
constexpr int kReadDelivered = 0;
constexpr int kReadNothingLeft = 1;
constexpr int kReadFailed = -1;

// Views start at multiples of this many bytes.
constexpr uint32_t kViewGranularity = 65536;

class CMappedFileReader {
  public:
    CMappedFileReader() = default;
    ~CMappedFileReader();
    CMappedFileReader(const CMappedFileReader&) = delete;
    CMappedFileReader& operator=(const CMappedFileReader&) = delete;

    // Opens an existing regular file for reading; ReadOffset 0, FileSize from the file.
    // 0 on success; otherwise -1 and FileHandle stays -1.
    int Open(const std::string& path);

    // Everything from ReadOffset to the end, in one view, into `text` (replaced).
    // kReadDelivered; kReadNothingLeft with `text` empty; kReadFailed when 4 GiB or more
    // remain, the buffer cannot be allocated, or the file cannot be read to FileSize (it was
    // truncated meanwhile, or an I/O error).
    int ReadAll(std::string& text);

    // The next view into `text` (replaced): `requestedBytes`, but at least one granule; when a
    // granule or more remains, the smaller of that and what remains rounded down to whole
    // granules, else what remains. Results as ReadAll.
    int ReadChunk(std::string& text, uint64_t requestedBytes);

    // Closes the file and clears ReadOffset and FileSize. 1, or 0 when the close failed
    // (FileHandle is -1 all the same; ReadOffset and FileSize are left). Harmless when not open.
    int Close();

    int FileHandle = -1;
    uint32_t AllocationGranularity = kViewGranularity;
    uint64_t ReadOffset = 0;  // bytes delivered so far
    uint64_t FileSize = 0;    // taken at Open

  private:
    // Reads `length` bytes at ReadOffset into `text` and advances ReadOffset.
    int ReadView(std::string& text, uint64_t length);
};
