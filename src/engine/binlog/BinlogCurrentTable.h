#pragma once
// The table the converter is at: named by the last table map or rows event (the database also
// by the last query event that named one). The converter owns it; the classes that write its
// rows are given it for a call.
// Thread safety: plain values.
#include <cstdint>
#include <string>
#include <vector>

struct CBinlogCurrentTable {
    std::string Database;
    std::string Table;
    std::vector<int32_t> ColumnTypes;      // the type bytes of its last table map or rows event
    std::vector<std::string> ColumnNames;  // their names, where the table map has them
    std::vector<uint32_t> PrimaryKey;      // its primary key, where the table map has it
    // The suffix of its lookup variables in the replaying session (CLookedUp): none for the
    // first table of a fragment, "_2", "_3", ... for the next.
    std::string Slot;
};
