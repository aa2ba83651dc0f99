#pragma once
// Converts the events of one binary-log stream, one at a time and in order, into the SQL
// statements that replay them (EventToSql). It drives parts that each own their state: the
// event parser (BinlogEventParser.h), the row-image decoder (BinlogRowDecoder.h), what the
// replaying session was told (BinlogSessionSettings.h) and has looked up (BinlogLookups.h),
// system-versioned rows (BinlogVersioning.h), rows waiting to go out together
// (BinlogBulkRows.h) or to the server's row applier (BinlogRowApplier.h), LOAD DATA's file
// (BinlogLoadData.h) and the XA transactions held back (BinlogXaHolder.h).
// Its own jobs, one file each: which event goes where (BinlogDecoder.cpp), the statements of a
// rows event (BinlogRowStatements.cpp), and when XA transactions are held and given back
// (BinlogXa.cpp).
// Thread safety: one thread at a time. The decoder owns all its texts and lists; nothing in it
// points into an event buffer after a call returns.
#include <mysql.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/binlog/BinlogBulkRows.h"
#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogCurrentTable.h"
#include "engine/binlog/BinlogEventParser.h"
#include "engine/binlog/BinlogHeldStatements.h"
#include "engine/binlog/BinlogLoadData.h"
#include "engine/binlog/BinlogLookups.h"
#include "engine/binlog/BinlogQuerySettings.h"
#include "engine/binlog/BinlogReplayState.h"
#include "engine/binlog/BinlogRowApplier.h"
#include "engine/binlog/BinlogRowDecoder.h"
#include "engine/binlog/BinlogSessionSettings.h"
#include "engine/binlog/BinlogSource.h"
#include "engine/binlog/BinlogSourceMemo.h"
#include "engine/binlog/BinlogTableMap.h"
#include "engine/binlog/BinlogTableTrust.h"
#include "engine/binlog/BinlogTemporaryTables.h"
#include "engine/binlog/BinlogVersioning.h"
#include "engine/binlog/BinlogXaHolder.h"
#include "engine/session/CollationTable.h"
#include "model/SelectionRecords.h"

// Results of EventToSql.
constexpr int kBinlogConverted = 0;
constexpr int kBinlogNothingToReplay = 1;

class CBinlogDecoder {
  public:
    CBinlogDecoder() = default;
    CBinlogDecoder(const CBinlogDecoder&) = delete;
    CBinlogDecoder& operator=(const CBinlogDecoder&) = delete;

    // Parses one whole event (header, body and, where the file has them, the 4 checksum bytes)
    // of `length` bytes; `type` is the type byte at offset 4. The bytes need live only for the
    // call. kBinlogParsed; kBinlogNeedsConnection for query, rotate, XID and rows events while
    // no EventToSql is under way (nothing read, nothing changed); kBinlogFailed for a damaged or
    // truncated event, kBinlogCannotHold for one we cannot replay, with the reason in ErrorText.
    // A failure may leave the state that was already changed. A compressed event (MariaDB's
    // log_bin_compress) is read as its uncompressed form: Parser().Type() then names that form.
    int ParseEvent(const unsigned char* event, uint32_t length, int type);

    // For events before the range being converted: parses the event. kBinlogFailed when the event
    // is shorter than 5 bytes, ParseEvent's failure (kBinlogFailed or kBinlogCannotHold), else 0.
    // Never produces SQL.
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
    const std::vector<size_t>& OwnDelimiterStatements() const { return OwnDelimiter_; }

    // After the last event of a stream: kBinlogConverted, or kBinlogFailed when the stream
    // ends inside an XA transaction's events. XA transactions prepared but not ended stay
    // held (HeldXaIds).
    int FinishStream();
    // Whether the events converted so far hold a prepared XA transaction that has not ended.
    bool HoldsPreparedXa() const { return Xa_.HoldsPreparedXa(); }

    // What the events read so far said (the file's format, the last event of each kind).
    const CBinlogEventParser& Parser() const { return Parser_; }
    // Collation ids beyond the built-in table; set (CServerCollations::Load) before the event
    // stream starts.
    void SetServerCollations(CServerCollations collations) {
        Parser_.SetServerCollations(std::move(collations));
    }

    // The current table's columns and the last rows event's images.
    const CBinlogRowDecoder& Rows() const { return Rows_; }

    // The source server, asked of its tables' keys, triggers, history (MariaDB's system
    // versioning) and columns while the events are converted (BinlogSource.h); borrowed, it
    // must outlive the conversion. Null (the default): nothing is asked, no table is taken as
    // system-versioned or with triggers, and rows are changed one statement a row.
    void SetSource(CBinlogSource* source) { Source_.SetSource(source); }
    // Answers of the source read before the conversion, for the tables they name
    // (CBinlogSourceMemo::Seed).
    void SeedSource(
        const std::map<CBinlogSourceMemo::CTableName, CBinlogTableDefinition>& definitions,
        const std::map<CBinlogSourceMemo::CTableName, CBinlogTableKeys>& keys) {
        Source_.Seed(definitions, keys);
    }
    // Where the log changed its tables, read up to where the source answered
    // (BinlogTableChanges.h); borrowed, it must outlive the conversion. Without it no answer
    // of the source describes any rows: they go in the forms the replaying server decides.
    void SetTableChanges(const CBinlogTableChanges* changes) { Trust_.SetChanges(changes); }
    // The place of the next event (the log's position right after it, BinlogPlace), given
    // before each EventToSql or CatchUpEvent of a rows event at the latest.
    void SetLogPlace(CBinlogPlace place) { Trust_.SetPlace(place); }
    // How rows are written (statements over many rows, REPLACE or IGNORE, ...); set before the
    // event stream starts.
    void SetOptions(const CDumpAdvancedSettings& options) { Options_ = options; }

