// MariaDB's system-versioned tables in a fragment. The source keeps every version of a row
// with the time it began and ended (the period columns, invisible when the table names none),
// and logs the changes of a statement as it made them: an UPDATE as the update of the current
// row (which begins its new version now) and the write of the history row (the old version,
// ended now); a DELETE as the update that ends the current row. Replayed as they stand, the
// server would refuse the period values (the server's to set) and add history rows of its own.
// So the fragment replays what the statement did, at the time it did it: an UPDATE or a
// DELETE under SET TIMESTAMP of the source's change, which makes the same history row, and the
// write of the other rows with their periods (system_versioning_insert_history). The same
// history row, because the row being changed began when the source's did: the full backup
// writes the rows with their periods (DumperSystemPeriod.cpp). A row that began later (written
// without them) would leave nothing, as the server keeps no version that ends before it began.
#include "engine/binlog/BinlogVersioning.h"

#include <algorithm>

#include "engine/binlog/BinlogEventParser.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// The literal of a TIMESTAMP(6) value (FROM_UNIXTIME(seconds.fraction), BinlogRowDecoder.cpp):
// its seconds and fraction as text; "" when it is another literal.
std::string TimestampSeconds(const std::string& literal) {
    constexpr std::string_view kOpen = "FROM_UNIXTIME(";
    if (literal.size() <= kOpen.size() + 1 || literal.compare(0, kOpen.size(), kOpen) != 0 ||
        literal.back() != ')')
        return "";
    return literal.substr(kOpen.size(), literal.size() - kOpen.size() - 1);
}

// Whether a row's end of period says it is the current version: the largest TIMESTAMP(6)
// (2038-01-19 03:14:07.999999 UTC; 2106-02-07 06:28:15.999999 where TIMESTAMP reaches so far).
bool IsCurrentVersion(const std::string& endLiteral) {
    const std::string seconds = TimestampSeconds(endLiteral);
    return seconds == "2147483647.999999" || seconds == "4294967295.999999";
}

}  // namespace

int CBinlogVersionedRows::Read(const CBinlogCurrentTable& table, const CBinlogRowDecoder& rows,
                               bool mariadbSource, std::string& error) {
    versioning_ = CBinlogVersioning();
    if (!source_.HasSource() || !mariadbSource)
        return kBinlogParsed;
    if (const CBinlogVersioning* known = source_.KnownVersioning(table.Database, table.Table)) {
        versioning_ = *known;
        return kBinlogParsed;
    }
    const std::string name = QuoteIdentifier(table.Database) + "." + QuoteIdentifier(table.Table);
    CBinlogVersioning v;
    std::string asked;
    if (source_.AskVersioning(table.Database, table.Table, v, asked) != 0) {
        error = "cannot read whether " + name + " keeps a history: " + asked;
        return kBinlogFailed;
    }
    if (v.Versioned) {
        // The table as the log has it must be the table as the source defines it now.
        const auto isTimestamp = [&rows](uint32_t k) {
            return k < rows.Columns().size() && rows.Columns()[k].Type == kTypeTimestamp2;
        };
        if (v.StartName.empty() || v.EndName.empty() || !isTimestamp(v.Start) ||
            !isTimestamp(v.End)) {
            error = name +
                    " keeps its history in a way its rows cannot replay (periods by "
                    "transaction, or a definition changed since)";
            return kBinlogCannotHold;
        }
    }
    source_.KeepVersioning(table.Database, table.Table, v);
    versioning_ = v;
    return kBinlogParsed;
}

int CBinlogVersionedRows::Plan(int type, const CBinlogCurrentTable& table,
                               const CBinlogRowDecoder& rows, size_t rowCount,
                               CVersionedRowPlan& plan, std::string& error) {
    const uint32_t c = rows.ColumnCount();
    const bool write = type == kWriteRowsEventV1 || type == kWriteRowsEventV2;
    const bool update = type == kUpdateRowsEventV1 || type == kUpdateRowsEventV2;
    const std::pair<std::string, std::string> name(table.Database, table.Table);
    const bool madeHistory = std::find(updated_.begin(), updated_.end(), name) != updated_.end();
    const CBinlogVersioning& v = versioning_;
    if (write) {
        for (size_t r = 0; r < rowCount; ++r) {
            if (!v.Versioned || !madeHistory || IsCurrentVersion(rows.Values()[r * c + v.End]))
                plan.Rows.push_back(r);
        }
        return kBinlogParsed;
    }
    if (!v.Versioned)
        return kBinlogParsed;
    const std::string quoted = QuoteIdentifier(table.Database) + "." + QuoteIdentifier(table.Table);
    auto cannotHold = [&error](std::string reason) {
        error = std::move(reason);
        return kBinlogCannotHold;
    };
    if (!update)
        return cannotHold("rows removed from the history of the system-versioned table " + quoted +
                          " cannot be replayed");
    const auto present = [&rows](uint32_t k) {
        return std::find(rows.PresentAfter().begin(), rows.PresentAfter().end(), k) !=
               rows.PresentAfter().end();
    };
    for (size_t r = 0; r < rowCount; ++r) {
        // A row whose new version ends was deleted; otherwise its new version began.
        const bool ends = present(v.End) && !IsCurrentVersion(rows.ValuesAfter()[r * c + v.End]);
        if (r > 0 && ends != plan.Deletes)
            return cannotHold("an update event of " + quoted + " both changes and ends rows");
        plan.Deletes = ends;
        const uint32_t at = ends ? v.End : v.Start;
        const std::string time =
            present(at) ? TimestampSeconds(rows.ValuesAfter()[r * c + at]) : "";
        if (time.empty())
            return cannotHold("an update event of " + quoted +
                              " does not say when its rows changed");
        plan.Times.push_back(time);
    }
    updated_.push_back(name);
    return kBinlogParsed;
}
