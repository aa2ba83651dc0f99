#include "engine/binlog/BinlogDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogValues.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// Versions from which servers write the checksum algorithm into the format description.
constexpr int kMySqlChecksumVersion = 50601;
constexpr int kMariaDbChecksumVersion = 50300;
constexpr uint32_t kTableMapPostHeader = 8;
constexpr uint32_t kRowsPostHeaderV1 = 8;
constexpr uint32_t kRowsPostHeaderV2 = 10;
constexpr uint32_t kShortTableIdPostHeader = 6;

int VersionNumber(const std::string& text) {
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf(text.c_str(), "%d.%d.%d", &major, &minor, &patch) < 2)
        return 0;
    return major * 10000 + minor * 100 + patch;
}

bool IsCompressedEvent(int type) {
    return type >= kQueryCompressedEvent && type <= kDeleteRowsCompressedEvent;
}

}  // namespace

int ReadEventTime(const unsigned char* event, uint32_t length, int64_t& time) {
    if (event == nullptr || length < 4)
        return -1;
    time = static_cast<int64_t>(DecodeLE(event + kHeaderTimestamp, 4));
    return 0;
}

int CBinlogDecoder::Fail(const std::string& reason) {
    ErrorText = reason;
    return kBinlogFailed;
}

int CBinlogDecoder::CannotHold(const std::string& reason) {
    ErrorText = reason;
    return kBinlogCannotHold;
}

bool CBinlogDecoder::ReadBE(uint32_t bytes, uint64_t& value) {
    if (!Need(bytes))
        return false;
    value = DecodeBE(Event_ + Cursor, bytes);
    Cursor += bytes;
    return true;
}

bool CBinlogDecoder::ReadBytes(uint64_t bytes, std::string& out) {
    if (!Need(bytes))
        return false;
    out.assign(reinterpret_cast<const char*>(Event_ + Cursor), static_cast<size_t>(bytes));
    Cursor += static_cast<uint32_t>(bytes);
    return true;
}

uint32_t CBinlogDecoder::PostHeaderLength(int type, uint32_t fallback) const {
    // The format description lists the post-header length of each type from type 1 on.
    if (type >= 1 && static_cast<size_t>(type) <= PostHeaderLengths_.size()) {
        return PostHeaderLengths_[static_cast<size_t>(type) - 1];
    }
    return fallback;
}

uint32_t CBinlogDecoder::TableIdLength(int type) const {
    // MySQL 5.1.4 and earlier wrote 4-byte table ids, with 6-byte post-headers.
    return PostHeaderLength(type, kTableMapPostHeader) == kShortTableIdPostHeader ? 4 : 6;
}

int CBinlogDecoder::ReadPackedLength(uint64_t& value) {
    uint64_t first = 0;
    if (!ReadLE(1, first))
        return -1;
    switch (first) {
        case 251:
            value = 0;
            return 0;
        case 252:
            return ReadLE(2, value) ? 0 : -1;
        case 253:
            return ReadLE(3, value) ? 0 : -1;
        case 254:
            return ReadLE(8, value) ? 0 : -1;
        case 255:
            return -1;
        default:
            value = first;
            return 0;
    }
}

int CBinlogDecoder::TrackEvent(const unsigned char* event, uint32_t length) {
    ErrorText.clear();
    if (event == nullptr || length < 5)
        return Fail("event shorter than 5 bytes");
    EventType = event[kHeaderType];
    const int rc = ParseEvent(event, length, EventType);
    return rc < 0 ? rc : 0;
}

