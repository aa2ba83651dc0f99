// Reads binary-log events into what they say (BinlogEventParser.h); BinlogFormat.h has the
// byte layouts.
#include "engine/binlog/BinlogEventParser.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogValues.h"
#include "engine/session/SqlQuoting.h"
#include "platform/HexDigits.h"

using namespace binlog;

namespace {

// Versions from which servers write the checksum algorithm into the format description.
constexpr int kMySqlChecksumVersion = 50601;
// In the form VersionNumber returns, so 50300 stands for 5.3.0. ParseFormatDescription compares a
// server's number with this limit or the MySQL one, depending on the version text.
constexpr int kMariaDbChecksumVersion = 50300;
// A 6-byte table id followed by 2 bytes of flags; the shorter form below has a 4-byte id and the
// same flags. TableIdLength tells the two layouts apart by this total.
constexpr uint32_t kTableMapPostHeader = 8;
constexpr uint32_t kShortTableIdPostHeader = 6;
constexpr uint32_t kMaxFractionDigits = 6;

// Turns "5.6.1-log" into 50601, so versions compare as plain integers; sscanf stops at the first
// text that does not fit. A missing patch counts as 0 ("5.6" gives 50600). Text without at least
// major and minor gives 0, which is below both checksum limits, so such a server is taken to write
// no checksum algorithm.
int VersionNumber(const std::string& text) {
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(text.c_str(), "%d.%d.%d", &major, &minor, &patch) < 2)
        return 0;
    return major * 10000 + minor * 100 + patch;
}

// Relies on the compressed types having consecutive numbers, from the query event to the delete
// rows event.
bool IsCompressedEvent(int type) {
    return type >= kQueryCompressedEvent && type <= kDeleteRowsCompressedEvent;
}

std::string Hex(const unsigned char* bytes, size_t length) {
    return HexText(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

}  // namespace

// For events that are damaged or contradict themselves. Returning the code lets a parser store the
// reason and leave in one statement.
int CBinlogEventParser::Fail(const std::string& reason) {
    errorText_ = reason;
    return kBinlogFailed;
}

// For events that may be well formed but whose effect this parser does not represent. The separate
// code lets a caller tell them from the damaged ones reported by Fail.
int CBinlogEventParser::CannotHold(const std::string& reason) {
    errorText_ = reason;
    return kBinlogCannotHold;
}

// On failure neither value nor cursor_ changes.
bool CBinlogEventParser::ReadBE(uint32_t bytes, uint64_t& value) {
    if (!Need(bytes))
        return false;
    value = DecodeBE(event_ + cursor_, bytes);
    cursor_ += bytes;
    return true;
}

// The count is 64 bits wide because it often comes straight from a length field in the event. It
// is checked against the event before being narrowed, so a huge length is refused instead of being
// cut down to a small one. On failure out keeps its old content.
bool CBinlogEventParser::ReadBytes(uint64_t bytes, std::string& out) {
    if (!Need(bytes))
        return false;
    out.assign(reinterpret_cast<const char*>(event_ + cursor_), static_cast<size_t>(bytes));
    cursor_ += static_cast<uint32_t>(bytes);
    return true;
}

uint32_t CBinlogEventParser::PostHeaderLength(int type, uint32_t fallback) const {
    // The format description lists the post-header length of each type from type 1 on.
    if (type >= 1 && static_cast<size_t>(type) <= postHeaderLengths_.size()) {
        // Entry 0 belongs to type 1, hence the subtraction. Types beyond the end of the list, and
        // every type after a start event of version 3 has emptied it, get the caller's fallback.
        return postHeaderLengths_[static_cast<size_t>(type) - 1];
    }
    return fallback;
}

uint32_t CBinlogEventParser::TableIdLength(int type) const {
    // MySQL 5.1.4 and earlier wrote 4-byte table ids, with 6-byte post-headers.
    return PostHeaderLength(type, kTableMapPostHeader) == kShortTableIdPostHeader ? 4 : 6;
}

// Reads one length-encoded integer at cursor_. GetPackedLength is given the end of the event and
// answers null when the number does not fit; cursor_ then stays where it was, and the caller
// chooses the error text.
int CBinlogEventParser::ReadPackedLength(uint64_t& value) {
    const unsigned char* at = cursor_ <= length_ ? event_ + cursor_ : nullptr;
    const unsigned char* after = GetPackedLength(at, event_ + length_, &value);
    if (after == nullptr)
        return -1;
    cursor_ = static_cast<uint32_t>(after - event_);
    return 0;
}

// Must succeed before ReadBody is called: it checks the frame of the event, sets headerLength_ and
// eventFlags_, and leaves cursor_ at the start of the body. The event is not copied here, only
// pointed to, so the caller's buffer has to stay alive while the body is read. Later events depend
// on the version, header length and checksum algorithm remembered from the last format description
// or start event.
int CBinlogEventParser::Open(const unsigned char* event, uint32_t length, int type, bool expand) {
    errorText_.clear();
    event_ = event;
    length_ = length;
    cursor_ = 0;
    type_ = type;
    // 13 bytes is the shortest header of any version and already holds the timestamp and size, so
    // both can be read before the real header length is known.
    if (event == nullptr || length < kHeaderLengthV1)
        return Fail("event shorter than its header");
    // The four bytes are unsigned; widening them to 64 bits keeps times after January 2038
    // positive.
    eventTime_ = static_cast<int64_t>(DecodeLE(event + kHeaderTimestamp, 4));
    const uint32_t size = static_cast<uint32_t>(DecodeLE(event + kHeaderEventSize, 4));
    if (size != length) {
        return Fail("event size field " + std::to_string(size) + " differs from its length " +
                    std::to_string(length));
    }
    // These two types define how the headers and checksums of later events are read, so they are
    // handled before the remembered settings are applied and check their own layout.
    if (type == kFormatDescriptionEvent)
        return ParseFormatDescription();
    if (type == kStartEventV3)
        return ParseStartV3();

    // Some servers write longer headers (extra fields after the flags); the format description
    // says how long.
    headerLength_ = binlogVersion_ == 1        ? kHeaderLengthV1
                    : commonHeaderLength_ != 0 ? commonHeaderLength_
                                               : kHeaderLength;
    if (length < headerLength_)
        return Fail("event shorter than its header");
    // A 13-byte version-1 header ends before the flags; reading them there would take bytes of the
    // body.
    eventFlags_ = headerLength_ >= kHeaderLength
                      ? static_cast<uint32_t>(DecodeLE(event + kHeaderFlags, 2))
                      : 0;
    if (checksumAlgorithm_ == kChecksumCrc32) {
        if (length < headerLength_ + kChecksumLength)
            return Fail("event too short for its checksum");
        // From here on length_ excludes the checksum, so the body parsers, which compare cursor_
        // with length_, never take its four bytes for data. The CRC below covers the header and
        // body up to this same point.
        length_ = length - kChecksumLength;
        const uint32_t stored = static_cast<uint32_t>(DecodeLE(event + length_, 4));
        const uint32_t computed =
            static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), event, length_));
        if (stored != computed)
            return Fail("checksum mismatch: the event is damaged");
    }
    cursor_ = headerLength_;
    // Must follow the checksum test, which covers the bytes as they were stored, still compressed.
    if (IsCompressedEvent(type) && ExpandCompressed(expand) != kBinlogParsed)
        return kBinlogFailed;
    return kBinlogParsed;
}

