/*
 * Maps a log type code to constant text that callers must not free.
 */
#include "model/LogRecords.h"

const char* LogTypeText(int32_t logType) {
    switch (logType) {
        case kLogGeneral:
            return "General Info";
        case kLogError:
            return "Error Info";
        default:
            return "";
    }
}
