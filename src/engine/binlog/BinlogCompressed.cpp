// MariaDB's compressed events (log_bin_compress): a query event whose statement, or a rows
// event whose rows, the server compressed with zlib. The decoder reads each as the event it
// stands for, rebuilt uncompressed, so that everything after it (the session settings, the
// row images, the statement) is read exactly as for an uncompressed event.
// Part of CBinlogEventParser.
#include <zlib.h>

#include <cstring>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogEventParser.h"
#include "engine/binlog/BinlogFormat.h"

using namespace binlog;

namespace {

// No event is larger than the largest packet a server sends (1 GB).
constexpr uint64_t kLargestEvent = 1ull << 30;

int PlainType(int type) {
    switch (type) {
        case kQueryCompressedEvent:
            return kQueryEvent;
        case kWriteRowsCompressedEventV1:
            return kWriteRowsEventV1;
        case kUpdateRowsCompressedEventV1:
            return kUpdateRowsEventV1;
        case kDeleteRowsCompressedEventV1:
            return kDeleteRowsEventV1;
        case kWriteRowsCompressedEvent:
            return kWriteRowsEventV2;
        case kUpdateRowsCompressedEvent:
            return kUpdateRowsEventV2;
        case kDeleteRowsCompressedEvent:
            return kDeleteRowsEventV2;
        default:
            return type;
    }
}

}  // namespace

int CBinlogEventParser::ExpandCompressed(bool expand) {
    const int compressed = type_;
    const int type = type_ = PlainType(compressed);
    if (!expand)
        return kBinlogParsed;
    const std::string name = "compressed event (type " + std::to_string(compressed) + ")";
    // Where the compressed part starts: after the statement's database name, or after the
    // rows event's columns-present bitmaps.
    if (type == kQueryEvent) {
        const uint32_t postHeader = PostHeaderLength(compressed, kQueryPostHeaderLength);
        if (postHeader < kQueryPostHeaderLength || !Need(postHeader))
            return Fail(name + " too short");
        const uint32_t databaseLength = event_[cursor_ + 8];
        const uint32_t statusLength = static_cast<uint32_t>(DecodeLE(event_ + cursor_ + 11, 2));
        const uint64_t skip = uint64_t{postHeader} + statusLength + databaseLength + 1;
        if (!Need(skip))
            return Fail(name + " too short");
        cursor_ += static_cast<uint32_t>(skip);
    } else {
        const bool version2 =
            type == kWriteRowsEventV2 || type == kUpdateRowsEventV2 || type == kDeleteRowsEventV2;
        uint64_t tableId = 0, flags = 0, extra = 0, columns = 0;
        if (!ReadLE(TableIdLength(compressed), tableId) || !ReadLE(2, flags))
            return Fail(name + " too short");
        if (version2) {
            if (!ReadLE(2, extra) || extra < 2 || !Need(extra - 2))
                return Fail(name + " too short");
            cursor_ += static_cast<uint32_t>(extra - 2);
        }
        if (ReadPackedLength(columns) != 0)
            return Fail(name + " too short");
        const uint64_t bitmaps =
            (columns + 7) / 8 * (type == kUpdateRowsEventV1 || type == kUpdateRowsEventV2 ? 2 : 1);
        if (!Need(bitmaps))
            return Fail(name + " too short");
        cursor_ += static_cast<uint32_t>(bitmaps);
    }
    // 0x80 | L, the uncompressed length in L bytes (big-endian), the zlib stream.
    uint64_t head = 0, size = 0;
    if (!ReadLE(1, head) || (head & kCompressedHeaderMask) != kCompressedHeaderZlib)
        return Fail(name + ": unknown compression");
    const uint32_t lengthBytes = static_cast<uint32_t>(head & kCompressedLengthMask);
    if (lengthBytes < 1 || lengthBytes > 4 || !ReadBE(lengthBytes, size))
        return Fail(name + ": damaged compressed data");
    const uint32_t prefix = cursor_ - 1 - lengthBytes;
    if (prefix + size > kLargestEvent)
        return Fail(name + " too large");
    expanded_.resize(prefix + static_cast<size_t>(size));
    std::memcpy(expanded_.data(), event_, prefix);
    uLongf produced = static_cast<uLongf>(size);
    const int rc = uncompress(expanded_.data() + prefix, &produced, event_ + cursor_,
                              static_cast<uLong>(length_ - cursor_));
    if (rc != Z_OK || produced != size)
        return Fail(name + ": damaged compressed data");
    expanded_[kHeaderType] = static_cast<unsigned char>(type);
    for (uint32_t i = 0; i < 4; ++i)
        expanded_[kHeaderEventSize + i] = static_cast<unsigned char>(expanded_.size() >> (8 * i));
    event_ = expanded_.data();
    length_ = static_cast<uint32_t>(expanded_.size());
    cursor_ = headerLength_;
    return kBinlogParsed;
}
