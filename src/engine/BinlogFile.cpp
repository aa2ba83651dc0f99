/*
 * Steps through a binary log in memory, handing out one event per call as a view into the bytes,
 * without copying. The position moves only past a whole event, and the first damage found ends the
 * walk for good.
 */
#include "engine/BinlogFile.h"

#include <cstring>

#include "engine/BinlogCoding.h"
#include "engine/BinlogFormat.h"

using namespace binlog;

// The dropped bytes include the damaged event itself: damage at offset 90 of 100 bytes drops 10.
int CBinlogFileReader::Damaged(uint64_t offset, const std::string& reason) {
    damaged_ = true;
    error_ = reason;
    errorOffset_ = offset;
    bytesDropped_ = bytes_.size() > offset ? bytes_.size() - offset : 0;
    return kDamaged;
}

int CBinlogFileReader::Next(std::string_view& event, uint64_t& offset) {
    if (damaged_)
        return kDamaged;
    // Position 0 means the magic is still unchecked; moving past it makes this check run once.
    if (position_ == 0) {
        if (bytes_.size() < sizeof kMagic ||
            std::memcmp(bytes_.data(), kMagic, sizeof kMagic) != 0) {
            return Damaged(0, "not a binary-log file (no magic number)");
        }
        position_ = kFirstEventOffset;
    }
    if (position_ == bytes_.size())
        return kEnd;
    const uint64_t left = bytes_.size() - position_;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + position_;
    if (left < kHeaderLengthV1) {
        return Damaged(position_, "event header cut short: " + std::to_string(left) + " bytes");
    }
    const uint64_t size = DecodeLE(p + kHeaderEventSize, 4);
    // A smaller size, zero above all, would keep the walk from getting past this header.
    if (size < kHeaderLengthV1) {
        return Damaged(position_, "impossible event size " + std::to_string(size));
    }
    // Keeps the position from passing the end, which the equality test for kEnd relies on.
    if (size > left) {
        return Damaged(position_, "event cut short: " + std::to_string(left) + " of " +
                                      std::to_string(size) + " bytes present");
    }
    if (p[kHeaderType] == kStartEncryptionEvent) {
        return Damaged(position_, "the binary log is encrypted from here on");
    }
    event = bytes_.substr(position_, size);
    offset = position_;
    position_ += size;
    return kEvent;
}