// Dispatches on the type that Open left in type_. The parsers it calls start at cursor_ and store
// their results in members. The answer is kBinlogParsed, kBinlogFailed for a damaged event, or
// kBinlogCannotHold for one whose changes cannot be represented; errorText_ has the reason for the
// last two.
int CBinlogEventParser::ReadBody() {
    const int type = type_;
    const uint32_t body = length_ - headerLength_;

    switch (type) {
        case kFormatDescriptionEvent:
        case kStartEventV3:
            return kBinlogParsed;  // read whole by Open
        case kUnknownEvent:
        case kStopEvent:
        case kSlaveEvent:
        case kHeartbeatEvent:
        case kHeartbeatEventV2:
        case kIgnorableEvent:
        case kRowsQueryEvent:
        case kPreviousGtidsEvent:
        case kTransactionContextEvent:
        case kViewChangeEvent:
        case kBinlogCheckpointEvent:
        case kGtidListEvent:
        case kStartEncryptionEvent:
            // Accepted without looking at the body: nothing from these events is kept.
            return kBinlogParsed;

        case kLoadEvent:
        case kCreateFileEvent:
        case kExecLoadEvent:
        case kNewLoadEvent:
            return CannotHold("LOAD DATA event of a server before MySQL 5.0.3 (type " +
                              std::to_string(type) + ")");
        case kBeginLoadQueryEvent:
        case kAppendBlockEvent:
        case kDeleteFileEvent:
            // Read by what keeps the loaded file (CBinlogLoadData).
            return kBinlogParsed;
        case kIncidentEvent: {
            std::string message;
            uint64_t number = 0, messageLength = 0;
            // The outcome of reading the message is ignored on purpose: a cut-off message leaves
            // the text empty, and the incident must be reported either way.
            if (ReadLE(2, number) && ReadLE(1, messageLength))
                ReadBytes(messageLength, message);
            return CannotHold("the server recorded an incident (" + std::to_string(number) +
                              "): changes may be missing from the binary log" +
                              (message.empty() ? std::string() : ": " + message));
        }
        case kPreGaWriteRowsEvent:
        case kPreGaUpdateRowsEvent:
        case kPreGaDeleteRowsEvent:
            return CannotHold("rows event of a MySQL 5.1 beta (type " + std::to_string(type) +
                              ") is not supported");
        case kXaPrepareEvent:
            return ParseXaPrepare();
        case kPartialUpdateRowsEvent:
            return CannotHold(
                "partial JSON update event (binlog_row_value_options=PARTIAL_JSON) is not "
                "supported");
        case kTransactionPayloadEvent:
            return CannotHold(
                "compressed transaction payload (binlog_transaction_compression) is not "
                "supported");

        case kIntvarEvent:
            return ParseIntvar();
        case kRandEvent:
            return ParseRand();
        case kUserVarEvent:
            return ParseUserVar();
        case kTableMapEvent:
            return ParseTableMap();
        case kAnnotateRowsEvent:
            return ParseAnnotateRows();
        case kGtidEvent:
            return ParseGtid();
        case kMySqlGtidEvent:
        case kAnonymousGtidEvent:
            // Accepted without reading the id; the gtid members are filled only from the MariaDB
            // event above.
            return kBinlogParsed;

        case kQueryEvent:
        case kExecuteLoadQueryEvent:
            return ParseQuery();
        case kXidEvent:
            return ParseXid();
        case kRotateEvent:
            // After version 1 the body starts with an 8-byte position, ahead of the name of the
            // next file. Only its presence is checked; neither value is kept.
            if (binlogVersion_ > 1 && body < 8)
                return Fail("rotate event too short");
            return kBinlogParsed;
        case kWriteRowsEventV1:
        case kUpdateRowsEventV1:
        case kDeleteRowsEventV1:
        case kWriteRowsEventV2:
        case kUpdateRowsEventV2:
        case kDeleteRowsEventV2:
            return ParseRowsHeader();

        default:
            // The server sets this flag on events that a reader may skip without knowing their
            // type. An unknown event without it could carry changes, so it is reported instead of
            // being passed over.
            if ((eventFlags_ & kFlagIgnorable) != 0)
                return kBinlogParsed;
            return CannotHold("unknown event type " + std::to_string(type));
    }
}

