#pragma once
// The summary that the wizard's last page shows: the task's name, type, servers, what it
// works on (with a backup's type: full, incremental or differential) and its schedule, as groups of
// a heading line and one indented value line. Thread safety: pure function.
#include <string>

#include "model/TaskRecord.h"

// Every line ends with CR LF; groups are separated by an empty line; the last group (the
// schedule) has no empty line after it. `typeTitle` is the task type's display name.
std::string BuildTaskSummary(const CTaskRecord& task, const std::string& typeTitle);
