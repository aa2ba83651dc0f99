#pragma once
// Binary-log events for the decoder tests: the events captured from MariaDB
// (tests/fixtures/binlog/events-mariadb.txt) and builders of hand-made events, for servers and
// event kinds no test server here writes (MySQL 5.5/5.7/8.0 framing, version-2 rows events,
// JSON columns, damaged events).
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace binlogtest {

struct CapturedEvent {
    std::string file;   // "crc32" or "none": the binary-log file it came from
    std::string label;  // step.n
    int type = 0;
    std::string bytes;
};

inline std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Every captured event in file order; empty when the fixture is missing.
inline std::vector<CapturedEvent> LoadCaptured() {
    std::ifstream in(std::string(BRISKLYN_FIXTURES) + "/binlog/events-mariadb.txt");
    std::vector<CapturedEvent> events;
    std::string line, file;
    while (std::getline(in, line)) {
        if (line.rfind("# file ", 0) == 0) {
            file = line.substr(7);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        CapturedEvent e;
        std::string hex;
        fields >> e.label >> e.type >> hex;
        e.file = file;
        e.bytes = Unhex(hex);
        events.push_back(e);
    }
    return events;
}

inline void PutLE(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void PutBE(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline uint32_t Crc(const std::string& bytes) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                       reinterpret_cast<const Bytef*>(bytes.data()),
                                       static_cast<uInt>(bytes.size())));
}

// Sets the size field to the event's length and, with `checksum`, replaces the last 4 bytes
// by the CRC-32 of the rest.
inline void Reframe(std::string& event, bool checksum) {
    if (event.size() < 13)
        return;
    std::string size;
    PutLE(size, event.size(), 4);
    event.replace(9, 4, size);
    if (checksum && event.size() >= 4) {
        std::string crc;
        PutLE(crc, Crc(event.substr(0, event.size() - 4)), 4);
        event.replace(event.size() - 4, 4, crc);
    }
}

// A whole event with a 19-byte header; with `checksum` the CRC-32 is appended.
inline std::string MakeEvent(int type, const std::string& body, bool checksum, uint16_t flags = 0,
                             uint32_t timestamp = 1331819101) {
    std::string e;
    PutLE(e, timestamp, 4);
    e += static_cast<char>(type);
    PutLE(e, 1, 4);  // server id
    const uint32_t size = static_cast<uint32_t>(19 + body.size() + (checksum ? 4 : 0));
    PutLE(e, size, 4);
    PutLE(e, 0, 4);  // next position
    PutLE(e, flags, 2);
    e += body;
    if (checksum)
        PutLE(e, Crc(e), 4);
    return e;
}

// A query event (type 2) running `text` on database `db` (empty: none) with the raw status
// variables `status`, run by the session `threadId`; no execution time, no error.
inline std::string MakeQuery(const std::string& db, const std::string& text, bool checksum,
                             const std::string& status = "", uint16_t flags = 0,
                             uint32_t threadId = 1) {
    std::string body;
    PutLE(body, threadId, 4);
    PutLE(body, 0, 4);  // execution time
    body += static_cast<char>(db.size());
    PutLE(body, 0, 2);  // error code
    PutLE(body, status.size(), 2);
    body += status + db + '\0' + text;
    return MakeEvent(2, body, checksum, flags);
}

// A user-variable event (type 14) setting @`name` to the integer `value` (8 bytes) under the
// character set number `charset`.
inline std::string MakeIntUserVar(const std::string& name, uint64_t value, uint32_t charset) {
    std::string body;
    PutLE(body, name.size(), 4);
    body += name;
    body += '\0';                  // not NULL
    body += static_cast<char>(2);  // an integer
    PutLE(body, charset, 4);
    PutLE(body, 8, 4);
    PutLE(body, value, 8);
    return MakeEvent(14, body, false);
}

// A format-description event of `version`, with the post-header lengths of MySQL 5.6/5.7
// (40 types). `algorithm` < 0 writes no checksum algorithm (servers before checksums).
inline std::string MakeFormatDescription(const std::string& version, int algorithm) {
    std::string body;
    PutLE(body, 4, 2);
    std::string name = version;
    name.resize(50, '\0');
    body += name;
    PutLE(body, 1331819101, 4);
    body += static_cast<char>(19);
    // Post-header lengths of types 1 to 40.
    const int lengths[40] = {56, 13, 0,  8,  0,  18, 0, 4,  4,  4, 4,  18, 0, 0,
                             95, 0,  4,  26, 8,  0,  0, 0,  8,  8, 8,  2,  0, 0,
                             0,  10, 10, 10, 42, 42, 0, 18, 52, 0, 10, 0};
    for (int l : lengths)
        body += static_cast<char>(l);
    if (algorithm < 0)
        return MakeEvent(15, body, false);
    body += static_cast<char>(algorithm);
    // The event always carries a checksum field once the server knows checksums.
    std::string e = MakeEvent(15, body, true);
    if (algorithm == 0)
        Reframe(e, true);
    return e;
}

// A table map of `types` with the metadata bytes `metadata` (all columns nullable) and the
// optional metadata fields `optional` after the null bitmap.
inline std::string MakeTableMap(uint64_t tableId, const std::string& db, const std::string& table,
                                const std::vector<int>& types, const std::string& metadata,
                                bool checksum, uint16_t flags = 1,
                                const std::string& optional = "") {
    std::string body;
    PutLE(body, tableId, 6);
    PutLE(body, flags, 2);
    body += static_cast<char>(db.size()) + db + '\0';
    body += static_cast<char>(table.size()) + table + '\0';
    body += static_cast<char>(types.size());
    for (int t : types)
        body += static_cast<char>(t);
    body += static_cast<char>(metadata.size());
    body += metadata;
    body += std::string((types.size() + 7) / 8, '\xFF');
    body += optional;
    return MakeEvent(19, body, checksum);
}

// A rows event of `type` for `tableId` with all `columns` present; `rows` is the row data
// (null bitmaps and values). Version-2 types (30-32) get an empty extra-data block.
inline std::string MakeRows(int type, uint64_t tableId, int columns, const std::string& rows,
                            bool checksum, uint16_t flags = 1) {
    std::string body;
    PutLE(body, tableId, 6);
    PutLE(body, flags, 2);
    if (type >= 30 && type <= 32)
        PutLE(body, 2, 2);
    body += static_cast<char>(columns);
    const std::string all((columns + 7) / 8, '\xFF');
    body += all;
    if (type == 24 || type == 31)
        body += all;
    body += rows;
    return MakeEvent(type, body, checksum);
}

}  // namespace binlogtest