// Always reads its own header as 19 bytes, whatever header length it announces for the events
// after it. The post-header lengths, header length and table maps of the previous log are replaced
// only once the checks have passed.
int CBinlogEventParser::ParseFormatDescription() {
    headerLength_ = kHeaderLength;
    if (length_ < kHeaderLength + kFdeMinimumBody) {
        return Fail("format description event too short");
    }
    eventFlags_ = static_cast<uint32_t>(DecodeLE(event_ + kHeaderFlags, 2));
    const unsigned char* body = event_ + kHeaderLength;
    const uint32_t bodyLength = length_ - kHeaderLength;
    binlogVersion_ = static_cast<int32_t>(DecodeLE(body + kFdeBinlogVersion, 2));
    const char* version = reinterpret_cast<const char*>(body + kFdeServerVersion);
    // The version sits in a fixed-width field padded with zero bytes. strnlen stops at the
    // padding, or at the field's end if the text fills it without a terminator.
    serverVersionText_.assign(version, strnlen(version, kFdeServerVersionLength));
    const uint32_t commonHeader = body[kFdeHeaderLength];
    if (commonHeader < kHeaderLength)
        return Fail("format description names a header too short");

    const int number = VersionNumber(serverVersionText_);
    const bool mariadb = serverVersionText_.find("MariaDB") != std::string::npos;
    // 0 marks a server that is not MariaDB, or one whose version text could not be read as a
    // number.
    mariadbVersion_ = mariadb ? number : 0;
    const bool knowsChecksums =
        number >= (mariadb ? kMariaDbChecksumVersion : kMySqlChecksumVersion);
    uint32_t lengthsEnd = bodyLength;
    checksumAlgorithm_ = kChecksumUndefined;
    if (knowsChecksums) {
        if (bodyLength < kFdeMinimumBody + 1 + kChecksumLength) {
            return Fail("format description event too short for its checksum");
        }
        // Servers that know checksums end this event with one algorithm byte and four checksum
        // bytes, even when checksums are off. With a body of 100 bytes, the post-header lengths
        // end at offset 95, the algorithm is byte 95 and the checksum is bytes 96 to 99. Without
        // this step those five bytes would be taken for post-header lengths of further types.
        lengthsEnd = bodyLength - 1 - kChecksumLength;
        const int algorithm = body[lengthsEnd];
        if (algorithm != kChecksumOff && algorithm != kChecksumCrc32) {
            return Fail("unknown checksum algorithm " + std::to_string(algorithm));
        }
        if (algorithm == kChecksumCrc32) {
            const uint32_t crcAt = length_ - kChecksumLength;
            const uint32_t stored = static_cast<uint32_t>(DecodeLE(event_ + crcAt, 4));
            // The server sets the in-use flag of an open file after it computed the checksum.
            unsigned char header[kHeaderLength];
            // The flag is cleared in a copy because the event belongs to the caller. Continuing
            // the CRC from the copied header into the rest of the original gives the same result
            // as one pass over a single changed buffer.
            std::memcpy(header, event_, kHeaderLength);
            header[kHeaderFlags] &= static_cast<unsigned char>(~kFlagBinlogInUse);
            uLong crc = crc32(crc32(0L, Z_NULL, 0), header, kHeaderLength);
            crc = crc32(crc, event_ + kHeaderLength, crcAt - kHeaderLength);
            if (stored != static_cast<uint32_t>(crc)) {
                return Fail("checksum mismatch: the format description event is damaged");
            }
        }
        // Open applies this to the events that follow: with CRC32 it checks and cuts off four
        // bytes from each, otherwise the events are taken to end with their data.
        checksumAlgorithm_ = algorithm;
    }
    postHeaderLengths_.assign(body + kFdePostHeaderLengths, body + lengthsEnd);
    // May exceed 19 when the server adds header fields. commonHeaderLength_ is the copy that
    // lasts: Open recalculates headerLength_ from it for each later event.
    headerLength_ = commonHeader;
    commonHeaderLength_ = commonHeader;
    // Rows events that follow may refer only to tables mapped after this point; an id left from
    // the previous log could name a different table.
    tableMaps_.clear();
    cursor_ = kHeaderLength + kFdePostHeaderLengths;
    return kBinlogParsed;
}

