#pragma once
// Reads the events of one binary-log stream, one at a time and in order, and keeps what later
// events and the SQL conversion need: the file's format (header length, checksum algorithm,
// post-header lengths), the session settings carried by query events, the table maps, the
// decoded row images and the values of the variable events. EventToSql turns one event into
// the SQL statements that replay it.
// Thread safety: one thread at a time. The decoder owns all its texts and lists; nothing in it
// points into an event buffer after a call returns.
#include <mysql.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogHeldStatements.h"
#include "engine/binlog/BinlogLoadData.h"
#include "engine/binlog/BinlogQuerySettings.h"
#include "engine/binlog/BinlogReplayState.h"
#include "engine/binlog/BinlogSource.h"
#include "engine/binlog/BinlogSourceMemo.h"
#include "engine/binlog/BinlogXaHolder.h"
#include "engine/session/CollationTable.h"
#include "model/SelectionRecords.h"

// Results of ParseEvent and TrackEvent.
constexpr int kBinlogParsed = 0;
constexpr int kBinlogNeedsConnection = 1;  // not read: only a converting call reads it
constexpr int kBinlogFailed = -1;
// The event is whole and well formed, but its change cannot be written as SQL that replays it
// exactly (an old server's LOAD DATA, a change of a kind we do not read, history removed from
// a system-versioned table, the end of an XA transaction prepared before the events read):
// a fragment without it would not give the source back, and reading the same events again
// would end the same way. ErrorText names the event's change and says why.
constexpr int kBinlogCannotHold = -2;
// Results of EventToSql.
constexpr int kBinlogConverted = 0;
constexpr int kBinlogNothingToReplay = 1;

// One column of a table map, its metadata already resolved.
struct CBinlogColumn {
    int32_t Type = 0;  // the table map's type; STRING columns become STRING, ENUM or SET
    // FLOAT/DOUBLE: size; VARCHAR/STRING: maximum length in bytes; BIT: bits beyond the whole
    // bytes; NEWDECIMAL: precision; BLOB/GEOMETRY/JSON: size of the length prefix; ENUM/SET:
    // size of the stored number; TIMESTAMP2/DATETIME2/TIME2: fractional digits; VAR_STRING:
    // first metadata byte.
    uint32_t Meta = 0;
    // BIT: whole bytes; NEWDECIMAL: scale; VAR_STRING: size of the length prefix.
    uint32_t Meta2 = 0;
};

// One table map, kept by table id until the statement that uses it ends.
struct CBinlogTableMap {
    std::string Database;
    std::string Table;
    // MariaDB: the table has triggers on the server that wrote the log, so the rows its
    // triggers wrote are in the log too.
    bool HasTriggers = false;
    // The table map event as the server's row applier takes it: header and body, no checksum.
    std::string Event;
    std::vector<int32_t> ColumnTypes;  // the type bytes as logged
    std::vector<CBinlogColumn> Columns;
};

class CBinlogDecoder {
  public:
    CBinlogDecoder() = default;
    CBinlogDecoder(const CBinlogDecoder&) = delete;
    CBinlogDecoder& operator=(const CBinlogDecoder&) = delete;

    // Parses one whole event (header, body and, where the file has them, the 4 checksum bytes)
    // of `length` bytes; `type` is the type byte at offset 4. The bytes need live only for the
    // call. kBinlogParsed; kBinlogNeedsConnection for query, rotate, XID and rows events while
    // EscapeConnection is null (nothing read, nothing changed); kBinlogFailed for a damaged or
    // truncated event, kBinlogCannotHold for one we cannot replay, with the reason in ErrorText.
    // A failure may leave the state that was already changed. A compressed event (MariaDB's
    // log_bin_compress) is read as its uncompressed form: EventType then names that form.
    int ParseEvent(const unsigned char* event, uint32_t length, int type);

