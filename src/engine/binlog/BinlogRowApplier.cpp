// The rows of statements on tables with triggers, handed to the replaying server's own row
// applier (BINLOG statements, BinlogStatement.h).
//
// Row statements of SQL would fire the replaying server's triggers, and the log already holds
// what the source's triggers wrote, as rows of their own tables. Nor can the statement's text
// run again: the log does not hold what it read in the source's session (its time zone,
// character set, variables, the rows it found). The row applier stores each logged row as it
// is, fires no trigger, and finds each changed row as replication does, failing where one is
// missing: every rows event of such a statement goes to it, those of the tables its triggers
// wrote included, so that they keep the log's order.
#include "engine/binlog/BinlogRowApplier.h"

#include <cstring>

#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogStatement.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// A statement's rows events beyond this size go in more than one BINLOG statement, each with the
// maps of its tables, well below any server's max_allowed_packet.
constexpr size_t kApplierBytes = 1 << 20;

}  // namespace

void CBinlogRowApplier::KeepFormatDescription(const CBinlogEventParser& parser) {
    formatDescription_.assign(reinterpret_cast<const char*>(parser.Event()), parser.Length());
    // A format description with a creation time tells the applier that the server started
    // anew, and the replaying session would lose its temporary tables.
    std::memset(formatDescription_.data() + kHeaderLength + kFdeCreateTime, 0, 4);
    formatDescription_[kHeaderFlags] =
        static_cast<char>(formatDescription_[kHeaderFlags] & ~kFlagBinlogInUse);
    if (parser.ChecksumAlgorithm() == kChecksumCrc32) {
        formatDescription_.resize(formatDescription_.size() - kChecksumLength);
        SealEvent(formatDescription_);
    }
}

void CBinlogRowApplier::Add(const CBinlogEventParser& parser, const std::string& database,
                            const std::string& table, bool statementEnds,
                            std::vector<std::string>& statements) {
    // The rows events of a statement go to the applier together, as the server logged them
    // (one round trip for the statement). A compressed event (which the applier refuses in a
    // BINLOG statement) goes as its expanded form: its size then counts its new checksum.
    auto [map, added] = maps_.try_emplace(parser.RowsTableId());
    if (added) {
        map->second = rowsTableMap_;
        if (parser.ChecksumAlgorithm() == kChecksumCrc32)
            SealEvent(map->second);
    }
    // An event as the log holds it keeps its own checksum, which still counts its bytes.
    const bool expanded = parser.Expanded();
    const char* bytes = reinterpret_cast<const char*>(parser.Event());
    if (parser.ChecksumAlgorithm() != kChecksumCrc32) {
        events_.append(bytes, parser.Length());
    } else if (!expanded) {
        events_.append(bytes, parser.Length() + kChecksumLength);
    } else {
        std::string event(bytes, parser.Length());
        SealEvent(event);
        events_ += event;
    }
    if (firstTable_.empty())
        firstTable_ = QuoteIdentifier(database) + "." + QuoteIdentifier(table);
    if (statementEnds || events_.size() >= kApplierBytes)
        Flush(statements);
}

void CBinlogRowApplier::Flush(std::vector<std::string>& statements) {
    if (events_.empty()) {
        maps_.clear();
        return;
    }
    std::vector<std::string_view> events;
    for (const auto& [id, map] : maps_)
        events.push_back(map);
    events.push_back(events_);
    statements.push_back(MakeBinlogStatement(events));
    events_.clear();
    maps_.clear();
}
