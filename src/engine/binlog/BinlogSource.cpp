/*
 * Finds a table's two history columns by the period text of its listed columns, or places them
 * just after the list when no column carries one.
 */
#include "engine/binlog/BinlogSource.h"

CBinlogVersioning VersioningOf(const CBinlogTableDefinition& definition) {
    CBinlogVersioning v;
    // Start and End are both 0 here, yet IsPeriodColumn still rejects column 0 because it tests
    // Versioned first.
    if (!definition.Known || !definition.Versioned)
        return v;
    v.Versioned = true;
    int periods = 0;
    for (uint32_t k = 0; k < definition.Columns.size(); ++k) {
        const CBinlogSourceColumn& column = definition.Columns[k];
        if (column.Period == "ROW START") {
            v.Start = k;
            v.StartName = column.Name;
            ++periods;
        } else if (column.Period == "ROW END") {
            v.End = k;
            v.EndName = column.Name;
            ++periods;
        }
    }
    // A table that names no period columns keeps invisible ones after all others.
    if (periods == 0) {
        // With 3 listed columns (0 to 2), Start is 3 and End is 4: row positions past the end of
        // definition.Columns, so they must not index it.
        const auto listed = static_cast<uint32_t>(definition.Columns.size());
        v.Start = listed;
        v.End = listed + 1;
        v.StartName = "row_start";
        v.EndName = "row_end";
    }
    return v;
}
