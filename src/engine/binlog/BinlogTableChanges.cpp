/*
 * Keeps a record of where in the log the definitions of tables changed, so that what the source
 * said of a table at one place can be judged for a row event at an earlier one.
 * CBinlogChangeScanner::Feed takes the log's events, hands each query's text to NoteStatement, and
 * gathers the tables whose rows were logged. NoteStatement files a change under one table, one
 * database or all tables, whichever is the narrowest it can tell. Between then looks through these
 * three records for changes after the event, up to the place of the answer. Its binary searches
 * need the lists in ascending order of place.
 */
#include "engine/binlog/BinlogTableChanges.h"

#include <algorithm>

#include "engine/binlog/BinlogBackup.h"
#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "model/SelectionRecords.h"
#include "platform/AsciiCase.h"

using namespace binlog;

namespace {

// Keeps the list ascending, as AnyBetween needs: 15 noted after {10, 20} gives {10, 15, 20}.
// Places mostly come in order, so the usual case is a plain push_back.
void Append(std::vector<CBinlogPlace>& places, CBinlogPlace place) {
    // In the log's order; a place noted twice (two tables of one statement) counts once.
    if (places.empty() || places.back() < place)
        places.push_back(place);
    else if (places.back() != place)
        places.insert(std::upper_bound(places.begin(), places.end(), place), place);
}

}  // namespace

// The zero byte keeps the two names apart: without it "ab" and "c" would give the same key as "a"
// and "bc". Names that differ only in ASCII case share a key, so a change of one counts for the
// other too.
std::string NoCaseNameKey(const std::string& database, const std::string& name) {
    std::string key = AsciiToLower(database);
    key.push_back('\0');
    key += AsciiToLower(name);
    return key;
}

// Packs the file's number into the high 32 bits and the position into the low 32, so that plain
// integer comparison follows the log across files: file 3 at position 500 gives 3 * 2^32 + 500,
// above any position in file 2. A name that does not split, or a number or position over 32 bits,
// gives 0, which Between answers with kChanged.
CBinlogPlace BinlogPlace(const std::string& file, uint64_t position) {
    std::string base;
    uint64_t number = 0;
    if (!SplitBinlogFileName(file, base, number) || number > UINT32_MAX || position > UINT32_MAX)
        return 0;
    return (number << 32) | position;
}

void CBinlogTableChanges::NoteTable(const std::string& database, const std::string& table,
                                    CBinlogPlace place, RowShapeChange shape,
                                    const std::vector<std::string>& touched) {
    std::vector<CTableChange>& changes = tables_[NoCaseNameKey(database, table)];
    const auto at = std::lower_bound(
        changes.begin(), changes.end(), place,
        [](const CTableChange& change, CBinlogPlace p) { return change.Place < p; });
    // A place noted twice (two names of one statement) is one change, of the larger kind.
    if (at != changes.end() && at->Place == place) {
        at->Shape = std::max(at->Shape, shape);
        // Names are appended as they come, so one may be listed twice.
        at->Touched.insert(at->Touched.end(), touched.begin(), touched.end());
        return;
    }
    changes.insert(at, CTableChange{place, shape, touched});
}

void CBinlogTableChanges::NoteDatabase(const std::string& database, CBinlogPlace place) {
    Append(databases_[AsciiToLower(database)], place);
}

void CBinlogTableChanges::NoteAll(CBinlogPlace place) {
    Append(all_, place);
}

void CBinlogTableChanges::NoteStatement(CSqlScriptParser& classifier, const std::string& query,
                                        const std::string& database, CBinlogPlace place,
                                        const CSqlReading& reading) {
    // Only statements that create, alter, rename or drop change what the source says of a
    // table; the others need no closer look.
    const std::string word = RunningKeyword(query, reading);
    if (word != "create" && word != "alter" && word != "drop" && word != "rename")
        return;
    std::vector<std::string> touched;
    const RowShapeChange shape = ReadRowShapeChange(query, &touched, reading);
    if (shape == RowShapeChange::kNone)
        return;
    int32_t kind = kStatementOther;
    std::string object, named;
    // Fills `object` and `named` (for a table, its name and its database) and the classifier's
    // NamedTables, which the cases below read before the next statement is classified.
    if (classifier.ClassifyLoggedStatement(kind, object, query, named, database, reading) !=
        kClassifyDone) {
        NoteAll(place);  // its tables cannot be told
        return;
    }
    switch (kind) {
        case kStatementDatabase:
            // CREATE OR REPLACE DATABASE drops one; ALTER DATABASE changes no table.
            if (word != "alter")
                NoteDatabase(named, place);
            return;
        case kObjectTable:
            NoteTable(named, object, place, shape, touched);
            // A statement may name several tables, and a rename counts for both names: after
            // RENAME TABLE a TO b, neither what was known of a nor of b holds. A table met again
            // here falls on the same place, and NoteTable merges it.
            for (const CNamedTable& t : classifier.NamedTables) {
                NoteTable(t.Database, t.Table, place);
                if (!t.NewTable.empty())
                    NoteTable(t.NewDatabase, t.NewTable, place);
            }
            return;
        case kObjectView:
        case kObjectTrigger:
        case kObjectProcedure:
        case kObjectFunction:
        case kObjectEvent:
            return;
        default:
            // Accounts, roles and servers name no table; anything else we cannot place might.
            if (!object.empty() || !named.empty())
                NoteAll(place);
            return;
    }
}

