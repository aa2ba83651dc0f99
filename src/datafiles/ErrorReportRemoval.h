#pragma once
// Taking error reports out of g_ErrorReports and Logs/errors.rpt together. A report is known by
// what it says (task, time, type and text), not by its position: the log writer appends to the
// file on its own thread (AppendErrors) while the list gets the same reports later on the user
// interface's thread, so positions counted in the list may name other elements of the file.
// Both functions hold g_ErrorReports' lock (which AppendErrors takes too) from the file's load
// to its save, so an append is never lost to a removal nor a removal to an append.
// Thread safety: safe on any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "model/LogRecords.h"

// Same report: task, time, type and text are equal (the log key of a run is not part of it).
bool SameErrorReport(const CLogRecord& a, const CLogRecord& b);

// Takes each of `reports` out once: the first equal entry of g_ErrorReports and the first equal
// Error element of the file at `path`. The list changes even when the file cannot be loaded or
// written (it is written whole at exit). 0; -1 when the file could not be changed.
int RemoveErrorReports(const std::string& path, const std::vector<CLogRecord>& reports);

// Takes every report of the task out of the list and the file, including reports already in
// the file that the list has not received yet. 0; -1 when the file could not be changed.
int RemoveTaskErrorReports(const std::string& path, int32_t taskId);
