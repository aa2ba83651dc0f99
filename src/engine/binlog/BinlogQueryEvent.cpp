// Query events (and the LOAD DATA statement of an execute-load-query event): the post-header,
// the status variables that carry the source session's settings, the default database and the
// statement. Part of CBinlogEventParser (BinlogEventParser.h).
#include <cstdlib>
#include <cstring>

#include "engine/binlog/BinlogEventParser.h"
#include "engine/binlog/BinlogFormat.h"

using namespace binlog;

// Describes how the text of a query is to be read: by the source's server version, its SQL mode
// and its client character set. The last two come from settings_, which ParseStatusVariables fills
// and which outlives the single event, so a query whose event omits them is read with the values
// of an earlier one. Where no event has carried them yet, the defaults of CSqlReading stay.
CSqlReading CBinlogEventParser::QueryReading() const {
    CSqlReading reading;
    ApplyServerVersion(reading, serverVersionText_);
    // The mode is kept as signed decimal text, so it is parsed as signed and then cast; the cast
    // gives back the same 64 bits even where the text is negative.
    if (!settings_.SqlMode.empty())
        ApplySqlModeBits(
            reading, static_cast<uint64_t>(std::strtoll(settings_.SqlMode.c_str(), nullptr, 10)));
    // The three names are stored together or not at all, so a list that isn't empty has its first
    // entry, the client character set; the other two are collation names.
    if (!settings_.CharsetNames.empty())
        reading.Charset = settings_.CharsetNames[0];
    return reading;
}

// Takes the event in its wire order: post-header, status block, database name with its NUL,
// statement. What belongs to one event is reset first, so that nothing of the previous query shows
// through; settings_ is left alone, because changes_ is worked out against it.
int CBinlogEventParser::ParseQuery() {
    const int type = type_;
    changes_ = CBinlogQueryChanges{};
    eventMicroseconds_ = -1;
    namedDatabase_.clear();
    queryDatabase_.clear();
    loadQueryFields_ = nullptr;
    query_.clear();
    const bool load = type == kExecuteLoadQueryEvent;
    const uint32_t extra = load ? kExecuteLoadPostHeaderExtra : 0;
    const uint32_t fallback =
        (binlogVersion_ >= 4 ? kQueryPostHeaderLength : kQueryPostHeaderLengthV3) + extra;
    const uint32_t postHeader = PostHeaderLength(type, fallback);
    // The length of the status block stands at offset 11 of the post-header, so it is read only
    // where the format has it and the post-header is long enough; otherwise the block counts as 0
    // bytes long.
    const bool hasStatus = binlogVersion_ >= 4 && postHeader >= kQueryPostHeaderLength + extra;
    // This has to pass before the fixed offsets below are read, and it also keeps postHeader -
    // extra from wrapping around.
    if (postHeader < kQueryPostHeaderLengthV3 + extra || !Need(postHeader)) {
        return Fail("query event too short");
    }
    const uint32_t start = cursor_;
    queryThreadId_ = static_cast<uint32_t>(DecodeLE(event_ + start, 4));
    // The file id, where the file's name stands in the statement, and what duplicates do.
    if (load)
        loadQueryFields_ = event_ + start + postHeader - extra;
    const uint32_t databaseLength = event_[start + 8];
    const uint32_t statusLength =
        hasStatus ? static_cast<uint32_t>(DecodeLE(event_ + start + 11, 2)) : 0;
    // The cursor moves by the length of the whole post-header rather than by the fields read, so
    // additional bytes in a longer post-header are passed over.
    cursor_ = start + postHeader;
    // An event that ends here is accepted, with an empty statement and no database.
    if (cursor_ == length_)
        return kBinlogParsed;
    // ParseStatusVariables takes the end of the block as its new limit, so the block must first be
    // known to lie within the event.
    if (!Need(statusLength))
        return Fail("query status block runs past the event");
    if (ParseStatusVariables(cursor_ + statusLength) != kBinlogParsed)
        return kBinlogFailed;
    std::string database;
    if (!ReadBytes(databaseLength, database) || !Need(1)) {
        return Fail("query event database name runs past the event");
    }
    ++cursor_;  // the name's NUL
    // namedDatabase_ keeps the name in either case, while queryDatabase_ stays empty when the
    // event's flags suppress the USE.
    if (!database.empty()) {
        namedDatabase_ = database;
        if ((eventFlags_ & kFlagSuppressUse) == 0)
            queryDatabase_ = database;
    }
    // The statement is every byte to the end of the event, NUL bytes included.
    ReadBytes(length_ - cursor_, query_);
    return kBinlogParsed;
}