    // For events before the range being converted: stores the type byte in EventType and
    // parses the event. kBinlogFailed when the event is shorter than 5 bytes, ParseEvent's
    // failure (kBinlogFailed or kBinlogCannotHold), else 0. Never produces SQL.
    int TrackEvent(const unsigned char* event, uint32_t length);

    // Converts one event into the statements that replay it, in execution order and without
    // terminator (`lengths` gets each statement's length). Both lists are emptied first.
    // `connection` is the source connection; no statement is run on it (it may be carrying
    // the event stream). kBinlogConverted (the list may be empty); kBinlogNothingToReplay for
    // a start event v3; kBinlogFailed for a null connection, an event shorter than 5 bytes, an
    // event ParseEvent rejects or an inconsistent row image, kBinlogCannotHold for a change
    // we cannot replay, with the reason in ErrorText and the lists as far as they were filled.
    // The statements of a prepared XA transaction are held back until its XA COMMIT, whose
    // conversion gives them all (XA START to XA PREPARE, then the XA COMMIT), so that what
    // other sessions committed in between never runs inside it.
    int EventToSql(std::vector<std::string>& statements, std::vector<uint32_t>& lengths,
                   MYSQL* connection, const unsigned char* event, uint32_t length);
    // After EventToSql: the positions in its list, in increasing order, of the logged
    // statements whose text holds a ";" (a compound statement such as CREATE PROCEDURE ...
    // BEGIN ... END), which a script must give a delimiter of its own
    // (CEngineOutput::EmitDefinition).
    std::vector<size_t> OwnDelimiterStatements;

    // After the last event of a stream: kBinlogConverted, or kBinlogFailed when the stream
    // ends inside an XA transaction's events. XA transactions prepared but not ended stay
    // held (HeldXaIds).
    int FinishStream();
    // Whether the events converted so far hold a prepared XA transaction that has not ended.
    bool HoldsPreparedXa() const { return Xa_.HoldsPreparedXa(); }

    // Reads a length-encoded integer at Cursor of the current event and moves past it. 251
    // (the NULL marker) gives 0. 0 = read; -1 = it runs past the event or starts with 255.
    int ReadPackedLength(uint64_t& value);

    // Row-image reading (used by ParseEvent on rows and table-map events). Each reads at
    // Cursor, never past the current event, and returns 0 or -1 with ErrorText set.
    // Reads the metadata bytes of one column of `type`, not past `limit`, into `column`;
    // -1 for a type we cannot read.
    int ReadColumnMetadata(int type, uint32_t limit, CBinlogColumn& column);
    // Reads `byteCount` bytes of a bitmap of `bitCount` bits (least significant bit first) and
    // appends, in increasing order, every position whose bit equals `wanted`. The number
    // appended, or -1 when the bytes run past the event.
    int ReadBitmap(uint32_t bitCount, uint32_t byteCount, int wanted,
                   std::vector<uint32_t>& positions);
    // Reads one row image: its null bitmap over the `present` columns, then the value of each
    // present non-null column into slot (column + row * ColumnCount) of `values` (the caller
    // has filled the row's slots with "NULL").
    int ReadRowImage(const std::vector<uint32_t>& present, std::vector<std::string>& values,
                     uint32_t row);
    // Reads the value of `column` (of the current table) and writes it as an SQL literal that
    // can stand inside a double-quoted string.
    int FormatValue(uint32_t column, std::string& literal);
    // Reads a value with a little-endian length prefix of `prefixSize` bytes (1 to 4); the
    // literal is binlog::AppendBytesLiteral's form of its bytes, or their hexadecimal form
    // where `hexOnly` (a GEOMETRY value).
    int FormatLengthPrefixed(uint32_t prefixSize, std::string& literal, bool hexOnly = false);

