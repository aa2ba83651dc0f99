#include "engine/session/ReplayRowCheck.h"

#include "engine/session/FragmentReader.h"
#include "engine/session/FragmentStatements.h"

int CReplayRowCheck::AfterStatement(std::string_view statement, const CStatementOutcome& outcome,
                                    std::string& message) {
    if (IsFragmentAssembly(statement)) {
        // A failed assignment leaves @sql as it was; guessing would be worse than no check.
        if (!outcome.Succeeded || !ReadFragmentRowChange(statement, kind_, table_, rows_))
            kind_.clear();
        return kReplayRowsMatched;
    }
    if (statement != kFragmentExecute || kind_.empty())
        return kReplayRowsMatched;
    const std::string kind = std::move(kind_);
    kind_.clear();
    // A result set means @sql held something else by then (a guard put a query in its place).
    if (!outcome.Succeeded || !outcome.CountsFoundRows || outcome.FieldCount != 0 ||
        outcome.AffectedRows == rows_) {
        return kReplayRowsMatched;
    }
    if (rows_ == 1) {
        message = "The replayed " + kind + " of the table " + table_ +
                  " matched no row: the destination does not hold the row as the source had it.";
    } else {
        message = "The replayed " + kind + " of the table " + table_ + " matched " +
                  std::to_string(outcome.AffectedRows) + " of its " + std::to_string(rows_) +
                  " rows: the destination does not hold every row as the source had it.";
    }
    return kReplayNoRowMatched;
}
