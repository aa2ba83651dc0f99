// Which event goes where: each event is read by the parser, the rows of a rows event by the
// row decoder, and its statements come from the part whose job they are (the replaying
// session's settings, the row statements, the row applier, LOAD DATA's file, the XA holder).
// Here too: the current table, the statement a table's rows belong to, and when what the
// replaying session looked up may no longer hold.
#include "engine/binlog/BinlogDecoder.h"

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/session/SqlQuoting.h"
#include "engine/sql/SqlScanner.h"
#include "engine/sql/StatementTables.h"
#include "model/TextHelpers.h"

using namespace binlog;

// On failure `time` keeps whatever it held before, so a caller must test the result before using
// it.
int ReadEventTime(const unsigned char* event, uint32_t length, int64_t& time) {
    if (event == nullptr || length < 4)
        return -1;
    time = static_cast<int64_t>(DecodeLE(event + kHeaderTimestamp, 4));
    return 0;
}

// Records the reason and gives the matching result code, so that a caller can report and leave in
// one `return Fail(...)`.
int CBinlogDecoder::Fail(const std::string& reason) {
    ErrorText_ = reason;
    return kBinlogFailed;
}

int CBinlogDecoder::CannotHold(const std::string& reason) {
    ErrorText_ = reason;
    return kBinlogCannotHold;
}

// The code passes through unchanged, so a caller can still tell a damaged event from one that
// cannot be replayed; only the text is copied from the parser.
int CBinlogDecoder::ParserFailed(int rc) {
    ErrorText_ = Parser_.ErrorText();
    return rc;
}

// Converting_ is false while events are only tracked, so ParseEvent answers kBinlogNeedsConnection
// for query, rows, rotate and XID events. That is no failure here: a result that is not negative
// becomes 0. At least 5 bytes are needed because the type byte is at offset 4.
int CBinlogDecoder::TrackEvent(const unsigned char* event, uint32_t length) {
    ErrorText_.clear();
    if (event == nullptr || length < 5)
        return Fail("event shorter than 5 bytes");
    const int rc = ParseEvent(event, length, event[kHeaderType]);
    return rc < 0 ? rc : 0;
}

int CBinlogDecoder::ParseEvent(const unsigned char* event, uint32_t length, int type) {
    ErrorText_.clear();
    const bool converting = Converting_;
    int rc = Parser_.Open(event, length, type, converting);
    if (rc != kBinlogParsed)
        return ParserFailed(rc);
    // A compressed event has become its uncompressed form by now, so each choice below must use
    // the parser's type and not the one passed in.
    type = Parser_.Type();
    switch (type) {
        case kFormatDescriptionEvent:
            // The row applier keeps this event because a server accepts rows in BINLOG statements
            // only after a format description. The case returns before ReadBody, as Open has
            // already read what is needed.
            Applier_.KeepFormatDescription(Parser_);
            EndRowsStatement();
            return kBinlogParsed;
        case kStartEventV3:
            return kBinlogParsed;
        case kGtidEvent:
        case kMySqlGtidEvent:
        case kAnonymousGtidEvent:
        case kAnnotateRowsEvent:
        case kQueryEvent:
        case kExecuteLoadQueryEvent:
        case kXidEvent:
            // A transaction, a statement or a statement's rows begin, or a transaction ends:
            // the rows statement before it is closed.
            EndRowsStatement();
            break;
        default:
            break;
    }
    const bool rows = IsRowsEventType(type);
    // While only tracking, these events stop before their body is read. A rows event still has its
    // flags looked at, since its end-of-statement flag decides when the table maps are dropped.
    if (!converting && (rows || type == kQueryEvent || type == kExecuteLoadQueryEvent ||
                        type == kRotateEvent || type == kXidEvent)) {
        if (rows)
            PeekRowsStatementEnd();
        return kBinlogNeedsConnection;
    }
    rc = Parser_.ReadBody();
    // The file id, where the file's name stands in the statement, and what duplicates do.
    if (type == kExecuteLoadQueryEvent && Parser_.LoadQueryFields() != nullptr)
        Load_.ReadQueryFields(Parser_.LoadQueryFields());
    if (rc != kBinlogParsed)
        return ParserFailed(rc);
    switch (type) {
        case kBeginLoadQueryEvent:
        case kAppendBlockEvent:
            return ParseLoadBlock(type);
        case kDeleteFileEvent:
            return ParseDeleteFile();
        case kQueryEvent:
        case kExecuteLoadQueryEvent:
            // A query event that names no database leaves the earlier one in place.
            if (!Parser_.NamedDatabase().empty())
                Current_.Database = Parser_.NamedDatabase();
            return kBinlogParsed;
        case kTableMapEvent:
            TakeTableMap();
            return kBinlogParsed;
        default:
            return rows ? ParseRows(type) : kBinlogParsed;
    }
}