// The oldest form of the format event, with no list of post-header lengths and no checksum. It
// therefore resets what an earlier format description set, so Open and PostHeaderLength go back to
// their defaults.
int CBinlogEventParser::ParseStartV3() {
    // A version-1 file (MySQL 3.23) has 13-byte headers, so its start event is 69 bytes long;
    // later versions have 19-byte headers.
    const uint32_t header =
        length_ < kHeaderLength + kStartV3BodyLength ? kHeaderLengthV1 : kHeaderLength;
    if (length_ < header + kStartV3BodyLength)
        return Fail("start event too short");
    binlogVersion_ = static_cast<int32_t>(DecodeLE(event_ + header, 2));
    const char* version = reinterpret_cast<const char*>(event_ + header + kFdeServerVersion);
    serverVersionText_.assign(version, strnlen(version, kFdeServerVersionLength));
    checksumAlgorithm_ = kChecksumUndefined;
    postHeaderLengths_.clear();
    commonHeaderLength_ = 0;
    headerLength_ = binlogVersion_ == 1 ? kHeaderLengthV1 : kHeaderLength;
    eventFlags_ =
        header == kHeaderLength ? static_cast<uint32_t>(DecodeLE(event_ + kHeaderFlags, 2)) : 0;
    cursor_ = header + kStartV3BodyLength;
    return kBinlogParsed;
}

// Reads the MariaDB layout: an 8-byte sequence number, a 4-byte domain and a flags byte, then
// optional fields that the flags announce. The sequence number and domain are read only to get
// past them.
int CBinlogEventParser::ParseGtid() {
    uint64_t sequence = 0, domain = 0, flags = 0;
    if (!ReadLE(8, sequence) || !ReadLE(4, domain) || !ReadLE(1, flags)) {
        return Fail("GTID event too short");
    }
    gtidFlags_ = static_cast<uint32_t>(flags);
    gtidStartsTransaction_ = (flags & kGtidStandalone) == 0;
    gtidPreparesXa_ = (flags & kGtidPreparedXa) != 0;
    gtidCompletesXa_ = (flags & kGtidCompletedXa) != 0;
    // Cleared before the early return, so the XA id of an earlier event cannot be mistaken for
    // this one's.
    gtidXa_.clear();
    if (!gtidPreparesXa_ && !gtidCompletesXa_)
        return kBinlogParsed;
    uint64_t commitId = 0, formatId = 0, gtrid = 0, bqual = 0;
    // The commit id itself is not used, but it stands before the XA fields; leaving it unread
    // would shift them by eight bytes.
    if ((flags & kGtidGroupCommitId) != 0 && !ReadLE(8, commitId))
        return Fail("GTID event too short");
    if (!ReadLE(4, formatId) || !ReadLE(1, gtrid) || !ReadLE(1, bqual))
        return Fail("GTID event too short for its XA id");
    return ParseXaId(static_cast<uint32_t>(gtrid), static_cast<uint32_t>(bqual), formatId, gtidXa_);
}

