#pragma once
// What the text exports of the error reports and run logs share: the display form of a time
// (the options' date and time formats), the form of the text (UTF-8, as the records hold it,
// with this system's line ends) and writing the export file.
// Thread safety: safe to call from any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/OptionRecords.h"
#include "model/TimeHelpers.h"
#include "platform/AtomicFile.h"

// The local time of `time` as the user's options show dates and times.
inline std::string ExportTimeText(int64_t time) {
    const CSystemOptions options = g_SystemOptions.Snapshot();
    return FormatLocalDateTime(time, options.DataFormat, options.TimeFormat);
}

// The end of each exported line.
inline constexpr char kExportLineEnd[] = "\n";

// Replaces `path` with `bytes` (an export is the user's own file: readable as usual).
// 0, or -1 when it cannot be written.
inline int WriteExportFile(const std::string& path, std::string_view bytes) {
    return WriteFileAtomically(path, bytes, 0644);
}