// Works in a fixed order: parse, send out rows still waiting, convert by type, close a finished
// rows statement, drop stale lookups, then hold or release XA statements. Each step may change
// `statements`, so `lengths` is filled only at the end.
int CBinlogDecoder::EventToSql(std::vector<std::string>& statements, std::vector<uint32_t>& lengths,
                               MYSQL* connection, const unsigned char* event, uint32_t length) {
    statements.clear();
    lengths.clear();
    ErrorText_.clear();
    OwnDelimiter_.clear();
    if (connection == nullptr)
        return Fail("no connection");
    if (event == nullptr || length < 5)
        return Fail("event shorter than 5 bytes");
    // Opens the gate in ParseEvent for events that need a conversion. From here on the method has
    // a single exit, which sets the flag back; a new early return would leave the decoder
    // converting for good.
    Converting_ = true;
    int rc = ParseEvent(event, length, event[kHeaderType]);
    const int type = Parser_.Type();
    if (rc == kBinlogNeedsConnection)
        rc = Fail("event needs a connection");
    const bool rowsEvent = IsRowsEventType(type);
    // Rows waiting to go out as one statement go before anything else.
    if (rc == kBinlogParsed && !rowsEvent) {
        // A rows event skips this flush because its rows may join those already waiting. After a
        // failed parse nothing is flushed either.
        Bulk_.Flush(statements);
        Applier_.Flush(statements);
    }
    // Cases that set no result return the one from ParseEvent, and the XA steps below compare it
    // with kBinlogConverted. The code therefore relies on kBinlogParsed and kBinlogConverted being
    // the same number.
    if (rc == kBinlogParsed) {
        switch (type) {
            case kQueryEvent:
                if (!Xa_.Holding() && EndsPreparedXa()) {
                    rc = XaEndToSql(statements);
                    break;
                }
                // The hold must begin before QueryToSql runs: the held statements have to set
                // their own session settings, so the settings written for XA START must already
                // belong to them.
                if (!Xa_.Holding() && StartsXa())
                    BeginXaHold();
                rc = QueryToSql(statements, Parser_.Query());
                // Noted for later rows statements: NoteRowsOfStatement asks whether an open
                // temporary table has the name of a mapped table.
                Temporary_.Note(Parser_.Query(), Parser_.NamedDatabase(), Parser_.QueryThreadId(),
                                Parser_.QueryReading());
                break;
            case kExecuteLoadQueryEvent:
                rc = LoadQueryToSql(statements);
                break;
            case kBeginLoadQueryEvent:
            case kAppendBlockEvent:
            case kDeleteFileEvent:
                Load_.BlockToSql(type, Parser_.Event(), statements);
                break;
            case kXaPrepareEvent:
                if (!Xa_.Holding()) {
                    rc = Fail("XA prepare event outside an XA transaction");
                    break;
                }
                statements.push_back(Parser_.PreparedOnePhase()
                                         ? "XA COMMIT " + Parser_.PreparedXaId() + " ONE PHASE"
                                         : "XA PREPARE " + Parser_.PreparedXaId());
                break;
            case kXidEvent:
                statements.push_back("COMMIT");
                break;
            case kTableMapEvent:
                // ParseEvent has just made this map's table the current one, so the question is
                // about the new table. For a table left out no USE is written, and the session's
                // default database stays as it was.
                if (!Current_.Database.empty() && KeepsCurrentTable()) {
                    Session_.AppendRowCharset(statements);
                    statements.push_back("USE " + QuoteIdentifier(Current_.Database));
                }
                break;
            case kIntvarEvent:
                // An insert id of 7 gives "SET @@insert_id = 7". Any type other than kLastInsertId
                // is written as insert_id, and an empty value writes nothing.
                if (!Parser_.IntVarValue().empty()) {
                    statements.push_back(std::string("SET @@") +
                                         (Parser_.IntVarType() == kLastInsertId
                                              ? "last_insert_id = "
                                              : "insert_id = ") +
                                         Parser_.IntVarValue());
                }
                break;
            case kRandEvent:
                if (!Parser_.RandSeed1().empty())
                    statements.push_back("SET @@rand_seed1 =" + Parser_.RandSeed1());
                if (!Parser_.RandSeed2().empty())
                    statements.push_back("SET @@rand_seed2 =" + Parser_.RandSeed2());
                break;
            case kUserVarEvent:
                if (!Parser_.UserVarName().empty()) {
                    // The character set for the name has to be set before the statement that
                    // contains the name.
                    Session_.AppendNameCharset(statements, Parser_.UserVarName());
                    statements.push_back("SET @" + QuoteIdentifier(Parser_.UserVarName()) +
                                         ":=" + Parser_.UserVarValue());
                }
                break;
            case kGtidEvent:
                // MariaDB writes no BEGIN: its GTID event opens the transaction, or names the
                // XA transaction that begins here.
                if (Parser_.GtidPreparesXa()) {
                    if (Xa_.Holding()) {
                        rc = Fail("an XA transaction begins inside another");
                        break;
                    }
                    BeginXaHold();
                    statements.push_back("XA START " + Parser_.GtidXa());
                } else if (Parser_.GtidStartsTransaction()) {
                    statements.push_back(std::string(kReplayStartTransaction));
                }
                break;
            case kWriteRowsEventV1:
            case kUpdateRowsEventV1:
            case kDeleteRowsEventV1:
            case kWriteRowsEventV2:
            case kUpdateRowsEventV2:
            case kDeleteRowsEventV2:
                if (!KeepsCurrentTable())
                    TellLeftOutChange();
                // The mark belongs to the whole rows statement, so it is looked at before the
                // current table's own answer. With neither branch taken, the event succeeds and
                // adds no statement.
                if (RowsStatement_.ToApplier)
                    rc = RowsToApplier(statements);
                else if (KeepsCurrentTable())
                    rc = RowStatements(statements);
                break;
            case kStartEventV3:
                rc = kBinlogNothingToReplay;
                break;
            default:
                break;
        }
    }
    // Rows of several events may have gathered up to this point; they go out with the statement's
    // last event. After a failure they are not written, but the statement is closed all the same,
    // so that its marks do not reach the next one.
    if (RowsStatement_.Ends) {
        if (rc >= 0) {
            Bulk_.Flush(statements);
            Applier_.Flush(statements);
        }
        EndRowsStatement();
    }
    // What a replayed statement may change: the tables (DDL) and the user variables that
    // hold the lookups. Transaction brackets change neither. A failed event may have left
    // its lookups out of the output.
    if (rc < 0 || type == kUserVarEvent || type == kExecuteLoadQueryEvent ||
        (type == kQueryEvent && Parser_.Query() != "BEGIN" && Parser_.Query() != "COMMIT")) {
        InvalidateLookups();
    }
    // The statements of an XA transaction wait for its end.
    if (rc == kBinlogConverted && Xa_.Holding())
        rc = HoldXaStatements(statements);
    // A release starts when a prepared transaction's end was converted above, or when
    // HoldXaStatements has just met XA COMMIT ... ONE PHASE, so this test must follow the hold.
    // The list is replaced by the first part; ContinueEvent gives the others.
    if (rc == kBinlogConverted && Xa_.Releasing())
        rc = StartRelease(statements);
    Converting_ = false;
    lengths.clear();
    for (const std::string& s : statements)
        lengths.push_back(static_cast<uint32_t>(s.size()));
    return rc;
}

