#include "engine/binlog/BinlogStatement.h"

#include <zlib.h>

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