int CBinlogEventParser::ParseIntvar() {
    if (length_ == cursor_)
        return kBinlogParsed;
    uint64_t kind = 0, value = 0;
    if (!ReadLE(1, kind) || !ReadLE(8, value))
        return Fail("INTVAR event too short");
    if (kind != kLastInsertId && kind != kInsertId) {
        return Fail("INTVAR event of unknown kind " + std::to_string(kind));
    }
    intVarType_ = static_cast<int32_t>(kind);
    // Values are kept as unsigned decimal text, so ids above the signed 64-bit range survive.
    intVarValue_ = std::to_string(value);
    return kBinlogParsed;
}

int CBinlogEventParser::ParseRand() {
    if (length_ == cursor_)
        return kBinlogParsed;
    uint64_t seed = 0;
    if (!ReadLE(8, seed))
        return Fail("RAND event too short");
    // Each seed goes straight into decimal text, which frees the same variable for the second one.
    randSeed1_ = std::to_string(seed);
    if (!ReadLE(8, seed))
        return Fail("RAND event too short");
    randSeed2_ = std::to_string(seed);
    return kBinlogParsed;
}

int CBinlogEventParser::ParseXid() {
    uint64_t xid = 0;
    const uint32_t body = length_ - cursor_;
    if (body < 8)
        return kBinlogParsed;
    if (body > 8)
        return Fail("XID event too long");
    // The two tests above leave exactly eight bytes, so this read cannot fail for lack of data.
    ReadLE(8, xid);
    xid_ = xid;
    return kBinlogParsed;
}

// Stores the value as SQL text rather than raw bytes. The body holds the name, a null flag and,
// for a value that is not null, its type, collation id, length and bytes, with an optional flags
// byte at the end. userVarName_ gets the name as it stands in the event, without quoting.
int CBinlogEventParser::ParseUserVar() {
    if (length_ == cursor_)
        return kBinlogParsed;
    uint64_t nameLength = 0, isNull = 0;
    std::string name;
    if (!ReadLE(4, nameLength) || !ReadBytes(nameLength, name) || !ReadLE(1, isNull)) {
        return Fail("user variable event too short");
    }
    userVarName_ = name;
    if (isNull != 0) {
        userVarValue_ = "NULL";
        return kBinlogParsed;
    }
    uint64_t type = 0, collationId = 0, valueLength = 0;
    if (!ReadLE(1, type) || !ReadLE(4, collationId) || !ReadLE(4, valueLength) ||
        !Need(valueLength)) {
        return Fail("user variable event too short");
    }
    // The flags come after the value but are needed to interpret it, so the position of the value
    // is remembered and cursor_ moves past it first. An event that ends at the value leaves flags
    // at 0, which makes an integer signed.
    const uint32_t valueAt = cursor_;
    cursor_ += static_cast<uint32_t>(valueLength);
    uint64_t flags = 0;
    if (Need(1))
        ReadLE(1, flags);
    const unsigned char* value = event_ + valueAt;
    switch (type) {
        case kUserVarString: {
            const CCollationInfo* info = collations_.Find(static_cast<int>(collationId));
            if (info == nullptr)
                return Fail("unknown collation id " + std::to_string(collationId));
            // Naming the character set and collation and giving the bytes in hex makes the value
            // independent of the character set of the connection that runs the statement.
            userVarValue_ =
                "_" + info->characterSet + " " +
                HexLiteral(std::string_view(reinterpret_cast<const char*>(value), valueLength)) +
                " COLLATE " + QuoteIdentifier(info->collation);
            return kBinlogParsed;
        }
        case kUserVarReal: {
            if (valueLength < 8)
                return Fail("user variable real value too short");
            // DecodeLE puts the bits together in the right order on any host, and memcpy turns
            // them into a double without an unaligned or wrongly typed read.
            const uint64_t bits = DecodeLE(value, 8);
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            std::string text;
            if (FormatDouble(d, text) != 0)
                return Fail("user variable real value not finite");
            userVarValue_ = text;
            return kBinlogParsed;
        }
        case kUserVarInt: {
            if (valueLength < 8)
                return Fail("user variable integer value too short");
            const uint64_t bits = DecodeLE(value, 8);
            // The same eight bytes mean different numbers: all bits set is 18446744073709551615
            // with the flag and -1 without it.
            userVarValue_ = (flags & kUserVarUnsignedFlag) != 0
                                ? std::to_string(bits)
                                : std::to_string(static_cast<int64_t>(bits));
            return kBinlogParsed;
        }
        case kUserVarDecimal: {
            if (valueLength < 2)
                return Fail("user variable decimal value too short");
            std::string text;
            uint32_t used = 0;
            // The first two bytes are the precision and the scale; the packed digits start after
            // them, hence the minimum length of 2.
            if (DecodePackedDecimal(value + 2, value + valueLength, value[0], value[1], text,
                                    used) != 0) {
                return Fail("user variable decimal value damaged");
            }
            userVarValue_ = text;
            return kBinlogParsed;
        }
        default:
            return kBinlogParsed;
    }
}

