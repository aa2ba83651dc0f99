#pragma once
// Walks the events of one binary-log file held in memory: the 4-byte magic, then events one
// after the other, each framed by the size field of its header. It checks the framing only;
// the decoder checks each event's contents and checksum.
// Thread safety: one thread at a time; the bytes must outlive the reader and its events.
#include <cstdint>
#include <string>
#include <string_view>

class CBinlogFileReader {
  public:
    explicit CBinlogFileReader(std::string_view bytes) : bytes_(bytes) {}

    // Results of Next.
    static constexpr int kEvent = 0;
    static constexpr int kEnd = 1;
    static constexpr int kDamaged = -1;

    // kEvent: `event` holds the next whole event (header to checksum) and `offset` its file
    // offset. kEnd: no event is left. kDamaged: the file is not a binary log, an event's size
    // is impossible, an event is cut short, or the file is encrypted from here on; Error(),
    // ErrorOffset() and BytesDropped() tell what, where and how much is left unread. Once
    // damaged, every later call answers kDamaged again.
    int Next(std::string_view& event, uint64_t& offset);

    const std::string& Error() const { return error_; }
    uint64_t ErrorOffset() const { return errorOffset_; }
    uint64_t BytesDropped() const { return bytesDropped_; }

  private:
    int Damaged(uint64_t offset, const std::string& reason);

    std::string_view bytes_;
    uint64_t position_ = 0;
    bool damaged_ = false;
    std::string error_;
    uint64_t errorOffset_ = 0;
    uint64_t bytesDropped_ = 0;
};