// `query` is passed apart from the parser because LoadQueryToSql hands in a rewritten text, while
// the event's other properties still come from the parser. AppendQuery also receives the delimiter
// positions and the error text to fill.
int CBinlogDecoder::QueryToSql(std::vector<std::string>& statements, const std::string& query) {
    return Session_.AppendQuery(statements, Parser_, query, OwnDelimiter_, ErrorText_)
               ? kBinlogConverted
               : kBinlogFailed;
}

// Works on a copy, since MakeLocal changes the text. The statement that frees the file's bytes
// comes last because the LOAD DATA before it still reads them.
int CBinlogDecoder::LoadQueryToSql(std::vector<std::string>& statements) {
    std::string query = Parser_.Query();
    if (!Load_.MakeLocal(query))
        return Fail("LOAD DATA statement whose file name lies outside its text");
    const int rc = QueryToSql(statements, query);
    if (rc != kBinlogConverted)
        return rc;
    statements.push_back(Load_.FreeStatement());
    return kBinlogConverted;
}

// Writes map to 0 and are not reported; a delete event of either version reports kChangeDelete.
void CBinlogDecoder::TellLeftOutChange() {
    if (!LeftOutChange_)
        return;
    const uint8_t type = Parser_.Type();
    const uint8_t changes = type == kUpdateRowsEventV1 || type == kUpdateRowsEventV2 ? kChangeUpdate
                            : type == kDeleteRowsEventV1 || type == kDeleteRowsEventV2
                                ? kChangeDelete
                                : 0;
    if (changes != 0)
        LeftOutChange_(Current_.Database, Current_.Table, changes);
}

