#pragma once
// The fixed statements around each row event of a fragment: the binary-log converter writes
// them, the restore and the replayed-row check recognise them. The assembly is followed by its
// expression and a closing parenthesis.
// Thread safety: constants.
#include <string_view>

inline constexpr std::string_view kFragmentAssembly = "SET @sql = CONCAT(";
inline constexpr std::string_view kFragmentPrepare = "PREPARE WEXLARRUN FROM @sql";
inline constexpr std::string_view kFragmentExecute = "EXECUTE WEXLARRUN";
