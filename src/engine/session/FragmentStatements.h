#pragma once
// The fixed statements around each row event of a fragment: the binary-log converter writes
// them, the restore and the replayed-row check recognise them. The assembly is followed by its
// expression and a closing parenthesis.
// Thread safety: constants.
#include <string_view>

inline constexpr std::string_view kFragmentAssembly = "SET @sql = CONCAT(";
inline constexpr std::string_view kFragmentPrepare = "PREPARE WEXLARRUN FROM @sql";
inline constexpr std::string_view kFragmentExecute = "EXECUTE WEXLARRUN";
// The start of an assembled check that a row image is (or is no longer) in its table, followed
// by the table, the row's WHERE and "INTO @TRIGGERS_OK".
inline constexpr std::string_view kFragmentRowPresent =
    "SELECT @TRIGGERS_OK AND COUNT(*) > 0 FROM ";
inline constexpr std::string_view kFragmentRowAbsent = "SELECT @TRIGGERS_OK AND COUNT(*) = 0 FROM ";

// LOAD DATA logged as a statement: the loaded file's bytes travel in the fragment as
// assignments to a user variable named after the file, kFragmentLoadFile followed by the
// source's file id:
//   SET @<name> = X'<hex>'                       the first block of the file
//   SET @<name> = CONCAT(@<name>, X'<hex>')      each block after it
//   LOAD DATA LOCAL INFILE '<name>' ...          the statement, which loads them
//   SET @<name> = NULL                           after it: the bytes are no longer needed
// A session that replays fragments keeps the bytes on the client instead of running the
// assignments, and serves them as the LOCAL INFILE of that name (CLoadDataFiles).
inline constexpr std::string_view kFragmentLoadFile = "BRISKLYN_LOAD_DATA_";