    // Appends the lookups the rows of the current rows event need and the replaying session
    // does not hold yet: signedness (UnsignedLookups), zero padding (BinaryLookups), the names of
    // `named`, whether the columns `assigned` are generated (@Gn: they take DEFAULT), and
    // with `bytewise` how the table compares strings (@BYTEWISE: "BINARY " for a table
    // without a primary key or a unique key of NOT NULL columns, else empty). Columns are
    // 0-based.
    void AppendColumnLookups(std::vector<std::string>& statements,
                             const std::vector<uint32_t>& named,
                             const std::vector<uint32_t>& assigned = {}, bool bytewise = false);
    // Forgets what earlier lookups set: the next rows event looks everything up again.
    void InvalidateLookups();
    // Whether the current write event's rows may go as INSERTs without a column list, asked of
    // the source once per table until InvalidateLookups; and the lookup that makes such
    // an INSERT fail where the replaying server's table takes no such INSERT
    // (BinlogPlainInsert.cpp).
    bool PlainInsertFits();
    // Leaves out of `assigned` (an update event's after-image columns) those that no row of
    // the event changes and the server cannot change by itself (BinlogToSql.cpp).
    void KeepChangedColumns(size_t rows, std::vector<uint32_t>& assigned) const;
    void AppendPlainInsertLookup(std::vector<std::string>& statements);

    // Read position inside the current event.
    uint32_t Cursor = 0;
    // Binary-log version of the last format-description or start event; 0 before one.
    int32_t BinlogVersion = 0;
    // Type byte of the current event.
    int32_t EventType = 0;
    // Header flags of the current event (0 for version-1 headers).
    uint32_t EventFlags = 0;
    // Checksum algorithm of the current file (binlog::ChecksumAlgorithm).
    int32_t ChecksumAlgorithm = 255;
    // Server version text from the last format-description event.
    std::string ServerVersionText;

    // Session settings of query events.
    int32_t Flags2Known = 0;
    uint32_t Flags2 = 0;
    int32_t Flags2Changed = 0;
    int32_t SqlModeChanged = 0;
    int32_t AutoIncrementChanged = 0;
    int32_t CharsetChanged = 0;
    int32_t TimeZoneChanged = 0;
    int32_t LcTimeNamesChanged = 0;
    int32_t CharsetDatabaseChanged = 0;
    std::string ForeignKeyChecks;
    std::string SqlAutoIsNull;
    std::string UniqueChecks;
    std::string Autocommit;

    uint64_t Xid = 0;
    uint32_t ColumnCount = 0;
    int32_t IntVarType = 0;
    std::string IntVarValue;
    std::string RandSeed1;
    std::string RandSeed2;
    std::string UserVarName;
    std::string UserVarValue;
    uint32_t HeaderLength = 19;
    int64_t EventTime = 0;
    // Microseconds of the current query event's timestamp; -1 when it carries none.
    int32_t EventMicroseconds = -1;
    // Default database: of the last query event that named one, or of the current table.
    std::string Database;
    // The current query event's own default database: empty when it has none or must not
    // run under it (the suppress-use flag).
    std::string QueryDatabase;
    std::string Table;
    std::string SqlMode;
    std::string TimeZone;
    std::string LcTimeNames;
    std::string CharsetDatabase;
    std::vector<std::string> CharsetNames;   // client charset, connection and server collation
    std::vector<std::string> AutoIncrement;  // increment, offset
    std::string Query;
    // The id of the source's session that ran the current query event.
    uint32_t QueryThreadId = 0;
    // MariaDB GTID event: flags of the last one, and whether it opens a transaction.
    uint32_t GtidFlags = 0;
    int32_t GtidStartsTransaction = 0;

    // Set only while EventToSql runs.
    MYSQL* EscapeConnection = nullptr;

    // The current table (of the last table map or rows event).
    std::vector<int32_t> ColumnTypes;
    std::vector<CBinlogColumn> Columns;
    // Rows events: columns (0-based) present in the first and second image, row slots.
    std::vector<uint32_t> PresentColumns;
    std::vector<uint32_t> PresentColumnsAfter;
    std::vector<uint32_t> NonNullColumns;  // scratch list of ReadRowImage
    // 1-based numbers, as text, of the current rows event's integer columns that hold a value
    // whose signed and unsigned readings differ (the top bit set): each gets a signedness
    // lookup before the row statements.
    std::vector<std::string> UnsignedLookups;
    // 1-based numbers, as text, of the current rows event's fixed-length string columns
    // (CHAR, BINARY, MariaDB's UUID, INET6, INET4) that hold a value shorter than the column:
    // each gets a lookup of whether it pads with zero bytes (all but CHAR), which the log
    // leaves out.
    std::vector<std::string> BinaryLookups;
    std::vector<std::string> Values;
    std::vector<std::string> ValuesAfter;