int CBinlogDecoder::ParseEvent(const unsigned char* event, uint32_t length, int type) {
    ErrorText.clear();
    Event_ = event;
    Length_ = length;
    Cursor = 0;
    if (event == nullptr || length < kHeaderLengthV1)
        return Fail("event shorter than its header");
    EventTime = static_cast<int64_t>(DecodeLE(event + kHeaderTimestamp, 4));
    const uint32_t size = static_cast<uint32_t>(DecodeLE(event + kHeaderEventSize, 4));
    if (size != length) {
        return Fail("event size field " + std::to_string(size) + " differs from its length " +
                    std::to_string(length));
    }
    if (type == kFormatDescriptionEvent)
        return ParseFormatDescription();
    if (type == kStartEventV3)
        return ParseStartV3();

    // Some servers write longer headers (extra fields after the flags); the format description
    // says how long.
    HeaderLength = BinlogVersion == 1         ? kHeaderLengthV1
                   : CommonHeaderLength_ != 0 ? CommonHeaderLength_
                                              : kHeaderLength;
    if (length < HeaderLength)
        return Fail("event shorter than its header");
    EventFlags = HeaderLength >= kHeaderLength
                     ? static_cast<uint32_t>(DecodeLE(event + kHeaderFlags, 2))
                     : 0;
    if (ChecksumAlgorithm == kChecksumCrc32) {
        if (length < HeaderLength + kChecksumLength)
            return Fail("event too short for its checksum");
        Length_ = length - kChecksumLength;
        const uint32_t stored = static_cast<uint32_t>(DecodeLE(event + Length_, 4));
        const uint32_t computed =
            static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), event, Length_));
        if (stored != computed)
            return Fail("checksum mismatch: the event is damaged");
    }
    Cursor = HeaderLength;
    if (IsCompressedEvent(type) && ExpandCompressed(type) != kBinlogParsed)
        return kBinlogFailed;
    const uint32_t body = Length_ - HeaderLength;

    switch (type) {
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
            return kBinlogParsed;

        case kLoadEvent:
        case kCreateFileEvent:
        case kExecLoadEvent:
        case kNewLoadEvent:
            return CannotHold("LOAD DATA event of a server before MySQL 5.0.3 (type " +
                              std::to_string(type) + ")");
        case kBeginLoadQueryEvent:
        case kAppendBlockEvent:
            return ParseLoadBlock(type);
        case kDeleteFileEvent:
            return ParseDeleteFile();
        case kIncidentEvent: {
            std::string message;
            uint64_t number = 0, messageLength = 0;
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
            EndRowsStatement();
            return ParseGtid();
        case kMySqlGtidEvent:
        case kAnonymousGtidEvent:
            EndRowsStatement();
            return kBinlogParsed;

        case kQueryEvent:
        case kExecuteLoadQueryEvent:
        case kRotateEvent:
        case kXidEvent:
        case kWriteRowsEventV1:
        case kUpdateRowsEventV1:
        case kDeleteRowsEventV1:
        case kWriteRowsEventV2:
        case kUpdateRowsEventV2:
        case kDeleteRowsEventV2:
            // A statement or a transaction's end closes the rows statement before it.
            if (type == kQueryEvent || type == kExecuteLoadQueryEvent || type == kXidEvent)
                EndRowsStatement();
            if (EscapeConnection == nullptr) {
                // A statement that ends here ends the table maps it used.
                if (IsRowsEventType(type))
                    PeekRowsStatementEnd(type);
                return kBinlogNeedsConnection;
            }
            if (type == kQueryEvent || type == kExecuteLoadQueryEvent)
                return ParseQuery(type);
            if (type == kXidEvent)
                return ParseXid();
            if (type == kRotateEvent) {
                if (BinlogVersion > 1 && body < 8)
                    return Fail("rotate event too short");
                return kBinlogParsed;
            }
            return ParseRows(type);

        default:
            if ((EventFlags & kFlagIgnorable) != 0)
                return kBinlogParsed;
            return CannotHold("unknown event type " + std::to_string(type));
    }
}

int CBinlogDecoder::ParseFormatDescription() {
    HeaderLength = kHeaderLength;
    if (Length_ < kHeaderLength + kFdeMinimumBody) {
        return Fail("format description event too short");
    }
    EventFlags = static_cast<uint32_t>(DecodeLE(Event_ + kHeaderFlags, 2));
    const unsigned char* body = Event_ + kHeaderLength;
    const uint32_t bodyLength = Length_ - kHeaderLength;
    BinlogVersion = static_cast<int32_t>(DecodeLE(body + kFdeBinlogVersion, 2));
    const char* version = reinterpret_cast<const char*>(body + kFdeServerVersion);
    ServerVersionText.assign(version, strnlen(version, kFdeServerVersionLength));
    const uint32_t commonHeader = body[kFdeHeaderLength];
    if (commonHeader < kHeaderLength)
        return Fail("format description names a header too short");

    const int number = VersionNumber(ServerVersionText);
    const bool mariadb = ServerVersionText.find("MariaDB") != std::string::npos;
    const bool knowsChecksums =
        number >= (mariadb ? kMariaDbChecksumVersion : kMySqlChecksumVersion);
    uint32_t lengthsEnd = bodyLength;
    ChecksumAlgorithm = kChecksumUndefined;
    if (knowsChecksums) {
        if (bodyLength < kFdeMinimumBody + 1 + kChecksumLength) {
            return Fail("format description event too short for its checksum");
        }
        lengthsEnd = bodyLength - 1 - kChecksumLength;
        const int algorithm = body[lengthsEnd];
        if (algorithm != kChecksumOff && algorithm != kChecksumCrc32) {
            return Fail("unknown checksum algorithm " + std::to_string(algorithm));
        }
        if (algorithm == kChecksumCrc32) {
            const uint32_t crcAt = Length_ - kChecksumLength;
            const uint32_t stored = static_cast<uint32_t>(DecodeLE(Event_ + crcAt, 4));
            // The server sets the in-use flag of an open file after it computed the checksum.
            unsigned char header[kHeaderLength];
            std::memcpy(header, Event_, kHeaderLength);
            header[kHeaderFlags] &= static_cast<unsigned char>(~kFlagBinlogInUse);
            uLong crc = crc32(crc32(0L, Z_NULL, 0), header, kHeaderLength);
            crc = crc32(crc, Event_ + kHeaderLength, crcAt - kHeaderLength);
            if (stored != static_cast<uint32_t>(crc)) {
                return Fail("checksum mismatch: the format description event is damaged");
            }
        }
        ChecksumAlgorithm = algorithm;
    }
    PostHeaderLengths_.assign(body + kFdePostHeaderLengths, body + lengthsEnd);
    HeaderLength = commonHeader;
    CommonHeaderLength_ = commonHeader;
    KeepFormatDescription();
    TableMaps_.clear();
    EndRowsStatement();
    Cursor = kHeaderLength + kFdePostHeaderLengths;
    return kBinlogParsed;
}

