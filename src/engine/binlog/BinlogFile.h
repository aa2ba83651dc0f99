#pragma once
// Walks the events of one binary-log file: the 4-byte magic, then events one after the other,
// each framed by the size field of its header. It checks the framing only; the decoder checks
// each event's contents and checksum. The file is either held in memory whole or read in
// chunks from a CMappedFileReader, so that memory follows the largest event, not the file.
// Thread safety: one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/sql/MappedFileReader.h"

class CBinlogFileReader {
  public:
    // A file held in memory; the bytes must outlive the reader and its events.
    explicit CBinlogFileReader(std::string_view bytes);
    // A file read from its current ReadOffset (0 after Open) to its FileSize, `chunkBytes` at a
    // time; `file` must stay open while the reader is used.
    explicit CBinlogFileReader(CMappedFileReader& file, uint64_t chunkBytes = 4 << 20);

    // Results of Next.
    static constexpr int kEvent = 0;
    static constexpr int kEnd = 1;
    static constexpr int kDamaged = -1;

    // kEvent: `event` holds the next whole event (header to checksum), valid until the next
    // call, and `offset` its file offset. kEnd: no event is left. kDamaged: the file is not a
    // binary log, an event's size is impossible, an event is cut short, the file cannot be
    // read, or it is encrypted from here on; Error(), ErrorOffset() and BytesDropped() tell
    // what, where and how much is left unread. Once damaged, every later call answers kDamaged.
    int Next(std::string_view& event, uint64_t& offset);

    const std::string& Error() const { return error_; }
    uint64_t ErrorOffset() const { return errorOffset_; }
    uint64_t BytesDropped() const { return bytesDropped_; }

  private:
    int Damaged(uint64_t offset, const std::string& reason);
    // Makes the `bytes` after position_ available in window_; false when the file has fewer
    // or cannot be read.
    bool Ensure(uint64_t bytes);

    CMappedFileReader* file_ = nullptr;
    uint64_t chunkBytes_ = 0;
    uint64_t fileSize_ = 0;
    std::string buffer_;       // streamed bytes from windowStart_ on
    std::string_view window_;  // bytes at hand, starting at file offset windowStart_
    uint64_t windowStart_ = 0;
    uint64_t position_ = 0;  // file offset of the next event
    bool damaged_ = false;
    std::string error_;
    uint64_t errorOffset_ = 0;
    uint64_t bytesDropped_ = 0;
};