bool CBinlogDecoder::KeepsCurrentTable() {
    if (!KeepsTable_)
        return true;
    // One map search serves both finding and adding: the `true` is a placeholder, replaced at once
    // by the real answer when the table is new.
    auto [known, added] = KeptTables_.try_emplace({Current_.Database, Current_.Table}, true);
    if (added)
        known->second = KeepsTable_(Current_.Database, Current_.Table);
    return known->second;
}

// Both must go together: the looked-up variables and the row variables of bulk statements describe
// the same replaying session.
void CBinlogDecoder::InvalidateLookups() {
    Lookups_.Forget();
    Bulk_.ForgetRowVariables();
}

// Block events need no conversion to be read, so tracked events before the range reach Load_ as
// well. When converting, BlockToSql makes the statements from what was read here.
int CBinlogDecoder::ParseLoadBlock(int type) {
    if (Load_.ReadBlock(Parser_.Event(), Parser_.Cursor(), Parser_.Length(),
                        Parser_.PostHeaderLength(type, kLoadFileIdLength)) != 0)
        return Fail("LOAD DATA block event too short");
    return kBinlogParsed;
}

int CBinlogDecoder::ParseDeleteFile() {
    if (Load_.ReadDeleteFile(Parser_.Event(), Parser_.Cursor(), Parser_.Length()) != 0)
        return Fail("LOAD DATA delete-file event too short");
    return kBinlogParsed;
}

// An empty name in the map keeps the earlier one, whereas the column lists are always replaced.
// The lookup slot is not set here; ParseRows does that once rows arrive.
void CBinlogDecoder::TakeTableMap() {
    const CBinlogTableMap& map = Parser_.LastTableMap();
    if (!map.Database.empty())
        Current_.Database = map.Database;
    if (!map.Table.empty())
        Current_.Table = map.Table;
    Current_.ColumnTypes = map.ColumnTypes;
    Current_.ColumnNames = map.ColumnNames;
    Current_.PrimaryKey = map.PrimaryKey;
    Rows_.StartTable(map.Columns);
}