int CBinlogDecoder::ParseStartV3() {
    // A version-1 file (MySQL 3.23) has 13-byte headers, so its start event is 69 bytes long;
    // later versions have 19-byte headers.
    const uint32_t header =
        Length_ < kHeaderLength + kStartV3BodyLength ? kHeaderLengthV1 : kHeaderLength;
    if (Length_ < header + kStartV3BodyLength)
        return Fail("start event too short");
    BinlogVersion = static_cast<int32_t>(DecodeLE(Event_ + header, 2));
    const char* version = reinterpret_cast<const char*>(Event_ + header + kFdeServerVersion);
    ServerVersionText.assign(version, strnlen(version, kFdeServerVersionLength));
    ChecksumAlgorithm = kChecksumUndefined;
    PostHeaderLengths_.clear();
    CommonHeaderLength_ = 0;
    HeaderLength = BinlogVersion == 1 ? kHeaderLengthV1 : kHeaderLength;
    EventFlags =
        header == kHeaderLength ? static_cast<uint32_t>(DecodeLE(Event_ + kHeaderFlags, 2)) : 0;
    Cursor = header + kStartV3BodyLength;
    return kBinlogParsed;
}

int CBinlogDecoder::ParseGtid() {
    uint64_t sequence = 0, domain = 0, flags = 0;
    if (!ReadLE(8, sequence) || !ReadLE(4, domain) || !ReadLE(1, flags)) {
        return Fail("GTID event too short");
    }
    GtidFlags = static_cast<uint32_t>(flags);
    GtidStartsTransaction = (flags & kGtidStandalone) == 0 ? 1 : 0;
    const bool prepares = (flags & kGtidPreparedXa) != 0;
    const bool completes = (flags & kGtidCompletedXa) != 0;
    Xa_.NoteGtid(prepares, completes, {});
    if (!prepares && !completes)
        return kBinlogParsed;
    uint64_t commitId = 0, formatId = 0, gtrid = 0, bqual = 0;
    if ((flags & kGtidGroupCommitId) != 0 && !ReadLE(8, commitId))
        return Fail("GTID event too short");
    if (!ReadLE(4, formatId) || !ReadLE(1, gtrid) || !ReadLE(1, bqual))
        return Fail("GTID event too short for its XA id");
    std::string id;
    const int rc =
        ParseXaId(static_cast<uint32_t>(gtrid), static_cast<uint32_t>(bqual), formatId, id);
    if (rc == kBinlogParsed)
        Xa_.NoteGtid(prepares, completes, std::move(id));
    return rc;
}

