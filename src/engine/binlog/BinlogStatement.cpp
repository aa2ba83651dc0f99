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
    // With room for the closing quote and for the terminator and line end that the output
    // appends: a statement of a megabyte is not moved again for them.
    constexpr size_t kEndingRoom = 16;
    statement.reserve(statement.size() + (size + 2) / 3 * 4 + kEndingRoom);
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

namespace {

// The bytes of a BINLOG statement's Base64 text read where they lie, a few at a time: byte i is
// in the four characters of group i / 3, so the headers and table maps of its events are read
// without decoding the rows between them.
class CBase64Bytes {
  public:
    // False for a text that cannot be read by position: blanks or line ends in it (which a
    // decoder skips, moving every group after them), or a length that is not whole groups.
    bool Open(std::string_view text) {
        if (text.size() % 4 != 0)
            return false;
        for (const char blank : {' ', '\t', '\r', '\n'}) {
            if (text.find(blank) != std::string_view::npos)
                return false;
        }
        text_ = text;
        size_ = text.size() / 4 * 3;
        for (size_t i = 0; i < 2 && i < text.size() && text[text.size() - 1 - i] == '='; ++i)
            --size_;
        return true;
    }
    size_t Size() const { return size_; }
    // The `n` bytes at `at` into `out`; false when they run past the end or do not decode.
    bool Read(size_t at, size_t n, std::string& out) const {
        if (n == 0 || at > size_ || n > size_ - at)
            return false;
        const size_t first = at / 3, last = (at + n - 1) / 3;
        if (!DecodeBase64(text_.substr(first * 4, (last - first + 1) * 4), out) ||
            out.size() < at % 3 + n)
            return false;
        out.erase(0, at % 3);
        out.resize(n);
        return true;
    }

  private:
    std::string_view text_;
    size_t size_ = 0;
};

// What KeepEvents found: whether any rows event stays and whether any event goes.
struct CEventsKept {
    bool Rows = false;
    bool Dropped = false;
};

// Walks the events of a BINLOG statement, `read` giving the bytes at a place, and asks `keep`
// of each table map; `stays` hears each event's place, size and whether it stays. False when
// the events cannot be read.
template <typename Read, typename Stays>
bool KeepEvents(size_t total, const Read& read,
                const std::function<bool(const std::string&, const std::string&)>& keep,
                const Stays& stays, CEventsKept& found) {
    // Table ids (6 bytes after the header, as since MySQL 5.1) and whether their tables stay.
    std::map<uint64_t, bool> tables;
    std::string bytes;
    for (size_t at = 0; at < total;) {
        if (total - at < kHeaderLength + 8 || !read(at, kHeaderLength + 8, bytes))
            return false;
        const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
        const uint64_t size = DecodeLE(head + kHeaderEventSize, 4);
        if (size < kHeaderLength + 8 || size > total - at)
            return false;
        const int type = head[kHeaderType];
        const uint64_t id = DecodeLE(head + kHeaderLength, 6);
        bool kept = true;
        if (type == kTableMapEvent) {
            std::string database, table;
            if (!read(at, size, bytes) ||
                !ReadTableMapNames(reinterpret_cast<const unsigned char*>(bytes.data()), size,
                                   database, table))
                return false;
            kept = tables[id] = keep(database, table);
        } else if (IsRowsEventType(type)) {
            const auto known = tables.find(id);
            kept = known != tables.end() && known->second;
            found.Rows = found.Rows || kept;
        }
        found.Dropped = found.Dropped || !kept;
        stays(at, size, kept);
        at += size;
    }
    return true;
}

}  // namespace

BinlogRowsKept KeepBinlogStatementTables(
    std::string_view statement,
    const std::function<bool(const std::string& database, const std::string& table)>& keep,
    std::string& kept) {
    kept.clear();
    if (!IsBinlogStatement(statement))
        return BinlogRowsKept::kUnreadable;
    std::string_view text = statement.substr(kBinlogStatementStart.size());
    text = text.substr(0, text.find('\''));
    const auto nothing = [](size_t, size_t, bool) {};
    // Most statements keep every event or none: their headers and maps tell, and the rows
    // are decoded only when some of them go.
    CBase64Bytes positioned;
    CEventsKept found;
    if (positioned.Open(text) &&
        KeepEvents(
            positioned.Size(),
            [&](size_t at, size_t n, std::string& out) { return positioned.Read(at, n, out); },
            keep, nothing, found) &&
        (!found.Dropped || !found.Rows))
        return found.Rows ? BinlogRowsKept::kAll : BinlogRowsKept::kNone;
    std::string bytes;
    if (!DecodeBase64(text, bytes))
        return BinlogRowsKept::kUnreadable;
    std::string out;
    found = CEventsKept();
    const auto read = [&](size_t at, size_t n, std::string& part) {
        part.assign(bytes, at, n);
        return true;
    };
    const auto stays = [&](size_t at, size_t size, bool staying) {
        if (staying)
            out.append(bytes, at, size);
    };
    if (!KeepEvents(bytes.size(), read, keep, stays, found))
        return BinlogRowsKept::kUnreadable;
    if (!found.Rows)
        return BinlogRowsKept::kNone;
    if (!found.Dropped)
        return BinlogRowsKept::kAll;
    kept = MakeBinlogStatement({out});
    return BinlogRowsKept::kPart;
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
