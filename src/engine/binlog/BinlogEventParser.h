#pragma once
// Reads the events of one binary-log stream, one at a time and in order, into what they say:
// the file's format (binary-log version, header length, checksum algorithm, post-header
// lengths), the common header of each event, and the body of each kind the converter reads
// (query and its status variables, intvar, rand, user variable, XID, GTID, XA prepare, table
// map, the rows event's post-header). Compressed events are read as their uncompressed form.
// What an event says stays readable until the next event of its kind replaces it; the table
// maps are kept by table id until the converter forgets them.
//
// Reading an event takes two calls: Open (header, checksum, decompression; a format
// description or start event is read whole) and ReadBody, so that the converter can act on the
// event's type in between. Each reads at Cursor() and never past the event.
// Thread safety: one thread at a time.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogQuerySettings.h"
#include "engine/binlog/BinlogTableMap.h"
#include "engine/session/CollationTable.h"
#include "engine/sql/SqlScanner.h"

// Results of reading an event (shared with the converter).
constexpr int kBinlogParsed = 0;
constexpr int kBinlogNeedsConnection = 1;  // not read: only a converting call reads it
constexpr int kBinlogFailed = -1;
// The event is whole and well formed, but its change cannot be written as SQL that replays it
// exactly (an old server's LOAD DATA, a change of a kind we do not read, history removed from
// a system-versioned table, the end of an XA transaction prepared before the events read):
// a fragment without it would not give the source back, and reading the same events again
// would end the same way. ErrorText names the event's change and says why.
constexpr int kBinlogCannotHold = -2;

class CBinlogEventParser {
  public:
    CBinlogEventParser() = default;
    CBinlogEventParser(const CBinlogEventParser&) = delete;
    CBinlogEventParser& operator=(const CBinlogEventParser&) = delete;

    // Collation ids beyond the built-in table, which query and user-variable events name;
    // set before the event stream starts.
    void SetServerCollations(CServerCollations collations) { collations_ = std::move(collations); }

    // Opens one whole event (header, body and, where the file has them, the 4 checksum bytes)
    // of `length` bytes; `type` is the type byte at offset 4. The bytes must live until the
    // next Open. Reads the common header and checks the size and the checksum; reads a format
    // description (forgetting the table maps) or a start event v3 whole. A compressed event
    // (MariaDB's log_bin_compress) becomes its uncompressed form, which Type() then names;
    // only with `expand` is it uncompressed (else nothing past its post-header is read).
    // kBinlogParsed; kBinlogFailed for a damaged or truncated event, with ErrorText.
    int Open(const unsigned char* event, uint32_t length, int type, bool expand);
    // Reads the body of the event Open opened, by Type(). kBinlogParsed (also for the kinds
    // whose body is not read here: LOAD DATA blocks, rotate and the kinds without content);
    // kBinlogFailed for a damaged or truncated body, kBinlogCannotHold for an event of a kind
    // no SQL replays (an old server's LOAD DATA, an incident, an unknown type the server did
    // not mark ignorable, ...), with ErrorText.
    int ReadBody();
    // Why the last Open or ReadBody failed.
    const std::string& ErrorText() const { return errorText_; }

    // The current event: its bytes (the uncompressed form of a compressed event), its length
    // without the checksum (a format description's with it) and the read position in it.
    const unsigned char* Event() const { return event_; }
    uint32_t Length() const { return length_; }
    uint32_t Cursor() const { return cursor_; }
    // Whether Event() is the uncompressed form of the event given to Open.
    bool Expanded() const { return !expanded_.empty() && event_ == expanded_.data(); }
    int Type() const { return type_; }
    // Header flags (0 for version-1 headers), timestamp, and the header's length.
    uint32_t EventFlags() const { return eventFlags_; }
    int64_t EventTime() const { return eventTime_; }
    uint32_t HeaderLength() const { return headerLength_; }