    CDumpAdvancedSettings DecoderOptions;
    // Collation ids beyond the built-in table; the caller fills it (CServerCollations::Load)
    // before the event stream starts.
    CServerCollations ServerCollations;
    // The source server, asked of its tables' keys, triggers, history (MariaDB's system
    // versioning) and columns while the events are converted (BinlogSource.h); borrowed, it
    // must outlive the conversion. Null (the default): nothing is asked, no table is taken as
    // system-versioned or with triggers, and rows are changed one statement a row.
    void SetSource(CBinlogSource* source) { Source_.SetSource(source); }

    // Whether the output keeps the changes to a table (database, table). EventToSql makes no
    // statement of a table map or rows event of a table left out, so what the replaying
    // session is told (settings, lookups, the default database) stays as the kept statements
    // left it. Asked once per table. Empty: every table is kept.
    std::function<bool(const std::string& database, const std::string& table)> KeepsTable;

    // Why the last ParseEvent, TrackEvent or EventToSql failed.
    std::string ErrorText;

    // The first table (`db`.`t`) whose rows the converted events hand to the replaying server's
    // row applier (BINLOG statements), which needs a privilege of the replaying account
    // (BINLOG REPLAY on MariaDB 10.5.2 and later, SUPER before and on MySQL 5.7, BINLOG_ADMIN
    // on MySQL 8.0); empty while none did.
    std::string FirstApplierTable;

    // XA transactions held back from one backup to the next (BinlogXa.cpp). A backup that
    // stops where XA transactions are prepared but not ended holds them back; the next one
    // reads the log again from where the first of them begins up to where the previous one
    // stopped, through CatchUpEvent, then calls EndCatchUp and converts on with EventToSql.
    // CatchUpEvent: the events of XA transactions are held as EventToSql holds them, and one
    // that ended in these events is dropped (the previous backup gave it); nothing goes out.
    // kBinlogConverted, or EventToSql's or TrackEvent's failure.
    int CatchUpEvent(MYSQL* connection, const unsigned char* event, uint32_t length);
    void EndCatchUp();
    // The ids (as XA statements write them) of the XA transactions prepared but not ended in
    // the events converted; after an XA prepare event, the id it prepared and whether it was
    // XA COMMIT ... ONE PHASE.
    std::vector<std::string> HeldXaIds() const { return Xa_.PreparedIds(); }
    const std::string& PreparedXaId() const { return PreparedXaId_; }
    bool PreparedOnePhase() const { return PreparedOnePhase_; }
    // After EventToSql or ContinueEvent gave kBinlogConverted: whether the event has more
    // statements than it gave (an XA transaction that ended in it gives its held statements a
    // part at a time, so that a transaction of any size takes little memory). ContinueEvent
    // gives the next part as EventToSql gives its list (OwnDelimiterStatements included);
    // kBinlogConverted or kBinlogFailed.
    bool MoreStatements() const { return Xa_.Releasing(); }
    int ContinueEvent(std::vector<std::string>& statements, std::vector<uint32_t>& lengths);

  private:
    // CatchUpEvent is reading.
    bool CatchingUp_ = false;

    int Fail(const std::string& reason);
    int CannotHold(const std::string& reason);
    // Every value of every row passes through these two.
    bool Need(uint64_t bytes) const { return Cursor <= Length_ && Length_ - Cursor >= bytes; }
    bool ReadLE(uint32_t bytes, uint64_t& value) {
        if (!Need(bytes))
            return false;
        value = binlog::DecodeLE(Event_ + Cursor, bytes);
        Cursor += bytes;
        return true;
    }
    bool ReadBE(uint32_t bytes, uint64_t& value);
    bool ReadBytes(uint64_t bytes, std::string& out);
    uint32_t PostHeaderLength(int type, uint32_t fallback) const;
    uint32_t TableIdLength(int type) const;