    // Whether the output keeps the changes to a table (database, table). EventToSql makes no
    // statement of a table map or rows event of a table left out, so what the replaying
    // session is told (settings, lookups, the default database) stays as the kept statements
    // left it. Asked once per table. Empty: every table is kept.
    using CKeepsTable = std::function<bool(const std::string& database, const std::string& table)>;
    void SetKeepsTable(CKeepsTable keepsTable) { KeepsTable_ = std::move(keepsTable); }
    // Told of each rows event that updates or deletes rows of a table the output leaves out
    // (database, table, TableChange bits): what the source's foreign keys changed with them
    // was not logged. Empty: nobody is told.
    using CLeftOutChange =
        std::function<void(const std::string& database, const std::string& table, uint8_t)>;
    void SetLeftOutChange(CLeftOutChange leftOut) { LeftOutChange_ = std::move(leftOut); }

    // Why the last ParseEvent, TrackEvent or EventToSql failed.
    const std::string& ErrorText() const { return ErrorText_; }

    // The first table (`db`.`t`) whose rows the converted events hand to the replaying server's
    // row applier (BINLOG statements), which needs a privilege of the replaying account
    // (BINLOG REPLAY on MariaDB 10.5.2 and later, SUPER before and on MySQL 5.7, BINLOG_ADMIN
    // on MySQL 8.0); empty while none did.
    const std::string& FirstApplierTable() const { return Applier_.FirstTable(); }

    // The default database (of the last query event that named one, or of the current
    // table), the current table, and its column types (of the last table map or rows event).
    const std::string& Database() const { return Current_.Database; }
    const std::string& Table() const { return Current_.Table; }
    const std::vector<int32_t>& ColumnTypes() const { return Current_.ColumnTypes; }
    // Whether an EventToSql call is under way (the decoder keeps nothing of its connection).
    bool Converting() const { return Converting_; }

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
    const std::string& PreparedXaId() const { return Parser_.PreparedXaId(); }
    bool PreparedOnePhase() const { return Parser_.PreparedOnePhase(); }
    // After EventToSql or ContinueEvent gave kBinlogConverted: whether the event has more
    // statements than it gave (an XA transaction that ended in it gives its held statements a
    // part at a time, so that a transaction of any size takes little memory). ContinueEvent
    // gives the next part as EventToSql gives its list (OwnDelimiterStatements included);
    // kBinlogConverted or kBinlogFailed.
    bool MoreStatements() const { return Xa_.Releasing(); }
    int ContinueEvent(std::vector<std::string>& statements, std::vector<uint32_t>& lengths);

  private:
    // Which event goes where (BinlogDecoder.cpp).
    int Fail(const std::string& reason);
    int CannotHold(const std::string& reason);
    // The parser's failure `rc`, with its reason in ErrorText.
    int ParserFailed(int rc);
    // After the parser read a table map: it becomes the current table.
    void TakeTableMap();
    // The rows of a rows event whose post-header the parser read.
    int ParseRows(int type);
    // A rows event while the decoder only tracks: a statement that ends here ends the table
    // maps it used.
    void PeekRowsStatementEnd();
    // Notes the rows event with `flags` in the statement it belongs to (the table maps read
    // so far are the statement's).
    void NoteRowsOfStatement(uint16_t flags);
    void EndRowsStatement();
    // Whether the table of `map` has triggers on the source: MariaDB marks it in the map;
    // MySQL does not, and its source is asked (once per table until InvalidateLookups).
    bool TableHasTriggers(const CBinlogTableMap& map);
    // KeepsTable_'s answer for the current table.
    bool KeepsCurrentTable();
    // Tells LeftOutChange_ of the current rows event, when it updates or deletes rows.
    void TellLeftOutChange();
    // Forgets what earlier lookups set: the next rows event looks everything up again.
    void InvalidateLookups();
    // LOAD DATA logged as a statement (BinlogLoadData.h). The loaded file's blocks become
    // statements that carry its bytes to the replaying session, the statement (converted by
    // LoadQueryToSql) a LOAD DATA LOCAL INFILE that takes them from there.
    int ParseLoadBlock(int type);
    int ParseDeleteFile();
    int LoadQueryToSql(std::vector<std::string>& statements);
    // The statements of the current query event, whose statement is `query`.
    int QueryToSql(std::vector<std::string>& statements, const std::string& query);