// Whether a place lies after `after` and not past `upTo`: with {10, 20, 30}, the range from 10 to
// 20 finds 20, while 20 to 25 finds nothing.
bool CBinlogTableChanges::AnyBetween(const std::vector<CBinlogPlace>& places, CBinlogPlace after,
                                     CBinlogPlace upTo) {
    const auto next = std::upper_bound(places.begin(), places.end(), after);
    return next != places.end() && *next <= upTo;
}

// Tells how far a description of the table read at `answered` fits rows logged at `event`. A
// change at `event` itself is not counted, one at `answered` is. Names are appended to `touched`,
// which is not cleared first and may have grown even when the result is kChanged.
CBinlogTableChanges::Answer CBinlogTableChanges::Between(const std::string& database,
                                                         const std::string& table,
                                                         CBinlogPlace event, CBinlogPlace answered,
                                                         std::vector<std::string>* touched) const {
    // Without a place, past readTo_, or with an answer older than the event, the notes prove
    // nothing, so the cautious answer is given.
    if (answered == 0 || answered > readTo_ || event > answered)
        return Answer::kChanged;
    if (AnyBetween(all_, event, answered))
        return Answer::kChanged;
    if (const auto db = databases_.find(AsciiToLower(database));
        db != databases_.end() && AnyBetween(db->second, event, answered))
        return Answer::kChanged;
    const auto t = tables_.find(NoCaseNameKey(database, table));
    if (t == tables_.end())
        return Answer::kDescribes;
    const std::vector<CTableChange>& changes = t->second;
    Answer answer = Answer::kDescribes;
    for (auto at = std::upper_bound(
             changes.begin(), changes.end(), event,
             [](CBinlogPlace p, const CTableChange&change) { return p < change.Place; });
         at != changes.end() && at->Place <= answered; ++at) {
        switch (at->Shape) {
            case RowShapeChange::kNone:
                break;
            case RowShapeChange::kTrailingColumns:
                answer = std::max(answer, Answer::kTrailingColumns);
                break;
            case RowShapeChange::kColumns:
                // Needs no std::max: the one graver answer, kChanged, returns at once, and the max
                // above keeps a later trailing change from lowering this one.
                answer = Answer::kColumns;
                if (touched != nullptr)
                    touched->insert(touched->end(), at->Touched.begin(), at->Touched.end());
                break;
            case RowShapeChange::kAny:
                return Answer::kChanged;
        }
    }
    return answer;
}

// Asks keeps_ once for each pair of names and remembers the result, as rows events name the same
// tables over and over. Without a keeps_, every table is kept.
bool CBinlogChangeScanner::Keeps(const std::string& database, const std::string& table) {
    if (!keeps_)
        return true;
    auto [known, added] = kept_.try_emplace({database, table}, true);
    if (added)
        known->second = keeps_(database, table);
    return known->second;
}

bool CBinlogChangeScanner::Checksummed() const {
    return parser_.ChecksumAlgorithm() == kChecksumCrc32;
}

int CBinlogChangeScanner::Feed(const unsigned char* event, uint32_t length, CBinlogPlace place) {
    if (event == nullptr || length <= kHeaderType)
        return kBinlogParsed;
    const int type = event[kHeaderType];
    // Only what tells the format, the changes and the tables of rows is read: query events
    // (expanded when compressed), table maps, and the post-header of rows events.
    const bool query = type == kQueryEvent || type == kQueryCompressedEvent;
    int rc = parser_.Open(event, length, type, query);
    if (rc != kBinlogParsed)
        return rc;
    // The type is asked again after opening, since a compressed query is handled below as
    // kQueryEvent.
    const int read = parser_.Type();
    const bool rows = IsRowsEventType(read);
    if (read != kQueryEvent && read != kTableMapEvent && !rows)
        return kBinlogParsed;
    if (rows && !notingRows_)
        return kBinlogParsed;
    rc = parser_.ReadBody();
    if (rc == kBinlogCannotHold)
        return kBinlogParsed;  // the conversion tells it
    if (rc != kBinlogParsed)
        return rc;
    if (read == kQueryEvent) {
        const CSqlReading reading = parser_.QueryReading();
        changes_.NoteStatement(classifier_, parser_.Query(), parser_.QueryDatabase(), place,
                               reading);
        if (code_ != nullptr)
            code_->NoteStatement(parser_.Query(), parser_.QueryDatabase(), place, reading);
        if (textSeen_)
            textSeen_(parser_.Query(), parser_.QueryDatabase());
        return kBinlogParsed;
    }
    if (!rows)
        return kBinlogParsed;
    // A rows event carries just a table id; the names come from the table map read before it. With
    // no map for the id, nothing is noted and the scan goes on.
    const auto map = parser_.TableMaps().find(parser_.RowsTableId());
    if (map != parser_.TableMaps().end() && Keeps(map->second.Database, map->second.Table)) {
        const CBinlogTableName name(map->second.Database, map->second.Table);
        rowTables_.insert(name);
        // Tables with rows events other than inserts are noted here as well: a table that is only
        // inserted into stays in rowTables_ alone.
        if (read != kWriteRowsEventV1 && read != kWriteRowsEventV2)
            changedRowTables_.insert(name);
    }
    // Ids hold until the statement's last rows event. The maps are dropped after the lookup above,
    // because `map` points into them.
    if ((parser_.RowsFlags() & kRowsFlagStatementEnd) != 0)
        parser_.ForgetTableMaps();
    return kBinlogParsed;
}
