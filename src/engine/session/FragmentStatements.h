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