// Builds the map in a local variable and stores it only at the end, so an event that fails leaves
// any earlier map of the same id in place. Rows events carry just the table id, so the column
// types and metadata needed to decode their rows come from here.
int CBinlogEventParser::ParseTableMap() {
    const uint32_t idLength = TableIdLength(kTableMapEvent);
    uint64_t tableId = 0, flags = 0;
    if (!ReadLE(idLength, tableId) || !ReadLE(2, flags))
        return Fail("table map event too short");
    CBinlogTableMap map;
    map.HasTriggers = (flags & kTableMapHasTriggers) != 0;
    // Keeps the event's bytes from the header on, without the checksum that Open cut off.
    map.Event.assign(reinterpret_cast<const char*>(event_), length_);
    uint64_t nameLength = 0;
    if (!ReadLE(1, nameLength) || !ReadBytes(nameLength, map.Database) || !Need(1)) {
        return Fail("table map database name runs past the event");
    }
    // Steps over the zero byte that ends the name, which the stated length does not count; Need(1)
    // above has made sure it is there. The table name below ends the same way.
    ++cursor_;
    if (!ReadLE(1, nameLength) || !ReadBytes(nameLength, map.Table) || !Need(1)) {
        return Fail("table map table name runs past the event");
    }
    ++cursor_;
    uint64_t columnCount = 0;
    // Each column has one type byte, so the count is also the number of bytes needed. Testing it
    // first bounds the loop and the vectors by the size of the event, however large the stated
    // count is.
    if (ReadPackedLength(columnCount) != 0 || !Need(columnCount)) {
        return Fail("table map column count runs past the event");
    }
    for (uint64_t i = 0; i < columnCount; ++i)
        map.ColumnTypes.push_back(event_[cursor_++]);
    uint64_t metadataLength = 0;
    if (ReadPackedLength(metadataLength) != 0 || !Need(metadataLength)) {
        return Fail("table map metadata runs past the event");
    }
    const uint32_t metadataEnd = cursor_ + static_cast<uint32_t>(metadataLength);
    map.Columns.resize(map.ColumnTypes.size());
    for (size_t i = 0; i < map.ColumnTypes.size(); ++i) {
        // The metadata has no separators: each column's type decides how many bytes it takes. The
        // columns must therefore be read in order, and one unsupported type makes the whole map
        // unreadable.
        if (ReadColumnMetadata(map.ColumnTypes[i], metadataEnd, map.Columns[i]) != 0) {
            return Fail(errorText_ + " (column " + std::to_string(i + 1) + " of " + map.Database +
                        "." + map.Table + ")");
        }
    }
    // Bytes left over mean that some column took the wrong number of them, so the metadata of the
    // others cannot be relied on either.
    if (cursor_ != metadataEnd) {
        return Fail("table map metadata of " + map.Database + "." + map.Table +
                    " does not match its column types");
    }
    // One bit per column, rounded up to whole bytes: 8 columns take 1 byte and 9 take 2. The
    // bitmap is skipped, not stored.
    if ((columnCount + 7) / 8 > length_ - cursor_) {
        return Fail("table map null bitmap runs past the event");
    }
    cursor_ += static_cast<uint32_t>((columnCount + 7) / 8);
    ReadColumnNames(map);
    cursor_ = length_;  // the rest of the optional metadata is not needed
    // Replaces any map already held under this id, since a server may describe a table again
    // before later rows events.
    tableMaps_[tableId] = std::move(map);
    lastTableMapId_ = tableId;
    return kBinlogParsed;
}

