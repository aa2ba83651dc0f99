// INSERTs without a column list.
//
// A write event's rows name their columns by position. Where the row image holds every column
// of a table whose columns are all plain (none generated, none invisible), the positions are
// the table's own order, and an INSERT without a column list and without a DEFAULT choice per
// value stores the same row: the statement then holds little besides the values.
//
// Whether the table is such a table is asked of the source when the fragment is written (once
// per table until InvalidateLookups); the replaying server's table must still be one when the
// statement runs (a later ALTER TABLE on the source may have made it one since): @PLAINn is
// empty then and NULL otherwise, which makes the assembly NULL, so that the statement fails to
// prepare rather than store values in the wrong columns.
#include "engine/binlog/BinlogColumnsQuery.h"
#include "engine/binlog/BinlogDecoder.h"
#include "engine/session/FragmentStatements.h"

using namespace binlog;

bool CBinlogDecoder::PlainInsertFits() {
    if (Versioned_.Current().Versioned || Rows_.Present().size() != Rows_.ColumnCount())
        return false;
    return Source_.ColumnsArePlain(Current_.Database, Current_.Table, Rows_.ColumnCount());
}

void CBinlogDecoder::AppendPlainInsertLookup(std::vector<std::string>& statements) {
    CLookedUp& looked = Looked_[Current_.Slot];
    if (looked.Plain)
        return;
    looked.Plain = true;
    statements.push_back("SET " + std::string(kFragmentPlainInsert) + Current_.Slot +
                         " = (SELECT IF(COUNT(*) = " + std::to_string(Rows_.ColumnCount()) +
                         " AND " + GeneratedOrInvisibleCount() + " = 0, '', NULL)" +
                         TableColumnsWhere(Current_.Database, Current_.Table) + ")");
}