int CBinlogDecoder::ParseQuery(int type) {
    Flags2Changed = SqlModeChanged = AutoIncrementChanged = CharsetChanged = TimeZoneChanged =
        LcTimeNamesChanged = CharsetDatabaseChanged = 0;
    EventMicroseconds = -1;
    QueryDatabase.clear();
    Query.clear();
    const bool load = type == kExecuteLoadQueryEvent;
    const uint32_t extra = load ? kExecuteLoadPostHeaderExtra : 0;
    const uint32_t fallback =
        (BinlogVersion >= 4 ? kQueryPostHeaderLength : kQueryPostHeaderLengthV3) + extra;
    const uint32_t postHeader = PostHeaderLength(type, fallback);
    const bool hasStatus = BinlogVersion >= 4 && postHeader >= kQueryPostHeaderLength + extra;
    if (postHeader < kQueryPostHeaderLengthV3 + extra || !Need(postHeader)) {
        return Fail("query event too short");
    }
    const uint32_t start = Cursor;
    QueryThreadId = static_cast<uint32_t>(DecodeLE(Event_ + start, 4));
    if (load) {
        // The file id, where the file's name stands in the statement, and what duplicates do.
        const unsigned char* fields = Event_ + start + postHeader - extra;
        Load_.ReadQueryFields(fields);
    }
    const uint32_t databaseLength = Event_[start + 8];
    const uint32_t statusLength =
        hasStatus ? static_cast<uint32_t>(DecodeLE(Event_ + start + 11, 2)) : 0;
    Cursor = start + postHeader;
    if (Cursor == Length_)
        return kBinlogParsed;
    if (!Need(statusLength))
        return Fail("query status block runs past the event");
    if (ParseStatusVariables(Cursor + statusLength) != kBinlogParsed)
        return kBinlogFailed;
    std::string database;
    if (!ReadBytes(databaseLength, database) || !Need(1)) {
        return Fail("query event database name runs past the event");
    }
    ++Cursor;  // the name's NUL
    if (!database.empty()) {
        Database = database;
        if ((EventFlags & kFlagSuppressUse) == 0)
            QueryDatabase = database;
    }
    // The statement is every byte to the end of the event, NUL bytes included.
    ReadBytes(Length_ - Cursor, Query);
    return kBinlogParsed;
}