    // The file's format: binary-log version of the last format-description or start event (0
    // before one), its checksum algorithm (binlog::ChecksumAlgorithm), its server's version,
    // and the post-header length of `type` (`fallback` where it lists none).
    int32_t BinlogVersion() const { return binlogVersion_; }
    int32_t ChecksumAlgorithm() const { return checksumAlgorithm_; }
    const std::string& ServerVersionText() const { return serverVersionText_; }
    uint32_t PostHeaderLength(int type, uint32_t fallback) const;

    // Query events (and the LOAD DATA statement of an execute-load-query event): the session
    // settings as the last one left them and which of them the current one changed, the
    // statement, the default database it names (NamedDatabase) and the one it runs under
    // (QueryDatabase: empty with the suppress-use flag), the id of the source's session, and
    // the microseconds of its timestamp (-1: none).
    const CBinlogQuerySettings& Settings() const { return settings_; }
    // How the current query's text is read as its session sent it: its sql_mode's quotes and
    // backslashes, its client character set, the log's server version.
    CSqlReading QueryReading() const;
    const CBinlogQueryChanges& Changes() const { return changes_; }
    const std::string& Query() const { return query_; }
    const std::string& NamedDatabase() const { return namedDatabase_; }
    const std::string& QueryDatabase() const { return queryDatabase_; }
    uint32_t QueryThreadId() const { return queryThreadId_; }
    int32_t EventMicroseconds() const { return eventMicroseconds_; }
    // An execute-load-query event: the fields it adds to the query post-header
    // (binlog::kExecuteLoadPostHeaderExtra bytes), once its post-header was found whole;
    // else null.
    const unsigned char* LoadQueryFields() const { return loadQueryFields_; }
    // Puts back settings kept aside: the next query event is compared with these.
    void RestoreSettings(const CBinlogQuerySettings& settings) { settings_ = settings; }

    // The values of the last intvar (binlog::IntvarType), rand, user variable (its value as an
    // SQL expression) and XID events; empty texts before one.
    int32_t IntVarType() const { return intVarType_; }
    const std::string& IntVarValue() const { return intVarValue_; }
    const std::string& RandSeed1() const { return randSeed1_; }
    const std::string& RandSeed2() const { return randSeed2_; }
    const std::string& UserVarName() const { return userVarName_; }
    const std::string& UserVarValue() const { return userVarValue_; }
    uint64_t Xid() const { return xid_; }

    // The last MariaDB GTID event: its flags, whether it opens a transaction, and whether it
    // begins an XA transaction (to its XA PREPARE) or ends a prepared one (its XA COMMIT or
    // XA ROLLBACK query follows), with the XA id it names as XA statements write it.
    uint32_t GtidFlags() const { return gtidFlags_; }
    bool GtidStartsTransaction() const { return gtidStartsTransaction_; }
    bool GtidPreparesXa() const { return gtidPreparesXa_; }
    bool GtidCompletesXa() const { return gtidCompletesXa_; }
    const std::string& GtidXa() const { return gtidXa_; }
    // The last XA prepare event: the id it prepared, and whether it was XA COMMIT ... ONE PHASE.
    const std::string& PreparedXaId() const { return preparedXaId_; }
    bool PreparedOnePhase() const { return preparedOnePhase_; }

    // The table maps read since the last format description or ForgetTableMaps, by table id,
    // and the one the last table map event read.
    const std::map<uint64_t, CBinlogTableMap>& TableMaps() const { return tableMaps_; }
    const CBinlogTableMap& LastTableMap() const { return tableMaps_.at(lastTableMapId_); }
    // The statement whose rows used them ended.
    void ForgetTableMaps() { tableMaps_.clear(); }

    // Rows events: the table id and flags (binlog::RowsFlags) of the post-header ReadBody
    // read; the rows' columns and images follow at Cursor().
    uint64_t RowsTableId() const { return rowsTableId_; }
    uint16_t RowsFlags() const { return rowsFlags_; }
    // The flags of the rows event Open opened, read without reading its body. False when its
    // post-header runs past the event.
    bool PeekRowsFlags(uint16_t& flags) const;

