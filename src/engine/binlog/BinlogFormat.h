#pragma once
// Byte layouts of MySQL and MariaDB binary-log events, as far as we read them.
// All integers are little-endian unless a layout says otherwise.
// Thread safety: constants only.
#include <cstdint>

namespace binlog {

// A binary-log file starts with these four bytes; the first event follows at offset 4.
constexpr unsigned char kMagic[4] = {0xFE, 'b', 'i', 'n'};
constexpr uint32_t kFirstEventOffset = 4;

// Event header. Binary-log versions 3 and 4 (MySQL 4.0 and later): 19 bytes. Version 1
// (MySQL 3.23): the first 13 bytes only.
//   offset 0, 4 bytes   timestamp: seconds since 1970, UTC
//   offset 4, 1 byte    event type (EventType below)
//   offset 5, 4 bytes   id of the server that wrote the event
//   offset 9, 4 bytes   event size: header, body and checksum
//   offset 13, 4 bytes  file position of the next event
//   offset 17, 2 bytes  flags (EventFlags below)
// The body follows. When the file's format-description event announces CRC32, the last 4
// bytes of every event are the CRC-32 (zlib's) of all bytes before them.
constexpr uint32_t kHeaderTimestamp = 0;
constexpr uint32_t kHeaderType = 4;
constexpr uint32_t kHeaderServerId = 5;
constexpr uint32_t kHeaderEventSize = 9;
constexpr uint32_t kHeaderNextPosition = 13;
constexpr uint32_t kHeaderFlags = 17;
constexpr uint32_t kHeaderLength = 19;
constexpr uint32_t kHeaderLengthV1 = 13;
constexpr uint32_t kChecksumLength = 4;

enum EventFlags : uint16_t {
    kFlagBinlogInUse = 0x0001,     // format-description: the file was not closed properly
    kFlagThreadSpecific = 0x0004,  // query: reads its session (CONNECTION_ID(), temporary tables)
    kFlagSuppressUse = 0x0008,     // query: the statement must not run under its database
    kFlagArtificial = 0x0020,      // made up by the server for a replication stream
    kFlagIgnorable = 0x0080,       // a reader that does not know the type may skip the event
};

enum EventType : int {
    kUnknownEvent = 0,
    kStartEventV3 = 1,
    kQueryEvent = 2,
    kStopEvent = 3,
    kRotateEvent = 4,
    kIntvarEvent = 5,
    kLoadEvent = 6,
    kSlaveEvent = 7,
    kCreateFileEvent = 8,
    kAppendBlockEvent = 9,
    kExecLoadEvent = 10,
    kDeleteFileEvent = 11,
    kNewLoadEvent = 12,
    kRandEvent = 13,
    kUserVarEvent = 14,
    kFormatDescriptionEvent = 15,
    kXidEvent = 16,
    kBeginLoadQueryEvent = 17,
    kExecuteLoadQueryEvent = 18,
    kTableMapEvent = 19,
    kPreGaWriteRowsEvent = 20,
    kPreGaUpdateRowsEvent = 21,
    kPreGaDeleteRowsEvent = 22,
    kWriteRowsEventV1 = 23,
    kUpdateRowsEventV1 = 24,
    kDeleteRowsEventV1 = 25,
    kIncidentEvent = 26,
    kHeartbeatEvent = 27,
    kIgnorableEvent = 28,
    kRowsQueryEvent = 29,
    kWriteRowsEventV2 = 30,
    kUpdateRowsEventV2 = 31,
    kDeleteRowsEventV2 = 32,
    kMySqlGtidEvent = 33,
    kAnonymousGtidEvent = 34,
    kPreviousGtidsEvent = 35,
    kTransactionContextEvent = 36,
    kViewChangeEvent = 37,
    kXaPrepareEvent = 38,
    kPartialUpdateRowsEvent = 39,
    kTransactionPayloadEvent = 40,
    kHeartbeatEventV2 = 41,
    // MariaDB's own
    kAnnotateRowsEvent = 160,
    kBinlogCheckpointEvent = 161,
    kGtidEvent = 162,
    kGtidListEvent = 163,
    kStartEncryptionEvent = 164,
    kQueryCompressedEvent = 165,
    kWriteRowsCompressedEventV1 = 166,
    kUpdateRowsCompressedEventV1 = 167,
    kDeleteRowsCompressedEventV1 = 168,
    kWriteRowsCompressedEvent = 169,
    kUpdateRowsCompressedEvent = 170,
    kDeleteRowsCompressedEvent = 171,
};

// Format-description event (type 15) body, and start event v3 (type 1) body:
//   offset 0, 2 bytes    binary-log version (4; 3 for MySQL 4.x; 1 for 3.23)
//   offset 2, 50 bytes   server version text, NUL-padded
//   offset 52, 4 bytes   creation time
//   -- the start event v3 ends here (56 bytes) --
//   offset 56, 1 byte    common header length (19)
//   offset 57, n bytes   post-header length of each event type, from type 1 upward
//   then, written by servers that know checksums (MySQL 5.6.1+, MariaDB 5.3+):
//   1 byte               checksum algorithm of the file (ChecksumAlgorithm below)
//   4 bytes              CRC-32 of the event itself (present whatever the algorithm)
constexpr uint32_t kFdeBinlogVersion = 0;
constexpr uint32_t kFdeServerVersion = 2;
constexpr uint32_t kFdeServerVersionLength = 50;
constexpr uint32_t kFdeCreateTime = 52;
constexpr uint32_t kFdeHeaderLength = 56;
constexpr uint32_t kFdePostHeaderLengths = 57;
constexpr uint32_t kStartV3BodyLength = 56;
constexpr uint32_t kFdeMinimumBody = 57;

enum ChecksumAlgorithm : int {
    kChecksumOff = 0,
    kChecksumCrc32 = 1,
    kChecksumUndefined = 255,  // a server that writes no algorithm byte
};

// Query event (type 2) post-header, 13 bytes (11 before binary-log version 4):
//   offset 0, 4 bytes   thread id
//   offset 4, 4 bytes   execution time
//   offset 8, 1 byte    length L of the default database name
//   offset 9, 2 bytes   error code
//   offset 11, 2 bytes  length V of the status-variable block (version 4 only)
// Body: V bytes of status variables (a code byte and a value each, StatusCode below), the
// database name (L bytes and a NUL), and the statement up to the end of the event.
constexpr uint32_t kQueryPostHeaderLength = 13;
constexpr uint32_t kQueryPostHeaderLengthV3 = 11;

enum StatusCode : int {
    kQFlags2 = 0,              // 4 bytes: session option bits
    kQSqlMode = 1,             // 8 bytes
    kQCatalog = 2,             // 1 length byte, the name, a NUL (MySQL 5.0.0-5.0.3)
    kQAutoIncrement = 3,       // 2 + 2 bytes: increment, offset
    kQCharset = 4,             // 3 x 2 bytes: client charset, connection and server collation
    kQTimeZone = 5,            // 1 length byte, the name
    kQCatalogNz = 6,           // 1 length byte, the name
    kQLcTimeNames = 7,         // 2 bytes
    kQCharsetDatabase = 8,     // 2 bytes: collation id
    kQTableMapForUpdate = 9,   // 8 bytes
    kQMasterDataWritten = 10,  // 4 bytes
    kQInvoker = 11,            // 1 length byte and user, 1 length byte and host
    kQUpdatedDbNames = 12,     // MySQL: 1 count byte, then that many NUL-ended names (none
                               // when the count is 254)
    kQMicroseconds = 13,       // MySQL: 3 bytes, microseconds of the timestamp
    kQExplicitDefaultsForTimestamp = 16,  // MySQL 8: 1 byte
    kQDdlLoggedWithXid = 17,              // MySQL 8: 8 bytes
    kQDefaultCollationForUtf8mb4 = 18,    // MySQL 8: 2 bytes
    kQSqlRequirePrimaryKey = 19,          // MySQL 8: 1 byte
    kQDefaultTableEncryption = 20,        // MySQL 8: 1 byte
    kQHrnow = 128,                        // MariaDB: 3 bytes, microseconds of the timestamp
    kQXid = 129,                          // MariaDB: 8 bytes
    kQGtidFlags3 = 130,                   // MariaDB: 1 byte
};
constexpr uint8_t kUpdatedDbNamesOverMax = 254;

// Session option bits inside the flags2 status variable.
constexpr uint32_t kOptionAutoIsNull = 0x00004000;
constexpr uint32_t kOptionNotAutocommit = 0x00080000;
constexpr uint32_t kOptionNoForeignKeyChecks = 0x04000000;
constexpr uint32_t kOptionRelaxedUniqueChecks = 0x08000000;
// MariaDB's only: check_constraint_checks off, sql_if_exists, explicit_defaults_for_timestamp,
// system_versioning_insert_history.
constexpr uint32_t kOptionNoCheckConstraintChecks = 0x00008000;
constexpr uint32_t kOptionIfExists = 0x10000000;
constexpr uint32_t kOptionExplicitDefaultsForTimestamp = 0x01000000;
constexpr uint32_t kOptionInsertHistory = 0x40000000;

// Rotate event (type 4) body: 8 bytes position in the next file, then its name (version 1
// has no position). Intvar event (type 5): 1 byte kind (IntvarKind), 8 bytes value.
// Rand event (type 13): two 8-byte seeds. Xid event (type 16): 8 bytes transaction id.
enum IntvarKind : int { kLastInsertId = 1, kInsertId = 2 };

// User-variable event (type 14) body:
//   4 bytes  name length N, then N bytes name
//   1 byte   non-zero when the value is NULL; the body ends there in that case
//   1 byte   value type (UserVarType below)
//   4 bytes  collation id of a string value
//   4 bytes  value length, then the value:
//            string: the bytes; real: an 8-byte IEEE double; integer: 8 bytes;
//            decimal: 1 byte precision, 1 byte scale, the packed decimal
//   1 byte   flags (MySQL 5.6+, MariaDB 10.0+; may be missing): 1 = unsigned integer
enum UserVarType : int {
    kUserVarString = 0,
    kUserVarReal = 1,
    kUserVarInt = 2,
    kUserVarRow = 3,
    kUserVarDecimal = 4,
};
constexpr uint8_t kUserVarUnsignedFlag = 0x01;

// Table-map event (type 19):
//   post-header: 6 bytes table id (4 when the post-header is 6 bytes long), 2 bytes flags
//   body: 1 byte length and database name and a NUL; 1 byte length and table name and a
//   NUL; packed column count C; C type bytes (ColumnType); packed metadata length and the
//   metadata of each column that has any; (C+7)/8 bytes null-ability bitmap; optional
//   metadata (MySQL 8) that we do not read.
//   MariaDB sets a flag when the table has triggers (TableMapFlags): the rows they wrote are
//   logged too.
//
// Rows events (types 23-25 version 1, 30-32 version 2):
//   post-header: 6 bytes table id (4 when short, as above), 2 bytes flags (RowsFlags); version
//   2 adds a 2-byte length of extra data (counting those 2 bytes) followed by the extra data
//   body: packed column count C; the columns-present bitmap, (C+7)/8 bytes; for updates a
//   second one for the after image; then the rows to the end of the event, each a null
//   bitmap of (P+7)/8 bytes for the P present columns and the values of the present non-null
//   columns (and for updates the after image the same way)
constexpr uint16_t kRowsFlagStatementEnd = 0x0001;
constexpr uint16_t kRowsFlagNoForeignKeyChecks = 0x0002;  // the source ran without them
enum TableMapFlags : uint16_t {
    kTableMapHasTriggers = 0x4000,  // MariaDB
};

// MariaDB annotate-rows event (type 160): no post-header; the body is the text of the
// statement whose rows follow (its table maps, then its rows events), written when
// binlog_annotate_row_events is on.

// Packed (length-encoded) integer: a first byte below 251 is the value; 251 marks NULL; 252,
// 253 and 254 are followed by 2, 3 and 8 bytes holding the value; 255 is invalid.

// MariaDB GTID event (type 162) body:
//   8 bytes sequence number, 4 bytes domain id, 1 byte flags (GtidFlags), then a commit id
//   (8 bytes) when kGtidGroupCommitId is set, and XA data when one of the XA flags is set.
enum GtidFlags : uint8_t {
    kGtidStandalone = 0x01,  // a statement of its own: no transaction follows
    kGtidGroupCommitId = 0x02,
    kGtidTransactional = 0x04,
    kGtidAllowParallel = 0x08,
    kGtidWaited = 0x10,
    kGtidDdl = 0x20,
    kGtidPreparedXa = 0x40,
    kGtidCompletedXa = 0x80,
};
constexpr uint32_t kGtidBodyMinimum = 13;

// In a GTID event flagged kGtidPreparedXa or kGtidCompletedXa the commit id is followed by
// the transaction's XA id: 4 bytes format id, 1 byte gtrid length G, 1 byte bqual length B,
// then G + B bytes (gtrid, then bqual).
//
// XA prepare event (type 38), written where an XA transaction's XA PREPARE (or XA COMMIT ...
// ONE PHASE) ends it: 1 byte one-phase flag, 4 bytes format id, 4 bytes gtrid length G, 4 bytes
// bqual length B, then G + B bytes. A prepared transaction ends later with an "XA COMMIT" or
// "XA ROLLBACK" query event of its own, after a GTID event flagged kGtidCompletedXa.
constexpr uint32_t kXaIdMaximumPart = 64;  // gtrid and bqual are at most 64 bytes each

// Incident event (type 26) body: 2 bytes incident number, 1 byte message length, the message.

// LOAD DATA logged as a statement (MySQL 5.0.3 and later, MariaDB): the loaded file's bytes
// come first, in blocks, then the statement.
//   begin-load-query event (type 17) and append-block event (type 9): post-header 4 bytes file
//     id; the body is the next block of the file's bytes (the first block, the next ones)
//   execute-load-query event (type 18): a query event whose post-header has 13 more bytes:
//     4 bytes file id, 4 bytes start and 4 bytes end of the part of the statement that names
//     the file (offsets into the statement: from the blank before LOCAL or INFILE to the end
//     of INTO), 1 byte duplicate handling (LoadDuplicates)
//   delete-file event (type 11): post-header 4 bytes file id; the statement did not run, its
//     blocks are dropped
// Servers before MySQL 5.0.3 wrote the older load events (types 6, 8, 10, 12).
constexpr uint32_t kLoadFileIdLength = 4;
constexpr uint32_t kExecuteLoadPostHeaderExtra = 13;
enum LoadDuplicates : int {
    kLoadDuplicatesError = 0,
    kLoadDuplicatesIgnore = 1,
    kLoadDuplicatesReplace = 2
};

// MariaDB's compressed events (log_bin_compress): a query event whose statement, or a rows
// event whose rows (everything after the columns-present bitmaps), is compressed. The
// compressed part: 1 byte 0x80 | L (the top three bits 100: zlib; L, 1 to 4, the size of the
// length), the uncompressed length in L bytes big-endian, then the zlib stream.
constexpr uint8_t kCompressedHeaderMask = 0xE0;
constexpr uint8_t kCompressedHeaderZlib = 0x80;
constexpr uint8_t kCompressedLengthMask = 0x07;

// Column types as table maps give them.
enum ColumnType : int {
    kTypeDecimal = 0,
    kTypeTiny = 1,
    kTypeShort = 2,
    kTypeLong = 3,
    kTypeFloat = 4,
    kTypeDouble = 5,
    kTypeNull = 6,
    kTypeTimestamp = 7,
    kTypeLongLong = 8,
    kTypeInt24 = 9,
    kTypeDate = 10,
    kTypeTime = 11,
    kTypeDateTime = 12,
    kTypeYear = 13,
    kTypeNewDate = 14,
    kTypeVarchar = 15,
    kTypeBit = 16,
    kTypeTimestamp2 = 17,
    kTypeDateTime2 = 18,
    kTypeTime2 = 19,
    kTypeJson = 245,
    kTypeNewDecimal = 246,
    kTypeEnum = 247,
    kTypeSet = 248,
    kTypeTinyBlob = 249,
    kTypeMediumBlob = 250,
    kTypeLongBlob = 251,
    kTypeBlob = 252,
    kTypeVarString = 253,
    kTypeString = 254,
    kTypeGeometry = 255,
};

// Column metadata in a table map, per type (types not listed have none):
//   FLOAT, DOUBLE: 1 byte, the size in bytes (4, 8)
//   VARCHAR, VAR_STRING: 2 bytes, the maximum length in bytes
//   BIT: 1 byte bits beyond the whole bytes, 1 byte whole bytes
//   NEWDECIMAL: 1 byte precision, 1 byte scale
//   BLOB, GEOMETRY, JSON: 1 byte, the size of the length prefix (1 to 4)
//   STRING (CHAR, BINARY, ENUM, SET): 1 byte real type R, 1 byte L. When R has both bits
//     0x30 set, R is the real type (STRING, ENUM, SET) and L the length in bytes (ENUM, SET:
//     the size of the stored number). Otherwise the column is a CHAR of more than 255 bytes:
//     the length is L with bits 8 and 9 from the inverted bits 4 and 5 of R.
//   TIMESTAMP2, DATETIME2, TIME2: 1 byte, digits of fractional seconds (0 to 6)

// Whether `type` is a rows event as written without compression (versions 1 and 2).
inline bool IsRowsEventType(int type) {
    return (type >= kWriteRowsEventV1 && type <= kDeleteRowsEventV1) ||
           (type >= kWriteRowsEventV2 && type <= kDeleteRowsEventV2);
}

}  // namespace binlog