int CBinlogDecoder::ParseStatusVariables(uint32_t end) {
    const uint32_t eventLength = Length_;
    Length_ = end;  // no status value may run past the block
    auto failed = [this, eventLength](const std::string& what) {
        Length_ = eventLength;
        return Fail("query status variable " + what + " runs past the status block");
    };
    uint64_t v = 0, v2 = 0, v3 = 0;
    std::string text;
    while (Cursor < end) {
        const int code = Event_[Cursor++];
        switch (code) {
            case kQFlags2:
                if (!ReadLE(4, v))
                    return failed("flags2");
                if (Flags2Known == 0 || static_cast<uint32_t>(v) != Flags2) {
                    Flags2Changed = 1;
                    ForeignKeyChecks = (v & kOptionNoForeignKeyChecks) != 0 ? "0" : "1";
                    SqlAutoIsNull = (v & kOptionAutoIsNull) != 0 ? "1" : "0";
                    UniqueChecks = (v & kOptionRelaxedUniqueChecks) != 0 ? "0" : "1";
                    Autocommit = (v & kOptionNotAutocommit) != 0 ? "0" : "1";
                }
                Flags2Known = 1;
                Flags2 = static_cast<uint32_t>(v);
                break;
            case kQSqlMode:
                if (!ReadLE(8, v))
                    return failed("sql_mode");
                text = std::to_string(static_cast<int64_t>(v));
                if (text != SqlMode) {
                    SqlMode = text;
                    SqlModeChanged = 1;
                }
                break;
            case kQCatalog:
                if (!ReadLE(1, v) || !Need(v + 1))
                    return failed("catalog");
                Cursor += static_cast<uint32_t>(v) + 1;
                break;
            case kQAutoIncrement: {
                if (!ReadLE(2, v) || !ReadLE(2, v2))
                    return failed("auto_increment");
                std::vector<std::string> values = {std::to_string(v), std::to_string(v2)};
                if (values != AutoIncrement) {
                    AutoIncrement = values;
                    AutoIncrementChanged = 1;
                }
                break;
            }
            case kQCharset: {
                if (!ReadLE(2, v) || !ReadLE(2, v2) || !ReadLE(2, v3))
                    return failed("charset");
                const CCollationInfo* client = ServerCollations.Find(static_cast<int>(v));
                const CCollationInfo* connection = ServerCollations.Find(static_cast<int>(v2));
                const CCollationInfo* server = ServerCollations.Find(static_cast<int>(v3));
                for (auto [info, id] : {std::pair{client, v}, {connection, v2}, {server, v3}}) {
                    if (info == nullptr) {
                        Length_ = eventLength;
                        return Fail("unknown collation id " + std::to_string(id));
                    }
                }
                std::vector<std::string> names = {client->characterSet, connection->collation,
                                                  server->collation};
                if (names != CharsetNames) {
                    CharsetNames = names;
                    CharsetChanged = 1;
                }
                break;
            }
            case kQTimeZone:
                if (!ReadLE(1, v) || !ReadBytes(v, text))
                    return failed("time_zone");
                if (text != TimeZone) {
                    TimeZone = text;
                    TimeZoneChanged = 1;
                }
                break;
            case kQCatalogNz:
                if (!ReadLE(1, v) || !Need(v))
                    return failed("catalog");
                Cursor += static_cast<uint32_t>(v);
                break;
            case kQLcTimeNames:
                if (!ReadLE(2, v))
                    return failed("lc_time_names");
                text = std::to_string(v);
                if (text != LcTimeNames) {
                    LcTimeNames = text;
                    LcTimeNamesChanged = 1;
                }
                break;
            case kQCharsetDatabase:
                if (!ReadLE(2, v))
                    return failed("collation_database");
                text = std::to_string(v);
                if (text != CharsetDatabase) {
                    CharsetDatabase = text;
                    CharsetDatabaseChanged = 1;
                }
                break;
            case kQTableMapForUpdate:
            case kQDdlLoggedWithXid:
            case kQXid:
                if (!Need(8))
                    return failed("of 8 bytes");
                Cursor += 8;
                break;
            case kQMasterDataWritten:
                if (!Need(4))
                    return failed("master_data_written");
                Cursor += 4;
                break;
            case kQInvoker:
                if (!ReadLE(1, v) || !Need(v))
                    return failed("invoker");
                Cursor += static_cast<uint32_t>(v);
                if (!ReadLE(1, v) || !Need(v))
                    return failed("invoker");
                Cursor += static_cast<uint32_t>(v);
                break;
            case kQUpdatedDbNames:
                if (!ReadLE(1, v))
                    return failed("updated_db_names");
                if (v != kUpdatedDbNamesOverMax) {
                    for (uint64_t i = 0; i < v; ++i) {
                        const void* nul =
                            Cursor < end ? std::memchr(Event_ + Cursor, 0, end - Cursor) : nullptr;
                        if (nul == nullptr)
                            return failed("updated_db_names");
                        Cursor =
                            static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - Event_) +
                            1;
                    }
                }
                break;
            case kQMicroseconds:
            case kQHrnow:
                if (!ReadLE(3, v))
                    return failed("microseconds");
                if (v >= 1000000) {
                    Length_ = eventLength;
                    return Fail("query event microseconds out of range");
                }
                EventMicroseconds = static_cast<int32_t>(v);
                break;
            case kQExplicitDefaultsForTimestamp:
            case kQSqlRequirePrimaryKey:
            case kQDefaultTableEncryption:
            case kQGtidFlags3:
                if (!Need(1))
                    return failed("of 1 byte");
                Cursor += 1;
                break;
            case kQDefaultCollationForUtf8mb4:
                if (!Need(2))
                    return failed("of 2 bytes");
                Cursor += 2;
                break;
            default:
                // A code we do not know: its size is unknown too, so the rest of the block
                // is skipped by the block's length.
                Cursor = end;
                break;
        }
    }
    Length_ = eventLength;
    Cursor = end;
    return kBinlogParsed;
}

int CBinlogDecoder::ParseLoadBlock(int type) {
    if (Load_.ReadBlock(Event_, Cursor, Length_, PostHeaderLength(type, kLoadFileIdLength)) != 0)
        return Fail("LOAD DATA block event too short");
    Cursor = Length_;
    return kBinlogParsed;
}

int CBinlogDecoder::ParseDeleteFile() {
    if (Load_.ReadDeleteFile(Event_, Cursor, Length_) != 0)
        return Fail("LOAD DATA delete-file event too short");
    Cursor = Length_;
    return kBinlogParsed;
}

int CBinlogDecoder::ParseIntvar() {
    if (Length_ == Cursor)
        return kBinlogParsed;
    uint64_t kind = 0, value = 0;
    if (!ReadLE(1, kind) || !ReadLE(8, value))
        return Fail("INTVAR event too short");
    if (kind != kLastInsertId && kind != kInsertId) {
        return Fail("INTVAR event of unknown kind " + std::to_string(kind));
    }
    IntVarType = static_cast<int32_t>(kind);
    IntVarValue = std::to_string(value);
    return kBinlogParsed;
}