    // Reads a length-encoded integer at Cursor() and moves past it. 251 (the NULL marker)
    // gives 0. 0 = read; -1 = it runs past the event or starts with 255.
    int ReadPackedLength(uint64_t& value);

  private:
    int Fail(const std::string& reason);
    int CannotHold(const std::string& reason);
    bool Need(uint64_t bytes) const { return cursor_ <= length_ && length_ - cursor_ >= bytes; }
    bool ReadLE(uint32_t bytes, uint64_t& value) {
        return binlog::TakeLE(event_, cursor_, length_, bytes, value);
    }
    bool ReadBE(uint32_t bytes, uint64_t& value);
    bool ReadBytes(uint64_t bytes, std::string& out);
    uint32_t TableIdLength(int type) const;

    int ParseFormatDescription();
    int ParseStartV3();
    int ParseQuery();
    int ParseStatusVariables(uint32_t end);
    int ParseIntvar();
    int ParseRand();
    int ParseXid();
    int ParseUserVar();
    int ParseGtid();
    int ParseXaPrepare();
    int ParseXaId(uint32_t gtridLength, uint32_t bqualLength, uint64_t formatId, std::string& id);
    int ParseTableMap();
    // After a table map's null bitmap: the columns' names and the primary key, where its
    // optional metadata holds them, into `map`.
    void ReadColumnNames(CBinlogTableMap& map);
    // Reads the metadata bytes of one column of `type`, not past `limit`, into `column`; -1
    // (ErrorText set) for a type we cannot read.
    int ReadColumnMetadata(int type, uint32_t limit, CBinlogColumn& column);
    int ParseRowsHeader();
    int ParseAnnotateRows();
    // A compressed event of Type(): Event() and Length() become its uncompressed form (kept
    // in expanded_) and Type() that form's type (BinlogCompressed.cpp).
    int ExpandCompressed(bool expand);

    CServerCollations collations_;
    std::string errorText_;

    // The current event.
    const unsigned char* event_ = nullptr;
    uint32_t length_ = 0;  // without the checksum
    uint32_t cursor_ = 0;
    int type_ = 0;
    uint32_t eventFlags_ = 0;
    int64_t eventTime_ = 0;
    uint32_t headerLength_ = 19;
    std::vector<unsigned char> expanded_;

    // The file's format.
    int32_t binlogVersion_ = 0;
    int32_t checksumAlgorithm_ = 255;
    std::string serverVersionText_;
    int mariadbVersion_ = 0;  // of the server that wrote the log, as a number; 0 for MySQL
    std::vector<uint8_t> postHeaderLengths_;
    uint32_t commonHeaderLength_ = 0;  // from the format description; 0 before one

    // What the events of each kind said last.
    CBinlogQuerySettings settings_;
    CBinlogQueryChanges changes_;
    std::string query_;
    std::string namedDatabase_;
    std::string queryDatabase_;
    uint32_t queryThreadId_ = 0;
    int32_t eventMicroseconds_ = -1;
    const unsigned char* loadQueryFields_ = nullptr;
    int32_t intVarType_ = 0;
    std::string intVarValue_;
    std::string randSeed1_;
    std::string randSeed2_;
    std::string userVarName_;
    std::string userVarValue_;
    uint64_t xid_ = 0;
    uint32_t gtidFlags_ = 0;
    bool gtidStartsTransaction_ = false;
    bool gtidPreparesXa_ = false;
    bool gtidCompletesXa_ = false;
    std::string gtidXa_;
    std::string preparedXaId_;
    bool preparedOnePhase_ = false;
    std::map<uint64_t, CBinlogTableMap> tableMaps_;
    uint64_t lastTableMapId_ = 0;
    uint64_t rowsTableId_ = 0;
    uint16_t rowsFlags_ = 0;
};
