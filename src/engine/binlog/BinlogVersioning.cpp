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
#include <algorithm>
#include <numeric>

#include "engine/binlog/BinlogDecoder.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// The literal of a TIMESTAMP(6) value (FROM_UNIXTIME(seconds.fraction), BinlogRowImage.cpp):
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

int CBinlogDecoder::ReadVersioning() {
    Versioning_ = CBinlogVersioning();
    if (!Source_.HasSource() || Parser_.ServerVersionText().find("MariaDB") == std::string::npos)
        return kBinlogParsed;
    if (const CBinlogVersioning* known =
            Source_.KnownVersioning(Current_.Database, Current_.Table)) {
        Versioning_ = *known;
        return kBinlogParsed;
    }
    CBinlogVersioning v;
    std::string error;
    if (Source_.AskVersioning(Current_.Database, Current_.Table, v, error) != 0)
        return Fail("cannot read whether " + QuoteIdentifier(Current_.Database) + "." +
                    QuoteIdentifier(Current_.Table) + " keeps a history: " + error);
    if (v.Versioned) {
        // The table as the log has it must be the table as the source defines it now.
        const auto isTimestamp = [this](uint32_t k) {
            return k < Rows_.Columns().size() && Rows_.Columns()[k].Type == kTypeTimestamp2;
        };
        if (v.StartName.empty() || v.EndName.empty() || !isTimestamp(v.Start) ||
            !isTimestamp(v.End))
            return CannotHold(QuoteIdentifier(Current_.Database) + "." +
                              QuoteIdentifier(Current_.Table) +
                              " keeps its history in a way its rows cannot replay (periods by "
                              "transaction, or a definition changed since)");
    }
    Source_.KeepVersioning(Current_.Database, Current_.Table, v);
    Versioning_ = v;
    return kBinlogParsed;
}

int CBinlogDecoder::PlanVersionedRows(size_t rows, CRowPlan& plan) {
    const uint32_t c = Rows_.ColumnCount();
    const bool write = Parser_.Type() == kWriteRowsEventV1 || Parser_.Type() == kWriteRowsEventV2;
    const bool update =
        Parser_.Type() == kUpdateRowsEventV1 || Parser_.Type() == kUpdateRowsEventV2;
    const std::pair<std::string, std::string> table(Current_.Database, Current_.Table);
    std::vector<std::pair<std::string, std::string>>& updated = RowsStatement_.VersionedUpdates;
    const bool madeHistory = std::find(updated.begin(), updated.end(), table) != updated.end();
    if (write) {
        for (size_t r = 0; r < rows; ++r) {
            if (!Versioning_.Versioned || !madeHistory ||
                IsCurrentVersion(Rows_.Values()[r * c + Versioning_.End]))
                plan.Rows.push_back(r);
        }
        return kBinlogParsed;
    }
    if (!Versioning_.Versioned)
        return kBinlogParsed;
    const std::string name =
        QuoteIdentifier(Current_.Database) + "." + QuoteIdentifier(Current_.Table);
    if (!update)
        return CannotHold("rows removed from the history of the system-versioned table " + name +
                          " cannot be replayed");
    const auto present = [this](uint32_t k) {
        return std::find(Rows_.PresentAfter().begin(), Rows_.PresentAfter().end(), k) !=
               Rows_.PresentAfter().end();
    };
    for (size_t r = 0; r < rows; ++r) {
        // A row whose new version ends was deleted; otherwise its new version began.
        const bool ends = present(Versioning_.End) &&
                          !IsCurrentVersion(Rows_.ValuesAfter()[r * c + Versioning_.End]);
        if (r > 0 && ends != plan.Deletes)
            return CannotHold("an update event of " + name + " both changes and ends rows");
        plan.Deletes = ends;
        const uint32_t at = ends ? Versioning_.End : Versioning_.Start;
        const std::string time =
            present(at) ? TimestampSeconds(Rows_.ValuesAfter()[r * c + at]) : "";
        if (time.empty())
            return CannotHold("an update event of " + name + " does not say when its rows changed");
        plan.Times.push_back(time);
    }
    updated.push_back(table);
    return kBinlogParsed;
}