int CBinlogDecoder::ParseRand() {
    if (Length_ == Cursor)
        return kBinlogParsed;
    uint64_t seed = 0;
    if (!ReadLE(8, seed))
        return Fail("RAND event too short");
    RandSeed1 = std::to_string(seed);
    if (!ReadLE(8, seed))
        return Fail("RAND event too short");
    RandSeed2 = std::to_string(seed);
    return kBinlogParsed;
}

int CBinlogDecoder::ParseXid() {
    uint64_t xid = 0;
    const uint32_t body = Length_ - Cursor;
    if (body < 8)
        return kBinlogParsed;
    if (body > 8)
        return Fail("XID event too long");
    ReadLE(8, xid);
    Xid = xid;
    return kBinlogParsed;
}

int CBinlogDecoder::ParseUserVar() {
    if (Length_ == Cursor)
        return kBinlogParsed;
    uint64_t nameLength = 0, isNull = 0;
    std::string name;
    if (!ReadLE(4, nameLength) || !ReadBytes(nameLength, name) || !ReadLE(1, isNull)) {
        return Fail("user variable event too short");
    }
    UserVarName = name;
    if (isNull != 0) {
        UserVarValue = "NULL";
        return kBinlogParsed;
    }
    uint64_t type = 0, collationId = 0, valueLength = 0;
    if (!ReadLE(1, type) || !ReadLE(4, collationId) || !ReadLE(4, valueLength) ||
        !Need(valueLength)) {
        return Fail("user variable event too short");
    }
    const uint32_t valueAt = Cursor;
    Cursor += static_cast<uint32_t>(valueLength);
    uint64_t flags = 0;
    if (Need(1))
        ReadLE(1, flags);
    const unsigned char* value = Event_ + valueAt;
    switch (type) {
        case kUserVarString: {
            const CCollationInfo* info = ServerCollations.Find(static_cast<int>(collationId));
            if (info == nullptr)
                return Fail("unknown collation id " + std::to_string(collationId));
            UserVarValue =
                "_" + info->characterSet + " " +
                HexLiteral(std::string_view(reinterpret_cast<const char*>(value), valueLength)) +
                " COLLATE " + QuoteIdentifier(info->collation);
            return kBinlogParsed;
        }
        case kUserVarReal: {
            if (valueLength < 8)
                return Fail("user variable real value too short");
            const uint64_t bits = DecodeLE(value, 8);
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            std::string text;
            if (FormatDouble(d, text) != 0)
                return Fail("user variable real value not finite");
            UserVarValue = text;
            return kBinlogParsed;
        }
        case kUserVarInt: {
            if (valueLength < 8)
                return Fail("user variable integer value too short");
            const uint64_t bits = DecodeLE(value, 8);
            UserVarValue = (flags & kUserVarUnsignedFlag) != 0
                               ? std::to_string(bits)
                               : std::to_string(static_cast<int64_t>(bits));
            return kBinlogParsed;
        }
        case kUserVarDecimal: {
            if (valueLength < 2)
                return Fail("user variable decimal value too short");
            std::string text;
            uint32_t used = 0;
            if (DecodePackedDecimal(value + 2, value + valueLength, value[0], value[1], text,
                                    used) != 0) {
                return Fail("user variable decimal value damaged");
            }
            UserVarValue = text;
            return kBinlogParsed;
        }
        default:
            return kBinlogParsed;
    }
}