    int ParseFormatDescription();
    int ParseStartV3();
    // A query event, or (type 18) the LOAD DATA statement of an execute-load-query event.
    int ParseQuery(int type);
    int ParseStatusVariables(uint32_t end);
    int ParseIntvar();
    int ParseRand();
    int ParseXid();
    int ParseUserVar();
    int ParseTableMap();
    int ParseRows(int type);
    int ParseGtid();
    int PeekRowsStatementEnd(int type);
    int ParseAnnotateRows();
    // Notes the rows event with `flags` in the statement it belongs to (the table maps read
    // so far are the statement's).
    void NoteRowsOfStatement(uint16_t flags);
    void EndRowsStatement();

    int FormatInteger(uint32_t column, uint32_t bytes, const char* separator, std::string& literal);
    // Values and ValuesAfter change size with every rows event; the strings they drop are kept
    // here with their buffers and given back as the lists grow again.
    void ResizeKeepingBuffers(std::vector<std::string>& values, size_t size);
    // Makes slots `first` to `first` + ColumnCount of `values` hold "NULL", growing the list
    // when it is shorter.
    void AddNullRow(std::vector<std::string>& values, size_t first);
    static void MarkLookup(std::vector<uint8_t>& columns, uint32_t column);
    int FormatTemporal(const CBinlogColumn& column, std::string& literal);

    int QueryToSql(std::vector<std::string>& statements);
    // The quote of the texts of an assembly that runs after the statements converted so far.
    char ConcatQuote() const;
    // Appends `variable` (a SET statement's start) and `value` unless `current`, what the
    // fragment last set it to, is `value` already (or `value` is empty); `current` then holds
    // `value`.
    static void SetReplaySession(std::vector<std::string>& statements, std::string_view variable,
                                 const std::string& value, std::string& current);
    // Row statements store the logged values as they are (kRowSqlMode in BinlogToSql.cpp),
    // with foreign-key checks as the rows event says the source had them.
    void SetRowSession(std::vector<std::string>& statements);
    // The logged time zone as a SET gives it ('name'); "" when none was logged, or its name
    // cannot stand between apostrophes.
    std::string LoggedTimeZone() const;
    // The row statements of the current rows event, with the session settings and lookups
    // they need before them.
    int RowStatements(std::vector<std::string>& statements);
    // The current rows event of a statement on tables with triggers, handed to the replaying
    // server's own row applier (BinlogRowApplier.cpp).
    int RowsToApplier(std::vector<std::string>& statements);
    // Whether the table of `map` has triggers on the source: MariaDB marks it in the map;
    // MySQL does not, and its source is asked (once per table until InvalidateLookups).
    bool TableHasTriggers(const CBinlogTableMap& map);
    // The format description of the events read, as the replaying server's row applier takes
    // it (its creation time cleared, so that the replaying session keeps its temporary tables;
    // with its checksum); and the table map of the current rows event's table.
    std::string FormatDescription_;
    std::string RowsTableMap_;
    // The rows events (with their checksums) of the statement on tables with triggers being
    // converted, and the maps of their tables by table id, waiting to go out as one BINLOG
    // statement at the statement's end (or once they are about 1 MB).
    std::string ApplierEvents_;
    std::map<uint64_t, std::string> ApplierMaps_;
    // Sends out what ApplierEvents_ holds and empties it.
    void FlushApplierRows(std::vector<std::string>& statements);
    // Keeps the current format description event as FormatDescription_.
    void KeepFormatDescription();
    // KeepsTable's answer for the current table (Database, Table).
    bool KeepsCurrentTable();
    std::map<std::pair<std::string, std::string>, bool> KeptTables_;
    // Versioning_ for the current table (Database, Table), asked of the source once per
    // table until InvalidateLookups (BinlogVersioning.cpp). kBinlogParsed; kBinlogFailed when
    // the source cannot tell or the table is versioned in a way its rows cannot replay.
    int ReadVersioning();
    // What the rows of the current rows event make, `rows` of them.
    struct CRowPlan {
        std::vector<size_t> Rows;        // write events: the rows to insert
        bool Deletes = false;            // an update event of a versioned table that ends rows
        std::vector<std::string> Times;  // versioned update events: each row's time
    };
    // A system-versioned table's rows: a write event inserts its rows with their periods,
    // except the history rows its statement made by updating the table (replaying the update
    // makes them); an update event updates (or, ending rows, deletes) each row at the time
    // the source did, which gives the history the same periods. kBinlogFailed for rows it
    // cannot replay (a delete event: history removed).
    int PlanVersionedRows(size_t rows, CRowPlan& plan);

