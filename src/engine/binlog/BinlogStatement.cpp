#include "engine/binlog/BinlogStatement.h"

#include <zlib.h>

#include <map>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "model/Base64.h"
#include "platform/AsciiCase.h"

using namespace binlog;

std::string MakeBinlogStatement(std::initializer_list<std::string_view> events) {
    std::string bytes;
    for (std::string_view event : events)
        bytes += event;
    std::string statement(kBinlogStatementStart);
    statement.reserve(statement.size() + (bytes.size() + 2) / 3 * 4 + 1);
    AppendBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), statement);
    statement += '\'';
    return statement;
}

void AppendEventChecksum(std::string& event) {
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

bool IsRowsEventType(int type) {
    return (type >= kWriteRowsEventV1 && type <= kDeleteRowsEventV1) ||
           (type >= kWriteRowsEventV2 && type <= kDeleteRowsEventV2) ||
           (type >= kWriteRowsCompressedEventV1 && type <= kDeleteRowsCompressedEventV1) ||
           (type >= kWriteRowsCompressedEvent && type <= kDeleteRowsCompressedEvent);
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
            size_t name = kHeaderLength + 8;
            std::string database, table;
            for (std::string* part : {&database, &table}) {
                if (name >= size || name + 1 + event[name] >= size)
                    return false;
                part->assign(reinterpret_cast<const char*>(event) + name + 1, event[name]);
                name += event[name] + 2u;
            }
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
    size_t at = kHeaderLength + 8;
    auto name = [&](std::string& out) {
        if (at >= bytes.size())
            return false;
        const size_t length = static_cast<unsigned char>(bytes[at]);
        if (at + 1 + length >= bytes.size())
            return false;
        out.assign(bytes, at + 1, length);
        at += length + 2;  // the name's length, the name and its NUL
        return true;
    };
    return name(database) && name(table);
}