void CBinlogEventParser::ReadColumnNames(CBinlogTableMap& map) {
    // The optional metadata after the null bitmap: fields of a type byte, a packed length and
    // that many bytes. The names (type 4) are each a packed length and the name's bytes; the
    // primary key (type 8) a packed column number per column, or (type 9) a packed column
    // number and a packed prefix length (0: the whole column) per column. A field that runs
    // past the event leaves the map without what it held: they only confirm it.
    constexpr int kColumnNameField = 4;
    constexpr int kPrimaryKeyField = 8;
    constexpr int kPrimaryKeyWithPrefixField = 9;
    while (cursor_ < length_) {
        const int field = event_[cursor_++];
        uint64_t size = 0;
        if (ReadPackedLength(size) != 0 || !Need(size))
            return;
        const uint32_t end = cursor_ + static_cast<uint32_t>(size);
        if (field == kColumnNameField) {
            std::vector<std::string> names;
            while (cursor_ < end) {
                uint64_t nameLength = 0;
                std::string name;
                if (ReadPackedLength(nameLength) != 0 || nameLength > end - cursor_ ||
                    !ReadBytes(nameLength, name))
                    return;
                names.push_back(std::move(name));
            }
            // A list that does not match the column count could not be assigned by position, so it
            // is dropped and ColumnNames stays empty.
            if (names.size() == map.ColumnTypes.size())
                map.ColumnNames = std::move(names);
        } else if (field == kPrimaryKeyField || field == kPrimaryKeyWithPrefixField) {
            std::vector<uint32_t> key;
            bool whole = true;
            while (cursor_ < end) {
                uint64_t column = 0, prefix = 0;
                // Column numbers count from 0. One outside the table ends the reading, so
                // PrimaryKey holds only valid indexes into ColumnTypes.
                if (ReadPackedLength(column) != 0 || cursor_ > end ||
                    column >= map.ColumnTypes.size())
                    return;
                if (field == kPrimaryKeyWithPrefixField &&
                    (ReadPackedLength(prefix) != 0 || cursor_ > end))
                    return;
                whole = whole && prefix == 0;
                key.push_back(static_cast<uint32_t>(column));
            }
            // A key that covers only a prefix of some column does not identify a row by whole
            // column values, so a single nonzero prefix discards the entire key.
            if (whole)
                map.PrimaryKey = std::move(key);
        }
        // Moves on to the next field, and is also what skips the field types not handled above.
        cursor_ = end;
    }
}

// Reads the flags at the place where ParseRowsHeader finds them, after the table id, but changes
// nothing, so it can be called between Open and ReadBody. The first test keeps the subtraction in
// the second from wrapping.
bool CBinlogEventParser::PeekRowsFlags(uint16_t& flags) const {
    const uint32_t idLength = TableIdLength(type_);
    if (headerLength_ > length_ || length_ - headerLength_ < idLength + 2)
        return false;
    flags = static_cast<uint16_t>(DecodeLE(event_ + headerLength_ + idLength, 2));
    return true;
}

// Only checks that the event is long enough for its post-header; the statement text is passed over
// and not kept.
int CBinlogEventParser::ParseAnnotateRows() {
    cursor_ += PostHeaderLength(kAnnotateRowsEvent, 0);
    if (cursor_ > length_)
        return Fail("annotate event too short");
    cursor_ = length_;
    return kBinlogParsed;
}

// Stores the table id and flags and leaves cursor_ just after the header, where the description of
// the columns and the rows begin. Whether the table id has a map is not checked here.
int CBinlogEventParser::ParseRowsHeader() {
    const int type = type_;
    const bool version2 =
        type == kWriteRowsEventV2 || type == kUpdateRowsEventV2 || type == kDeleteRowsEventV2;
    uint64_t tableId = 0, flags = 0;
    if (!ReadLE(TableIdLength(type), tableId) || !ReadLE(2, flags))
        return Fail("rows event too short");
    rowsTableId_ = tableId;
    rowsFlags_ = static_cast<uint16_t>(flags);
    if (version2) {
        uint64_t extraLength = 0;
        // The stated length includes its own two bytes, so 2 means no extra data and 12 means ten
        // more bytes to skip. Values under 2 must be refused before the subtraction, which would
        // otherwise wrap to a huge number.
        if (!ReadLE(2, extraLength) || extraLength < 2 || !Need(extraLength - 2)) {
            return Fail("rows event extra data runs past the event");
        }
        cursor_ += static_cast<uint32_t>(extraLength - 2);
    }
    return kBinlogParsed;
}

// Shared by ParseGtid, where the part lengths are one byte each, and ParseXaPrepare, where they
// are four. The result has the form that XA statements take: parts "ab" and "" with format 1 give
// X'6162',X'',1. Hex keeps quotes and unprintable bytes in an id from disturbing the statement.
int CBinlogEventParser::ParseXaId(uint32_t gtridLength, uint32_t bqualLength, uint64_t formatId,
                                  std::string& id) {
    if (gtridLength > kXaIdMaximumPart || bqualLength > kXaIdMaximumPart ||
        !Need(uint64_t{gtridLength} + bqualLength))
        return Fail("XA id runs past the event");
    id = "X'" + Hex(event_ + cursor_, gtridLength) + "',X'" +
         Hex(event_ + cursor_ + gtridLength, bqualLength) + "'," + std::to_string(formatId);
    cursor_ += gtridLength + bqualLength;
    return kBinlogParsed;
}

