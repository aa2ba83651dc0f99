#pragma once
// The comment lines at the top of every backup file, as the backup-file writer puts them and
// the backup-file set reads them back. Thread safety: constants only.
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
// The last line of every file the writer completes is kBackupFileEndLine, with the line end
// (blanks and line ends may follow when a file was copied around). A file with the title line
// that does not end so was cut short: a restore refuses it.
// (CheckBackupFileComplete in engine/BackupFileSet.h reads the first and the last bytes.)
#include <cstddef>
#include <string_view>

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

inline constexpr std::string_view kBackupFileEndLine = "-- End of the backup file";

inline constexpr size_t kHeaderKindLine = 8;
inline constexpr size_t kHeaderTimeCodeLine = 10;
inline constexpr size_t kHeaderBehindTimeCodeLine = 12;
inline constexpr size_t kHeaderBehindFileLine = 14;
inline constexpr size_t kHeaderMinLines = 16;