    // The rows statement (BinlogRowStatements.cpp).
    // The row statements of the current rows event, with the session settings and lookups
    // they need before them.
    int RowStatements(std::vector<std::string>& statements);
    // The current rows event of a statement on tables with triggers, handed to the replaying
    // server's own row applier.
    int RowsToApplier(std::vector<std::string>& statements);
    // Leaves out of `assigned` (an update event's after-image columns) those that no row of
    // the event changes and the server cannot change by itself.
    void KeepChangedColumns(size_t rows, std::vector<uint32_t>& assigned) const;
    // What the source says of the current table, where it describes the current rows event's
    // rows (CBinlogTableTrust): `trusted` its definition (with Versioned_ and the hidden columns
    // left out of the images as it says), else null, and `maybeHidden` the columns (0-based,
    // increasing) that may be hash columns the replaying server keeps hidden. kBinlogParsed;
    // kBinlogFailed when the source cannot be asked, kBinlogCannotHold for rows that cannot be
    // replayed without its word, with the reason in ErrorText.
    int ReadLoggedTable(const CBinlogTableDefinition*& trusted, std::vector<uint32_t>& maybeHidden);
    // Whether the current write event's rows may go as INSERTs without a column list, the
    // table being as `definition` says.
    bool PlainInsertFits(const CBinlogTableDefinition& definition) const;
    // Leaves the columns from `listed` on out of the current rows event's images and lookups.
    void DropHiddenColumns(uint32_t listed);
    // The rows of the current rows event as the grouping reads them, found by `keys` (null:
    // none known).
    CBulkRowsEvent BulkEvent(bool update, const CBinlogTableKeys* keys = nullptr) const;
    // The unique keys of the table the current rows event logged its rows in, by the rows'
    // column positions: the source's where its definition describes the rows (`trusted`), else
    // found by name where the table map names the columns and the primary key
    // (CBinlogTableTrust::LoggedKeys); null where neither tells them.
    const CBinlogTableKeys* RowKeys(const CBinlogTableDefinition* trusted);

    // XA transactions (BinlogXa.cpp).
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
    // Makes the event's `statements` the tail of the released XA transaction's and gives the
    // first part of those instead; gives the next part. kBinlogConverted or kBinlogFailed.
    int StartRelease(std::vector<std::string>& statements);
    int FillRelease(std::vector<std::string>& statements);

    // Set before the event stream starts.
    CDumpAdvancedSettings Options_;
    CKeepsTable KeepsTable_;
    CLeftOutChange LeftOutChange_;

    // The parts, each owning its state. The events as they are read, and the rows of the
    // current rows event:
    CBinlogEventParser Parser_;
    CBinlogRowDecoder Rows_;
    // What the source said of the tables, asked once per table; the parts below it ask
    // through it. Whether what it says describes the logged rows.
    CBinlogSourceMemo Source_;
    CBinlogTableTrust Trust_;
    // The source's keys found by the logged columns' names (RowKeys), for the current event.
    CBinlogTableKeys LoggedKeys_;
    // What the fragment's statements have set in the replaying session.
    CBinlogSessionSettings Session_;
    // What the replaying session has looked up for the row statements, per table slot.
    CBinlogLookups Lookups_;
    // Whether the current table keeps a history, and how its rows replay.
    CBinlogVersionedRows Versioned_;
    // Consecutive UPDATE or DELETE rows of one table and statement, waiting to go out as one
    // statement over many rows.
    CBinlogBulkRows Bulk_;
    // The rows of statements on tables with triggers, waiting to go to the replaying server's
    // row applier.
    CBinlogRowApplier Applier_;
    // LOAD DATA's file, and the XA transactions held back.
    CBinlogLoadData Load_;
    CBinlogXaHolder Xa_;
    // The temporary tables the logged statements leave open in the replaying session.
    CBinlogTemporaryTables Temporary_;

    // Where the conversion is. After EventToSql: see OwnDelimiterStatements().
    std::vector<size_t> OwnDelimiter_;
    std::string ErrorText_;
    // The table whose rows are converted, and its lookups' slot.
    CBinlogCurrentTable Current_;
    bool Converting_ = false;
    // CatchUpEvent is reading.
    bool CatchingUp_ = false;
    std::map<std::pair<std::string, std::string>, bool> KeptTables_;
    // The rows of one statement (table maps, then rows events up to the one with the
    // statement-end flag). Where a table it maps has triggers, its rows go to the replaying
    // server's row applier, which fires no trigger: the rows the source's triggers wrote are in
    // the log as rows of their own tables. So do they where a temporary table open in the
    // replaying session has the name of a table it maps (BinlogTemporaryTables.h).
    struct CRowsStatement {
        bool Open = false;       // a rows event of it has been read
        bool Starts = false;     // the current rows event is its first
        bool Ends = false;       // the current rows event is its last
        bool ToApplier = false;  // its rows go to the row applier
    } RowsStatement_;
};

// The unsigned 32-bit timestamp at offset 0 of `event`, widened to 64 bits. 0; -1 when the
// event is shorter than 4 bytes.
int ReadEventTime(const unsigned char* event, uint32_t length, int64_t& time);