int CBinlogEventParser::ParseXaPrepare() {
    uint64_t onePhase = 0, formatId = 0, gtrid = 0, bqual = 0;
    if (!ReadLE(1, onePhase) || !ReadLE(4, formatId) || !ReadLE(4, gtrid) || !ReadLE(4, bqual))
        return Fail("XA prepare event too short");
    preparedOnePhase_ = onePhase != 0;
    return ParseXaId(static_cast<uint32_t>(gtrid), static_cast<uint32_t>(bqual), formatId,
                     preparedXaId_);
}

// Moves cursor_ past this column's metadata and returns 0, or returns -1 with the reason in
// errorText_, to which ParseTableMap adds the column number and table name. Type, Meta and Meta2
// start from their defaults, so types without metadata need nothing more.
int CBinlogEventParser::ReadColumnMetadata(int type, uint32_t limit, CBinlogColumn& column) {
    column = CBinlogColumn{};
    column.Type = type;
    // Bounded by the end of the metadata block, not of the event, so a column cannot take bytes of
    // the null bitmap that follows. The first comparison keeps the subtraction from wrapping.
    auto take = [this, limit](uint32_t bytes, uint32_t& value) {
        if (cursor_ > limit || limit - cursor_ < bytes)
            return false;
        value = static_cast<uint32_t>(DecodeLE(event_ + cursor_, bytes));
        cursor_ += bytes;
        return true;
    };
    auto missing = [this, type]() {
        errorText_ =
            "metadata of a column of type " + std::to_string(type) + " runs past its block";
        return -1;
    };
    uint32_t b0 = 0, b1 = 0;
    switch (type) {
        case kTypeTiny:
        case kTypeShort:
        case kTypeLong:
        case kTypeNull:
        case kTypeTimestamp:
        case kTypeLongLong:
        case kTypeInt24:
        case kTypeDate:
        case kTypeTime:
        case kTypeDateTime:
        case kTypeYear:
        case kTypeNewDate:
            return 0;
        case kTypeFloat:
        case kTypeDouble:
        case kTypeBlob:
        case kTypeGeometry:
        case kTypeJson:
            if (!take(1, column.Meta))
                return missing();
            return 0;
        case kTypeTimestamp2:
        case kTypeDateTime2:
        case kTypeTime2:
            if (!take(1, column.Meta))
                return missing();
            // Fractions of a second go down to microseconds, so more than six digits means the
            // metadata is damaged or out of step.
            if (column.Meta > kMaxFractionDigits) {
                errorText_ = "fractional digits " + std::to_string(column.Meta) + " out of range";
                return -1;
            }
            return 0;
        case kTypeVarchar:
            // Two bytes, low byte first, because the length limit of a VARCHAR can exceed 255.
            if (!take(2, column.Meta))
                return missing();
            return 0;
        case kTypeBit:
            if (!take(1, column.Meta) || !take(1, column.Meta2))
                return missing();
            return 0;
        case kTypeNewDecimal:
            // Precision first, then scale; the two stay separate instead of being joined into one
            // number.
            if (!take(1, column.Meta) || !take(1, column.Meta2))
                return missing();
            return 0;
        case kTypeVarString:
            if (!take(1, column.Meta) || !take(1, column.Meta2))
                return missing();
            return 0;
        case kTypeString:
            if (!take(1, b0) || !take(1, b1))
                return missing();
            // No real type was recorded: the column stays a plain string and the second byte is
            // its length.
            if (b0 == 0) {
                column.Meta = b1;
            } else if ((b0 & 0x30) == 0x30) {
                // The real type: CHAR/BINARY, ENUM or SET.
                column.Type = static_cast<int32_t>(b0);
                column.Meta = b1;
                if (column.Type != kTypeString && column.Type != kTypeEnum &&
                    column.Type != kTypeSet) {
                    errorText_ = "string column of unknown real type " + std::to_string(b0);
                    return -1;
                }
            } else {
                // A CHAR longer than 255 bytes keeps bits 8 and 9 of its length, inverted, in
                // bits 4 and 5 of the type byte.
                column.Meta = b1 | (((~b0) << 4) & 0x300);
                column.Type = kTypeString;
            }
            return 0;
        default:
            // Without knowing how many metadata bytes this type uses, the columns after it could
            // not be located, so the whole table map is refused.
            errorText_ = "column type " + std::to_string(type) + " is not supported";
            return -1;
    }
}
