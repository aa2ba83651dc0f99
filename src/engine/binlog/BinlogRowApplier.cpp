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
#include <cstring>

#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogStatement.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// A statement's rows events beyond this size go in more than one BINLOG statement, each with the
// maps of its tables, well below any server's max_allowed_packet.
constexpr size_t kApplierBytes = 1 << 20;

}  // namespace

void CBinlogDecoder::KeepFormatDescription() {
    FormatDescription_.assign(reinterpret_cast<const char*>(Parser_.Event()), Parser_.Length());
    // A format description with a creation time tells the applier that the server started
    // anew, and the replaying session would lose its temporary tables.
    std::memset(FormatDescription_.data() + kHeaderLength + kFdeCreateTime, 0, 4);
    FormatDescription_[kHeaderFlags] =
        static_cast<char>(FormatDescription_[kHeaderFlags] & ~kFlagBinlogInUse);
    if (Parser_.ChecksumAlgorithm() == kChecksumCrc32) {
        FormatDescription_.resize(FormatDescription_.size() - kChecksumLength);
        SealEvent(FormatDescription_);
    }
}

bool CBinlogDecoder::TableHasTriggers(const CBinlogTableMap& map) {
    if (map.HasTriggers || Parser_.ServerVersionText().find("MariaDB") != std::string::npos)
        return map.HasTriggers;
    // Without a source to ask (a fragment converted from log files), the map's word stands.
    return Source_.HasTriggers(map.Database, map.Table);
}

int CBinlogDecoder::RowsToApplier(std::vector<std::string>& statements) {
    if (Rows_.ColumnCount() == 0 || !KeepsCurrentTable())
        return kBinlogConverted;
    if (FormatDescription_.empty() || RowsTableMap_.empty())
        return Fail("rows event of a table with triggers without its format description");
    Bulk_.Flush(statements);
    if (ReplaySession_.BinlogFormat != FormatDescription_) {
        statements.push_back(MakeBinlogStatement({FormatDescription_}));
        ReplaySession_.BinlogFormat = FormatDescription_;
    }
    // The rows events of a statement go to the applier together, as the server logged them
    // (one round trip for the statement). A compressed event (which the applier refuses in a
    // BINLOG statement) goes as its expanded form: its size then counts its new checksum.
    auto [map, added] = ApplierMaps_.try_emplace(Parser_.RowsTableId());
    if (added) {
        map->second = RowsTableMap_;
        if (Parser_.ChecksumAlgorithm() == kChecksumCrc32)
            SealEvent(map->second);
    }
    // An event as the log holds it keeps its own checksum, which still counts its bytes.
    const bool expanded = Parser_.Expanded();
    const char* bytes = reinterpret_cast<const char*>(Parser_.Event());
    if (Parser_.ChecksumAlgorithm() != kChecksumCrc32) {
        ApplierEvents_.append(bytes, Parser_.Length());
    } else if (!expanded) {
        ApplierEvents_.append(bytes, Parser_.Length() + kChecksumLength);
    } else {
        std::string event(bytes, Parser_.Length());
        SealEvent(event);
        ApplierEvents_ += event;
    }
    if (FirstApplierTable_.empty())
        FirstApplierTable_ =
            QuoteIdentifier(Current_.Database) + "." + QuoteIdentifier(Current_.Table);
    if (RowsStatement_.Ends || ApplierEvents_.size() >= kApplierBytes)
        FlushApplierRows(statements);
    return kBinlogConverted;
}

void CBinlogDecoder::FlushApplierRows(std::vector<std::string>& statements) {
    if (ApplierEvents_.empty()) {
        ApplierMaps_.clear();
        return;
    }
    std::vector<std::string_view> events;
    for (const auto& [id, map] : ApplierMaps_)
        events.push_back(map);
    events.push_back(ApplierEvents_);
    statements.push_back(MakeBinlogStatement(events));
    ApplierEvents_.clear();
    ApplierMaps_.clear();
}