    // What the fragment's statements have set in the replaying session.
    CReplaySession ReplaySession_;
    // The current table's versioning.
    CBinlogVersioning Versioning_;
    // What the source said of the tables (emptied by InvalidateLookups).
    CBinlogSourceMemo Source_;

    const unsigned char* Event_ = nullptr;
    uint32_t Length_ = 0;  // without the checksum
    std::vector<uint8_t> PostHeaderLengths_;
    uint32_t CommonHeaderLength_ = 0;  // from the format description; 0 before one
    std::map<uint64_t, CBinlogTableMap> TableMaps_;
    uint64_t RowsTableId_ = 0;
    uint16_t RowsFlags_ = 0;
    std::vector<std::string> SpareValues_;
    std::map<std::pair<std::string, std::string>, std::string> Slots_;
    CLookedUpSlots Looked_;  // what the replaying session holds per table slot
    std::string Slot_;       // the suffix of the current rows event's table
    // Makes Slot_ the suffix of Database.Table, giving the table the next one when new.
    void SelectSlot();
    // The rows of one statement (table maps, then rows events up to the one with the
    // statement-end flag). Where a table it maps has triggers, its rows go to the replaying
    // server's row applier, which fires no trigger: the rows the source's triggers wrote are in
    // the log as rows of their own tables.
    struct CRowsStatement {
        bool Open = false;      // a rows event of it has been read
        bool Starts = false;    // the current rows event is its first
        bool Ends = false;      // the current rows event is its last
        bool Triggers = false;  // a table it maps has triggers
        // System-versioned tables it updated: the history rows it writes are made again by
        // the replayed update.
        std::vector<std::pair<std::string, std::string>> VersionedUpdates;
    } RowsStatement_;
    // Consecutive UPDATE or DELETE rows of one table and statement, waiting to go out as one
    // statement over many rows (BinlogBulkRows.cpp).
    struct CBulkRows {
        bool Open = false;
        bool Update = false;
        std::string Database, Table, Slot;
        std::vector<int32_t> ColumnTypes;
        std::vector<uint32_t> Before, Assigned;  // the columns of the images (0-based)
        char Quote = '"';
        std::vector<std::string> First;  // the first row's literals
        std::vector<std::string> Rows;   // each later row's literals, joined by ","
        size_t Bytes = 0;
        // What no two rows of one statement over many rows may share: per unique key, the
        // values it had or takes in the rows so far.
        std::vector<std::unordered_set<std::string>> Seen;
    } Bulk_;
    // The check after a row UPDATE or DELETE (`kind`) of `table` that it found its `rows`.
    static void AppendRowCountCheck(std::vector<std::string>& statements, const std::string& kind,
                                    const std::string& table, size_t rows);
    // Leaves the columns from `listed` on out of the current rows event's images and lookups.
    void DropHiddenColumns(uint32_t listed);
    // Whether the rows of the current rows event may go out as statements over many rows.
    bool BulkRowsFit(const std::vector<uint32_t>& assigned);
    // Adds the rows of the current rows event to Bulk_ (opened for them when it holds other
    // rows), sending Bulk_ out first wherever a row cannot go with the rows before it.
    void AddBulkRows(const std::vector<uint32_t>& assigned, std::vector<std::string>& direct);
    // Sends out what Bulk_ holds to `direct` and empties it.
    void FlushBulkRows(std::vector<std::string>& direct);
    // How the replaying server writes rows of literals (@ROWS_SECOND, @ROWS_NEXT, @ROWS_END),
    // set once until InvalidateLookups.
    void AppendRowVariables(std::vector<std::string>& setup);
    bool RowVariablesSet_ = false;
    // Per column of the current rows event: a value needs the signedness (NeedsUnsigned_) or
    // BINARY (NeedsBinary_) lookup.
    std::vector<uint8_t> NeedsUnsigned_;
    std::vector<uint8_t> NeedsBinary_;