// If the flags cannot be read, the statement's state stays as it was.
void CBinlogDecoder::PeekRowsStatementEnd() {
    uint16_t flags = 0;
    if (!Parser_.PeekRowsFlags(flags))
        return;
    NoteRowsOfStatement(flags);
    if ((flags & kRowsFlagStatementEnd) != 0) {
        Parser_.ForgetTableMaps();
        EndRowsStatement();
    }
}

void CBinlogDecoder::NoteRowsOfStatement(uint16_t flags) {
    CRowsStatement& s = RowsStatement_;
    // Must be read before Open is set. For three rows events of which the last carries the end
    // flag, Starts is true, false, false and Ends is false, false, true.
    s.Starts = !s.Open;
    s.Open = true;
    s.Ends = (flags & kRowsFlagStatementEnd) != 0;
    // Only a conversion asks: the rows of tables with triggers are converted alone.
    if (!s.Starts || !Converting_)
        return;
    // The server writes the maps of every table the statement changes, its triggers' tables
    // among them, before the statement's first rows.
    for (const auto& [id, map] : Parser_.TableMaps()) {
        // One such table sends the whole statement to the applier, so the search stops at the
        // first. Any() comes first to spare the name comparison when no temporary table is open.
        if (TableHasTriggers(map) ||
            (Temporary_.Any() && Temporary_.Shadows(map.Database, map.Table))) {
            s.ToApplier = true;
            break;
        }
    }
}

bool CBinlogDecoder::TableHasTriggers(const CBinlogTableMap& map) {
    // A mark in the map is believed from any server, but a missing mark is final only for MariaDB.
    if (map.HasTriggers || Parser_.ServerVersionText().find("MariaDB") != std::string::npos)
        return map.HasTriggers;
    // Without a source to ask (a fragment converted from log files), the map's word stands.
    return Source_.HasTriggers(map.Database, map.Table);
}

// Resets ToApplier too, so the next statement's first rows event decides again from its own table
// maps.
void CBinlogDecoder::EndRowsStatement() {
    RowsStatement_ = CRowsStatement{};
    Versioned_.EndStatement();
}

int CBinlogDecoder::ParseRows(int type) {
    const bool update = type == kUpdateRowsEventV1 || type == kUpdateRowsEventV2;
    const uint64_t tableId = Parser_.RowsTableId();
    const uint16_t flags = Parser_.RowsFlags();
    // Noted before the exits below, so that even an event without rows can end its statement and
    // let the waiting rows go out.
    NoteRowsOfStatement(flags);
    if (Parser_.Cursor() == Parser_.Length()) {
        Rows_.Clear();
        return kBinlogParsed;
    }
    const auto found = Parser_.TableMaps().find(tableId);
    if (found == Parser_.TableMaps().end()) {
        // Clearing keeps the previous event's row images from being taken for this one's.
        Rows_.Clear();
        return Fail("rows event for table id " + std::to_string(tableId) +
                    " without its table map");
    }
    const CBinlogTableMap& map = found->second;
    // Rows refer to their table by id only, so the applier needs the map event that gives the id
    // its meaning.
    if (RowsStatement_.ToApplier)
        Applier_.KeepTableMap(map.Event);
    // Taken again from the map found by id: a statement may map several tables before its rows,
    // and the last map read need not be this event's.
    Current_.Database = map.Database;
    Current_.Table = map.Table;
    Current_.ColumnTypes = map.ColumnTypes;
    Current_.ColumnNames = map.ColumnNames;
    Current_.PrimaryKey = map.PrimaryKey;
    Current_.Slot = Lookups_.SlotOf(Current_.Database, Current_.Table);
    const int rc = Rows_.Read(Parser_.Event(), Parser_.Cursor(), Parser_.Length(), map.Columns,
                              update, Current_.Slot, Current_.Database, Current_.Table);
    // `map` refers into the parser's maps, so they may be dropped only after Read has used its
    // columns. Dropping them before the result is tested makes a failed last event end them too.
    if ((flags & kRowsFlagStatementEnd) != 0)
        Parser_.ForgetTableMaps();
    if (rc != 0) {
        ErrorText_ = Rows_.ErrorText();
        return kBinlogFailed;
    }
    return kBinlogParsed;
}
