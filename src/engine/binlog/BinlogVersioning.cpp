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

bool HoldsCurrentVersionEnd(const CBinlogRowDecoder& rows) {
    // A history's periods are two TIMESTAMP(6) columns; a current version ends at the largest
    // TIMESTAMP(6), which a row of a plain table holds only in a column after another such one
    // where it holds that very value.
    std::vector<uint32_t> periods;
    for (uint32_t k = 0; k < rows.ColumnCount(); ++k) {
        const CBinlogColumn& column = rows.Columns()[k];
        if (column.Type == kTypeTimestamp2 && column.Meta == 6)
            periods.push_back(k);
    }
    if (periods.size() < 2)
        return false;
    const uint32_t c = rows.ColumnCount();
    auto holds = [&](const std::vector<uint32_t>& present, const std::vector<std::string>& values) {
        for (size_t p = 1; p < periods.size(); ++p) {
            const uint32_t k = periods[p];
            if (!std::binary_search(present.begin(), present.end(), k))
                continue;
            for (size_t slot = k; slot < values.size(); slot += c) {
                if (IsCurrentVersion(values[slot]))
                    return true;
            }
        }
        return false;
    };
    return holds(rows.Present(), rows.Values()) || holds(rows.PresentAfter(), rows.ValuesAfter());
}

int CBinlogVersionedRows::Take(const CBinlogVersioning& versioning,
                               const CBinlogCurrentTable& table, const CBinlogRowDecoder& rows,
                               std::string& error) {
    versioning_ = CBinlogVersioning();
    if (versioning.Versioned) {
        // Periods by transaction id are not kept as times.
        const auto isTimestamp = [&rows](uint32_t k) {
            return k < rows.Columns().size() && rows.Columns()[k].Type == kTypeTimestamp2;
        };
        if (versioning.StartName.empty() || versioning.EndName.empty() ||
            !isTimestamp(versioning.Start) || !isTimestamp(versioning.End)) {
            error = QuoteIdentifier(table.Database) + "." + QuoteIdentifier(table.Table) +
                    " keeps its history in a way its rows cannot replay (periods by "
                    "transaction)";
            return kBinlogCannotHold;
        }
    }
    versioning_ = versioning;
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
