/*
 * Formats from a single options snapshot, so both format codes belong to the same moment.
 */
#include "model/DisplayTime.h"

#include "model/OptionRecords.h"
#include "model/TimeHelpers.h"

void FormatDisplayTime(std::string& text, int64_t time) {
    const CSystemOptions options = g_SystemOptions.Snapshot();
    text = FormatLocalDateTime(time, options.DataFormat, options.TimeFormat);
}