// Walks the block as pairs of a code byte and a value whose size depends on the code, so even
// values nobody needs must be stepped over exactly to find the next code. A setting is stored and
// flagged in changes_ only when it differs from the stored one. Settings stored before a failure
// remain stored.
int CBinlogEventParser::ParseStatusVariables(uint32_t end) {
    // length_ is narrowed during the walk, so every way out, failures included, has to put this
    // value back.
    const uint32_t eventLength = length_;
    length_ = end;  // no status value may run past the block
    auto failed = [this, eventLength](const std::string& what) {
        length_ = eventLength;
        return Fail("query status variable " + what + " runs past the status block");
    };
    uint64_t v = 0, v2 = 0, v3 = 0;
    std::string text;
    while (cursor_ < end) {
        const int code = event_[cursor_++];
        switch (code) {
            case kQFlags2:
                if (!ReadLE(4, v))
                    return failed("flags2");
                // Flags2 starts as 0, so without Flags2Known a first event with flags 0 would look
                // unchanged and leave the texts below empty.
                if (settings_.Flags2Known == 0 || static_cast<uint32_t>(v) != settings_.Flags2) {
                    changes_.Flags2 = true;
                    // Three of these four bits switch something off, so a set bit gives "0"; only
                    // the one for SqlAutoIsNull gives "1" when set.
                    settings_.ForeignKeyChecks = (v & kOptionNoForeignKeyChecks) != 0 ? "0" : "1";
                    settings_.SqlAutoIsNull = (v & kOptionAutoIsNull) != 0 ? "1" : "0";
                    settings_.UniqueChecks = (v & kOptionRelaxedUniqueChecks) != 0 ? "0" : "1";
                    settings_.Autocommit = (v & kOptionNotAutocommit) != 0 ? "0" : "1";
                    // MariaDB's own flags, from the version that logs each.
                    auto flag = [this, v](int since, uint32_t bit, bool set) {
                        // The argument set is the state of the bit that means "1". With
                        // mariadbVersion_ 100600, a set kOptionIfExists gives "1", a set
                        // kOptionNoCheckConstraintChecks gives "0", and InsertHistory is empty
                        // because 100600 is below 101100.
                        return mariadbVersion_ < since ? "" : ((v & bit) != 0) == set ? "1" : "0";
                    };
                    settings_.CheckConstraintChecks =
                        flag(100201, kOptionNoCheckConstraintChecks, false);
                    settings_.IfExists = flag(100502, kOptionIfExists, true);
                    settings_.ExplicitDefaultsForTimestamp =
                        flag(101000, kOptionExplicitDefaultsForTimestamp, true);
                    settings_.InsertHistory = flag(101100, kOptionInsertHistory, true);
                }
                settings_.Flags2Known = 1;
                settings_.Flags2 = static_cast<uint32_t>(v);
                break;
            case kQSqlMode:
                if (!ReadLE(8, v))
                    return failed("sql_mode");
                // Bit 63 alone would become "-9223372036854775808". A first mode of 0 becomes "0",
                // which differs from the initial empty text and so counts as a change.
                text = std::to_string(static_cast<int64_t>(v));
                if (text != settings_.SqlMode) {
                    settings_.SqlMode = text;
                    changes_.SqlMode = true;
                }
                break;
            case kQCatalog:
                // The length byte doesn't count the name's trailing NUL: a length of 3 means 4
                // more bytes. The kQCatalogNz form below has no NUL.
                if (!ReadLE(1, v) || !Need(v + 1))
                    return failed("catalog");
                cursor_ += static_cast<uint32_t>(v) + 1;
                break;
            case kQAutoIncrement: {
                if (!ReadLE(2, v) || !ReadLE(2, v2))
                    return failed("auto_increment");
                std::vector<std::string> values = {std::to_string(v), std::to_string(v2)};
                if (values != settings_.AutoIncrement) {
                    settings_.AutoIncrement = values;
                    changes_.AutoIncrement = true;
                }
                break;
            }
            case kQCharset: {
                if (!ReadLE(2, v) || !ReadLE(2, v2) || !ReadLE(2, v3))
                    return failed("charset");
                const CCollationInfo* client = collations_.Find(static_cast<int>(v));
                const CCollationInfo* connection = collations_.Find(static_cast<int>(v2));
                const CCollationInfo* server = collations_.Find(static_cast<int>(v3));
                // All three ids must be known before any pointer is used below.
                for (auto [info, id] : {std::pair{client, v}, {connection, v2}, {server, v3}}) {
                    if (info == nullptr) {
                        // This failure isn't about running past the block, so it bypasses failed()
                        // and restores length_ itself.
                        length_ = eventLength;
                        return Fail("unknown collation id " + std::to_string(id));
                    }
                }
                std::vector<std::string> names = {client->characterSet, connection->collation,
                                                  server->collation};
                if (names != settings_.CharsetNames) {
                    settings_.CharsetNames = names;
                    changes_.Charset = true;
                }
                break;
            }
            case kQTimeZone:
                if (!ReadLE(1, v) || !ReadBytes(v, text))
                    return failed("time_zone");
                if (text != settings_.TimeZone) {
                    settings_.TimeZone = text;
                    changes_.TimeZone = true;
                }
                break;
            case kQCatalogNz:
                if (!ReadLE(1, v) || !Need(v))
                    return failed("catalog");
                cursor_ += static_cast<uint32_t>(v);
                break;
            case kQLcTimeNames:
                if (!ReadLE(2, v))
                    return failed("lc_time_names");
                // Kept as the number in decimal, without looking up a name; kQCharsetDatabase does
                // the same, so an unknown collation id isn't refused there.
                text = std::to_string(v);
                if (text != settings_.LcTimeNames) {
                    settings_.LcTimeNames = text;
                    changes_.LcTimeNames = true;
                }
                break;
            case kQCharsetDatabase:
                if (!ReadLE(2, v))
                    return failed("collation_database");
                text = std::to_string(v);
                if (text != settings_.CharsetDatabase) {
                    settings_.CharsetDatabase = text;
                    changes_.CharsetDatabase = true;
                }
                break;
            case kQTableMapForUpdate:
            case kQDdlLoggedWithXid:
            case kQXid:
                if (!Need(8))
                    return failed("of 8 bytes");
                cursor_ += 8;
                break;
            case kQMasterDataWritten:
                if (!Need(4))
                    return failed("master_data_written");
                cursor_ += 4;
                break;
            case kQInvoker:
                // Two strings follow one another, each with its own length byte; both are skipped.
                if (!ReadLE(1, v) || !Need(v))
                    return failed("invoker");
                cursor_ += static_cast<uint32_t>(v);
                if (!ReadLE(1, v) || !Need(v))
                    return failed("invoker");
                cursor_ += static_cast<uint32_t>(v);
                break;
            case kQUpdatedDbNames:
                if (!ReadLE(1, v))
                    return failed("updated_db_names");
                // With this special count no names follow, so there is nothing to skip.
                if (v != kUpdatedDbNamesOverMax) {
                    for (uint64_t i = 0; i < v; ++i) {
                        // The names have no length, only a NUL at their end. The search stops at
                        // the end of the block, so a missing NUL fails instead of matching a byte
                        // of the database name or the statement.
                        const void* nul = cursor_ < end
                                              ? std::memchr(event_ + cursor_, 0, end - cursor_)
                                              : nullptr;
                        if (nul == nullptr)
                            return failed("updated_db_names");
                        cursor_ =
                            static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - event_) +
                            1;
                    }
                }
                break;
            case kQMicroseconds:
            case kQHrnow:
                if (!ReadLE(3, v))
                    return failed("microseconds");
                // Three bytes can hold up to 16777215, but a fraction of a second stays below
                // 1000000. When no such variable comes, eventMicroseconds_ keeps the -1 set by
                // ParseQuery.
                if (v >= 1000000) {
                    length_ = eventLength;
                    return Fail("query event microseconds out of range");
                }
                eventMicroseconds_ = static_cast<int32_t>(v);
                break;
            case kQExplicitDefaultsForTimestamp:
            case kQSqlRequirePrimaryKey:
            case kQDefaultTableEncryption:
            case kQGtidFlags3:
                if (!Need(1))
                    return failed("of 1 byte");
                cursor_ += 1;
                break;
            case kQDefaultCollationForUtf8mb4:
                if (!Need(2))
                    return failed("of 2 bytes");
                cursor_ += 2;
                break;
            default:
                // A code we do not know: its size is unknown too, so the rest of the block
                // is skipped by the block's length.
                cursor_ = end;
                // Settings that stand after the unknown code keep their earlier values and aren't
                // flagged as changed.
                break;
        }
    }
    // ParseQuery goes on to read the database name and the statement, which lie beyond the block
    // and need the event's own limit again.
    length_ = eventLength;
    cursor_ = end;
    return kBinlogParsed;
}
