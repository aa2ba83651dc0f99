#pragma once
// The comment lines at the top of every backup file, as the backup-file writer puts them and
// the backup-file set reads them back. Thread safety: constants and a pure function.
//
// Line numbers count from 0; each line ends with the writer's line end (CR LF by default;
// readers accept LF too):
//    0  "-- Brisklyn 5.8"
//    1, 3, 5, 7, 9, 11, 13, 15  "--"
//    2  "-- Host: " + host + ":" + port
//    4  "-- MySQL Server Version: " + the server's version text
//    6  "-- " + the backup's local time as %Y-%m-%d %H:%M:%S
//    8  the kind, exactly one of the three kind lines below
//   10  "-- Time Code: " + the backup's time as %Y%m%d%H%M%S (the same in every file of one
//       backup)
//   12  "-- Behind Time Code: " + for a fragment the time code of the backup it follows; for a
//       full backup nothing
//   14  "-- Behind File: " + for a fragment the name (no folder) of the file it follows; for a
//       full backup the name of the previous file of the same backup, nothing in its first
//   16  "-- ------------------------------------------------------"
// A reader relies on lines 8, 10, 12 and 14 standing at these positions and on at least 16
// lines.
//
// After line 16 the writer may add lines that tie the file to its backup chain (older readers
// look no further than line 16, and a restore runs them as comments); they end at the first
// line that is none of them (the empty line before the SQL):
//   "-- Backup Chain: " + the chain's mark (32 hexadecimal digits, made when its full backup
//       ran): every file of a backup of a task that keeps a chain
//   "-- Log Start: " + a log point: a fragment's start in the source's binary log, which is
//       where the file it follows ends
// Before the closing line the writer may put
//   "-- Row Applier: " + `db`.`t`: a fragment that hands the rows of tables with triggers to the
//       replaying server's own row applier (BINLOG statements) names the first such table, so
//       that a restore asks for the privilege those need before it runs anything
//   "-- Log End: " + a log point: where in the source's binary log the file's data reaches (a
//       full backup's snapshot, the end of a fragment's reading)
// and, right before the closing line, always
//   "-- Content SHA-256: " + 64 lower-case hexadecimal digits: the SHA-256 of every byte of the
//       file before this line (header, statements and the lines above), so that a restore can
//       tell a file cut, edited or shortened after it was written. Files of earlier builds lack
//       it and are taken as they are.
// A log point (LogPointText) is "server <id>, file created <time>, <file>:<offset>": the
// server id and the time (seconds since 1970) in the format description that opens the log
// file, the file's name and the byte offset; 0 where the writer did not know them.
//
// The last line of every file the writer completes is kBackupFileEndLine, with the line end
// (blanks and line ends may follow when a file was copied around). A file with the title line
// that does not end so was cut short: a restore refuses it.
// (CheckBackupFileComplete in engine/BackupFileSet.h reads the first and the last bytes.)
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/binlog/BinlogBackup.h"

inline constexpr std::string_view kHeaderTitleLine = "-- Brisklyn 5.8";
inline constexpr std::string_view kHeaderBlankLine = "--";
inline constexpr std::string_view kHeaderHostPrefix = "-- Host: ";
inline constexpr std::string_view kHeaderServerVersionPrefix = "-- MySQL Server Version: ";
inline constexpr std::string_view kHeaderTimePrefix = "-- ";
inline constexpr std::string_view kHeaderRuleLine =
    "-- ------------------------------------------------------";

inline constexpr std::string_view kHeaderFullBackup = "-- This is a full backup";
inline constexpr std::string_view kHeaderIncrementalFragment =
    "-- This is a incremental backup fragment";
inline constexpr std::string_view kHeaderDifferentialFragment =
    "-- This is a differential backup fragment";

inline constexpr std::string_view kHeaderTimeCodePrefix = "-- Time Code: ";
inline constexpr std::string_view kHeaderBehindTimeCodePrefix = "-- Behind Time Code: ";
inline constexpr std::string_view kHeaderBehindFilePrefix = "-- Behind File: ";

inline constexpr std::string_view kHeaderChainPrefix = "-- Backup Chain: ";
inline constexpr std::string_view kHeaderLogStartPrefix = "-- Log Start: ";
inline constexpr std::string_view kLogEndPrefix = "-- Log End: ";
inline constexpr std::string_view kRowApplierPrefix = "-- Row Applier: ";
inline constexpr std::string_view kContentDigestPrefix = "-- Content SHA-256: ";

inline constexpr std::string_view kBackupFileEndLine = "-- End of the backup file";

inline constexpr size_t kHeaderKindLine = 8;
inline constexpr size_t kHeaderTimeCodeLine = 10;
inline constexpr size_t kHeaderBehindTimeCodeLine = 12;
inline constexpr size_t kHeaderBehindFileLine = 14;
inline constexpr size_t kHeaderMinLines = 16;
// The lines that tie a file to its chain start after the rule line (16); a reader looks at this
// many of them.
inline constexpr size_t kHeaderChainLinesFrom = 17;
inline constexpr size_t kHeaderChainLinesMax = 4;

// The text of a log point, for the "-- Log Start: " and "-- Log End: " lines.
inline std::string LogPointText(const CBinlogPosition& position) {
    return "server " + std::to_string(position.FileServerId) + ", file created " +
           std::to_string(position.FileCreated) + ", " + position.File + ":" +
           std::to_string(position.Position);
}