int CBinlogDecoder::ParseTableMap() {
    const uint32_t idLength = TableIdLength(kTableMapEvent);
    uint64_t tableId = 0, flags = 0;
    if (!ReadLE(idLength, tableId) || !ReadLE(2, flags))
        return Fail("table map event too short");
    CBinlogTableMap map;
    map.HasTriggers = (flags & kTableMapHasTriggers) != 0;
    map.Event.assign(reinterpret_cast<const char*>(Event_), Length_);
    uint64_t nameLength = 0;
    if (!ReadLE(1, nameLength) || !ReadBytes(nameLength, map.Database) || !Need(1)) {
        return Fail("table map database name runs past the event");
    }
    ++Cursor;
    if (!ReadLE(1, nameLength) || !ReadBytes(nameLength, map.Table) || !Need(1)) {
        return Fail("table map table name runs past the event");
    }
    ++Cursor;
    uint64_t columnCount = 0;
    if (ReadPackedLength(columnCount) != 0 || !Need(columnCount)) {
        return Fail("table map column count runs past the event");
    }
    for (uint64_t i = 0; i < columnCount; ++i)
        map.ColumnTypes.push_back(Event_[Cursor++]);
    uint64_t metadataLength = 0;
    if (ReadPackedLength(metadataLength) != 0 || !Need(metadataLength)) {
        return Fail("table map metadata runs past the event");
    }
    const uint32_t metadataEnd = Cursor + static_cast<uint32_t>(metadataLength);
    map.Columns.resize(map.ColumnTypes.size());
    for (size_t i = 0; i < map.ColumnTypes.size(); ++i) {
        if (ReadColumnMetadata(map.ColumnTypes[i], metadataEnd, map.Columns[i]) != 0) {
            return Fail(ErrorText + " (column " + std::to_string(i + 1) + " of " + map.Database +
                        "." + map.Table + ")");
        }
    }
    if (Cursor != metadataEnd) {
        return Fail("table map metadata of " + map.Database + "." + map.Table +
                    " does not match its column types");
    }
    if ((columnCount + 7) / 8 > Length_ - Cursor) {
        return Fail("table map null bitmap runs past the event");
    }
    Cursor = Length_;  // the null bitmap and any optional metadata are not needed
    if (!map.Database.empty())
        Database = map.Database;
    if (!map.Table.empty())
        Table = map.Table;
    ColumnCount = static_cast<uint32_t>(columnCount);
    ColumnTypes = map.ColumnTypes;
    Columns = map.Columns;
    PresentColumns.clear();
    PresentColumnsAfter.clear();
    NonNullColumns.clear();
    ResizeKeepingBuffers(Values, 0);
    ResizeKeepingBuffers(ValuesAfter, 0);
    TableMaps_[tableId] = std::move(map);
    return kBinlogParsed;
}

int CBinlogDecoder::PeekRowsStatementEnd(int type) {
    const uint32_t idLength = TableIdLength(type);
    uint64_t tableId = 0, flags = 0;
    if (ReadLE(idLength, tableId) && ReadLE(2, flags)) {
        NoteRowsOfStatement(static_cast<uint16_t>(flags));
        if ((flags & kRowsFlagStatementEnd) != 0) {
            TableMaps_.clear();
            EndRowsStatement();
        }
    }
    Cursor = HeaderLength;
    return kBinlogParsed;
}

int CBinlogDecoder::ParseAnnotateRows() {
    // It opens the rows of a new statement.
    EndRowsStatement();
    Cursor += PostHeaderLength(kAnnotateRowsEvent, 0);
    if (Cursor > Length_)
        return Fail("annotate event too short");
    Cursor = Length_;
    return kBinlogParsed;
}

void CBinlogDecoder::NoteRowsOfStatement(uint16_t flags) {
    CRowsStatement& s = RowsStatement_;
    s.Starts = !s.Open;
    s.Open = true;
    s.Ends = (flags & kRowsFlagStatementEnd) != 0;
    // Only a conversion asks: the rows of tables with triggers are converted alone.
    if (!s.Starts || EscapeConnection == nullptr)
        return;
    // The server writes the maps of every table the statement changes, its triggers' tables
    // among them, before the statement's first rows.
    for (const auto& [id, map] : TableMaps_) {
        if (TableHasTriggers(map)) {
            s.Triggers = true;
            break;
        }
    }
}

void CBinlogDecoder::EndRowsStatement() {
    RowsStatement_ = CRowsStatement{};
}

