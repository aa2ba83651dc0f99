#include "engine/binlog/BinlogStatement.h"

#include <zlib.h>

#include <map>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "model/Base64.h"
#include "platform/AsciiCase.h"

using namespace binlog;

std::string MakeBinlogStatement(std::initializer_list<std::string_view> events) {
    return MakeBinlogStatement(std::vector<std::string_view>(events));
}

std::string MakeBinlogStatement(const std::vector<std::string_view>& events) {
    size_t size = 0;
    for (std::string_view event : events)
        size += event.size();
    std::string statement(kBinlogStatementStart);
    statement.reserve(statement.size() + (size + 2) / 3 * 4 + 1);
    // Each event's bytes are encoded where they lie: a group of three that spans two events
    // is put together first.
    unsigned char group[3];
    size_t held = 0;
    for (std::string_view event : events) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(event.data());
        size_t n = event.size();
        while (held > 0 && held < 3 && n > 0) {
            group[held++] = *bytes++;
            --n;
        }
        if (held == 3) {
            AppendBase64(group, 3, statement);
            held = 0;
        }
        const size_t whole = n / 3 * 3;
        AppendBase64(bytes, whole, statement);
        for (size_t i = whole; i < n; ++i)
            group[held++] = bytes[i];
    }
    AppendBase64(group, held, statement);
    statement += '\'';
    return statement;
}

void SealEvent(std::string& event) {
    const uint32_t size = static_cast<uint32_t>(event.size()) + kChecksumLength;
    for (uint32_t i = 0; i < 4 && kHeaderEventSize + i < event.size(); ++i)
        event[kHeaderEventSize + i] = static_cast<char>(size >> (8 * i));
    const auto* bytes = reinterpret_cast<const unsigned char*>(event.data());
    const uint32_t crc =
        static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(event.size())));
    for (int i = 0; i < 4; ++i)
        event += static_cast<char>((crc >> (8 * i)) & 0xFF);
}

bool IsBinlogStatement(std::string_view statement) {
    return statement.size() >= kBinlogStatementStart.size() &&
           AsciiEqualsNoCase(statement.substr(0, 6), "BINLOG") && statement.substr(6, 2) == " '";
}

namespace {

// The database and table a table map event of `size` bytes names (after the header, the table
// id of 6 bytes, as since MySQL 5.1, and the flags); false when they run past the event.
bool ReadTableMapNames(const unsigned char* event, size_t size, std::string& database,
                       std::string& table) {
    size_t at = kHeaderLength + 8;
    for (std::string* part : {&database, &table}) {
        if (at >= size || at + 1 + event[at] >= size)
            return false;
        part->assign(reinterpret_cast<const char*>(event) + at + 1, event[at]);
        at += event[at] + 2u;  // the name's length, the name and its NUL
    }
    return true;
}

}  // namespace

bool KeepBinlogStatementTables(
    std::string_view statement,
    const std::function<bool(const std::string& database, const std::string& table)>& keep,
    std::string& kept) {
    kept.clear();
    if (!IsBinlogStatement(statement))
        return false;
    std::string bytes;
    const std::string_view text = statement.substr(kBinlogStatementStart.size());
    if (!DecodeBase64(text.substr(0, text.find('\'')), bytes))
        return false;
    // Table ids (6 bytes after the header, as since MySQL 5.1) and whether their tables stay.
    std::map<uint64_t, bool> tables;
    std::string out;
    bool dropped = false, rows = false;
    for (size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < kHeaderLength + 8)
            return false;
        const auto* event = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const uint64_t size = DecodeLE(event + kHeaderEventSize, 4);
        if (size < kHeaderLength + 8 || size > bytes.size() - at)
            return false;
        const int type = event[kHeaderType];
        const uint64_t id = DecodeLE(event + kHeaderLength, 6);
        bool stays = true;
        if (type == kTableMapEvent) {
            std::string database, table;
            if (!ReadTableMapNames(event, size, database, table))
                return false;
            stays = tables[id] = keep(database, table);
        } else if (IsRowsEventType(type)) {
            const auto found = tables.find(id);
            stays = found != tables.end() && found->second;
            rows = rows || stays;
        }
        if (stays)
            out.append(bytes, at, size);
        else
            dropped = true;
        at += size;
    }
    if (!rows)
        return true;
    if (!dropped)
        kept.assign(statement);
    else
        kept = MakeBinlogStatement({out});
    return true;
}

bool ReadBinlogStatementTable(std::string_view statement, std::string& database,
                              std::string& table) {
    if (!IsBinlogStatement(statement))
        return false;
    // Header, table id (6 bytes since MySQL 5.1), flags, then two names of at most 64
    // characters (256 bytes in UTF-8 with their lengths and ends).
    constexpr size_t kMapStart = kHeaderLength + 6 + 2 + 2 * 258;
    std::string bytes;
    const std::string_view text = statement.substr(kBinlogStatementStart.size());
    if (!DecodeBase64(text.substr(0, text.find('\'')), bytes, kMapStart) ||
        bytes.size() < kHeaderLength + 10 ||
        static_cast<unsigned char>(bytes[kHeaderType]) != kTableMapEvent)
        return false;
    return ReadTableMapNames(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             database, table);
}