    // Compressed events (BinlogCompressed.cpp): `type` is a compressed type; Event_ and
    // Length_ become its uncompressed form (kept in Expanded_) and `type` that form's type.
    // Without EscapeConnection only the type changes: nothing past the post-header is read then.
    int ExpandCompressed(int& type);
    std::vector<unsigned char> Expanded_;

    // LOAD DATA logged as a statement (BinlogLoadData.h). The loaded file's blocks become
    // statements that carry its bytes to the replaying session, the statement (converted by
    // LoadQueryToSql) a LOAD DATA LOCAL INFILE that takes them from there.
    int ParseLoadBlock(int type);
    int ParseDeleteFile();
    int LoadQueryToSql(std::vector<std::string>& statements);
    CBinlogLoadData Load_;

    // XA transactions (BinlogXa.cpp).
    int ParseXaId(uint32_t gtridLength, uint32_t bqualLength, uint64_t formatId, std::string& id);
    int ParseXaPrepare();
    // Starts holding back the statements of the XA transaction that begins here: what the
    // replaying session was told so far is kept aside, and the held statements set everything
    // they need themselves.
    void BeginXaHold();
    // Moves `statements` (this event's) into the held ones; at the XA transaction's XA PREPARE
    // the held statements wait for its end (or, after XA COMMIT ... ONE PHASE, go out now).
    // kBinlogConverted, or kBinlogFailed when they cannot be kept.
    int HoldXaStatements(std::vector<std::string>& statements);
    // Whether the current query ends a prepared XA transaction (XA COMMIT or XA ROLLBACK, not
    // XA COMMIT ... ONE PHASE), or begins one (XA START or XA BEGIN: MySQL logs it so).
    bool EndsPreparedXa() const;
    bool StartsXa() const;
    // The "XA COMMIT" or "XA ROLLBACK" query of a prepared XA transaction.
    int XaEndToSql(std::vector<std::string>& statements);
    // Forgets what the replaying session was told: the next statements set it all again.
    void ForgetReplaySession();
    // The query events' settings, as the last one left them: kept aside while an XA
    // transaction's statements are held, since the next query is compared with them.
    CBinlogQuerySettings QuerySettings() const;
    void SetQuerySettings(const CBinlogQuerySettings& settings);
    // Makes the event's `statements` the tail of the released XA transaction's and gives the
    // first part of those instead; gives the next part. kBinlogConverted or kBinlogFailed.
    int StartRelease(std::vector<std::string>& statements);
    int FillRelease(std::vector<std::string>& statements);
    // The XA transactions held back, and the last GTID event's XA id.
    CBinlogXaHolder Xa_;
    // The current XA prepare event.
    std::string PreparedXaId_;
    bool PreparedOnePhase_ = false;
    // The next query's settings go out whether they changed or not.
    bool ForceQuerySettings_ = false;
};

// The unsigned 32-bit timestamp at offset 0 of `event`, widened to 64 bits. 0; -1 when the
// event is shorter than 4 bytes.
int ReadEventTime(const unsigned char* event, uint32_t length, int64_t& time);