int CBinlogDecoder::ParseRows(int type) {
    const bool version2 =
        type == kWriteRowsEventV2 || type == kUpdateRowsEventV2 || type == kDeleteRowsEventV2;
    const bool update = type == kUpdateRowsEventV1 || type == kUpdateRowsEventV2;
    const uint32_t idLength = TableIdLength(type);
    uint64_t tableId = 0, flags = 0;
    if (!ReadLE(idLength, tableId) || !ReadLE(2, flags))
        return Fail("rows event too short");
    RowsTableId_ = tableId;
    RowsFlags_ = static_cast<uint16_t>(flags);
    NoteRowsOfStatement(RowsFlags_);
    if (version2) {
        uint64_t extraLength = 0;
        if (!ReadLE(2, extraLength) || extraLength < 2 || !Need(extraLength - 2)) {
            return Fail("rows event extra data runs past the event");
        }
        Cursor += static_cast<uint32_t>(extraLength - 2);
    }
    // The value lists keep their strings from event to event (see AddNullRow) and get their
    // true size when the event has been read.
    size_t slots = 0;
    struct CTrim {
        CBinlogDecoder& d;
        size_t& slots;
        bool update;
        ~CTrim() {
            d.ResizeKeepingBuffers(d.Values, slots);
            d.ResizeKeepingBuffers(d.ValuesAfter, update ? slots : 0);
        }
    } trim{*this, slots, update};
    PresentColumns.clear();
    PresentColumnsAfter.clear();
    UnsignedLookups.clear();
    BinaryLookups.clear();
    if (Cursor == Length_) {
        ColumnCount = 0;
        return kBinlogParsed;
    }
    auto found = TableMaps_.find(tableId);
    if (found == TableMaps_.end()) {
        return Fail("rows event for table id " + std::to_string(tableId) +
                    " without its table map");
    }
    const CBinlogTableMap& map = found->second;
    if (RowsStatement_.Triggers)
        RowsTableMap_ = map.Event;
    Database = map.Database;
    Table = map.Table;
    ColumnTypes = map.ColumnTypes;
    Columns = map.Columns;
    SelectSlot();
    if ((flags & kRowsFlagStatementEnd) != 0)
        TableMaps_.clear();

    uint64_t columnCount = 0;
    if (ReadPackedLength(columnCount) != 0)
        return Fail("rows event column count runs past the event");
    if (columnCount != ColumnTypes.size()) {
        return Fail("rows event has " + std::to_string(columnCount) + " columns, its table map " +
                    std::to_string(ColumnTypes.size()));
    }
    ColumnCount = static_cast<uint32_t>(columnCount);
    NeedsUnsigned_.assign(ColumnCount, 0);
    NeedsBinary_.assign(ColumnCount, 0);
    const uint32_t bitmapBytes = (ColumnCount + 7) / 8;
    if (ReadBitmap(ColumnCount, bitmapBytes, 1, PresentColumns) < 0) {
        return Fail("rows event columns bitmap runs past the event");
    }
    if (update && ReadBitmap(ColumnCount, bitmapBytes, 1, PresentColumnsAfter) < 0) {
        return Fail("rows event columns bitmap runs past the event");
    }
    // Every row takes at least its null bitmap, so a row needs one byte at the least.
    for (uint32_t row = 0; Cursor < Length_; ++row) {
        const uint32_t rowStart = Cursor;
        AddNullRow(Values, slots);
        if (update)
            AddNullRow(ValuesAfter, slots);
        slots += ColumnCount;
        if (ReadRowImage(PresentColumns, Values, row) != 0)
            return kBinlogFailed;
        if (update && ReadRowImage(PresentColumnsAfter, ValuesAfter, row) != 0)
            return kBinlogFailed;
        if (Cursor == rowStart)
            return Fail("rows event holds rows without columns");
    }
    // Lookups only for the columns whose values ask for them, in column order.
    for (uint32_t c = 0; c < ColumnCount; ++c) {
        if (NeedsUnsigned_[c] != 0)
            UnsignedLookups.push_back(std::to_string(c + 1));
        if (NeedsBinary_[c] != 0)
            BinaryLookups.push_back(std::to_string(c + 1));
    }
    return kBinlogParsed;
}

namespace {

// Buffers up to this size are kept for the next values; larger ones (long texts and blobs) are
// given back, so that what the lists hold follows the event being read, not the largest values
// of the range.
constexpr size_t kKeptValueCapacity = 1024;

void Recycle(std::string& value) {
    if (value.capacity() > kKeptValueCapacity)
        std::string().swap(value);
}

}  // namespace

void CBinlogDecoder::ResizeKeepingBuffers(std::vector<std::string>& values, size_t size) {
    if (values.size() > size) {
        for (size_t i = size; i < values.size(); ++i)
            Recycle(values[i]);
        SpareValues_.insert(SpareValues_.end(),
                            std::make_move_iterator(values.begin() + static_cast<ptrdiff_t>(size)),
                            std::make_move_iterator(values.end()));
        values.resize(size);
        return;
    }
    const size_t taken = std::min(size - values.size(), SpareValues_.size());
    const auto from = SpareValues_.end() - static_cast<ptrdiff_t>(taken);
    values.insert(values.end(), std::make_move_iterator(from),
                  std::make_move_iterator(SpareValues_.end()));
    SpareValues_.erase(from, SpareValues_.end());
    values.resize(size);
}

void CBinlogDecoder::AddNullRow(std::vector<std::string>& values, size_t first) {
    if (values.size() < first + ColumnCount)
        ResizeKeepingBuffers(values, first + ColumnCount);
    for (size_t i = first; i < first + ColumnCount; ++i) {
        Recycle(values[i]);
        values[i].assign("NULL", 4);
    }
}

void CBinlogDecoder::MarkLookup(std::vector<uint8_t>& columns, uint32_t column) {
    if (column < columns.size())
        columns[column] = 1;
}
