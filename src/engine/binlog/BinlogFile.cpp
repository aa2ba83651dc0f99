/*
 * Steps through a binary log by trusting each header's size field to find where the next event
 * starts. Next checks the magic, then the header, then the size, and calls Ensure before touching
 * the bytes of each stage. Ensure slides a window over the file, and any failure goes through
 * Damaged, which ends the walk for good.
 */
#include "engine/binlog/BinlogFile.h"

#include <cstring>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"

using namespace binlog;

CBinlogFileReader::CBinlogFileReader(std::string_view bytes)
    : fileSize_(bytes.size()), window_(bytes) {}

CBinlogFileReader::CBinlogFileReader(CMappedFileReader& file, uint64_t chunkBytes)
    : file_(&file),
      chunkBytes_(chunkBytes),
      fileSize_(file.FileSize),
      windowStart_(file.ReadOffset),
      position_(file.ReadOffset) {}

int CBinlogFileReader::Damaged(uint64_t offset, const std::string& reason) {
    damaged_ = true;
    error_ = reason;
    errorOffset_ = offset;
    // Counts from the failed event's own start: damage at 900 in a 1000-byte file drops 100 bytes.
    bytesDropped_ = fileSize_ > offset ? fileSize_ - offset : 0;
    return kDamaged;
}

bool CBinlogFileReader::Ensure(uint64_t bytes) {
    while (position_ + bytes > windowStart_ + window_.size()) {
        if (file_ == nullptr)
            return false;
        // Keep only what is not consumed yet, then append the next chunk.
        buffer_.erase(0, static_cast<size_t>(position_ - windowStart_));
        windowStart_ = position_;
        // An event larger than a chunk is asked for at its full size.
        const uint64_t wanted = bytes > chunkBytes_ ? bytes : chunkBytes_;
        if (buffer_.empty()) {
            if (file_->ReadChunk(buffer_, wanted) != kReadDelivered)
                return false;
        } else {
            std::string chunk;
            if (file_->ReadChunk(chunk, wanted) != kReadDelivered)
                return false;
            buffer_ += chunk;
        }
        // Erasing and appending can move the bytes, so the view is renewed here. After a failed
        // read it is stale, and Next stops without using it.
        window_ = buffer_;
    }
    return true;
}

int CBinlogFileReader::Next(std::string_view& event, uint64_t& offset) {
    if (damaged_)
        return kDamaged;
    // A reader started at a later offset skips the magic, so that offset must be an event's start.
    if (position_ == 0) {
        if (!Ensure(sizeof kMagic) || std::memcmp(window_.data(), kMagic, sizeof kMagic) != 0) {
            return Damaged(0, "not a binary-log file (no magic number)");
        }
        position_ = kFirstEventOffset;
    }
    if (position_ >= fileSize_)
        return kEnd;
    const uint64_t left = fileSize_ - position_;
    if (left < kHeaderLengthV1) {
        return Damaged(position_, "event header cut short: " + std::to_string(left) + " bytes");
    }
    if (!Ensure(kHeaderLengthV1))
        return Damaged(position_, "the file cannot be read here");
    const auto* p =
        reinterpret_cast<const unsigned char*>(window_.data()) + (position_ - windowStart_);
    const uint64_t size = DecodeLE(p + kHeaderEventSize, 4);
    // Also guarantees progress: a size of 0 would leave position_ unchanged forever.
    if (size < kHeaderLengthV1) {
        return Damaged(position_, "impossible event size " + std::to_string(size));
    }
    // Tested before Ensure(size), so a corrupt size near 4 GiB is not requested from the file.
    if (size > left) {
        return Damaged(position_, "event cut short: " + std::to_string(left) + " of " +
                                      std::to_string(size) + " bytes present");
    }
    if (p[kHeaderType] == kStartEncryptionEvent) {
        return Damaged(position_, "the binary log is encrypted from here on");
    }
    if (!Ensure(size))
        return Damaged(position_, "the file cannot be read here");
    // Computed afresh from position_, because Ensure may have moved the buffer p points into.
    event =
        window_.substr(static_cast<size_t>(position_ - windowStart_), static_cast<size_t>(size));
    offset = position_;
    position_ += size;
    return kEvent;
}
