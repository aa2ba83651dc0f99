#pragma once
// A single gzip-compressed file (not an archive), on zlib.
// Thread safety: free functions without shared state; safe from any thread.
#include <cstdint>
#include <limits>
#include <stop_token>
#include <string>

#include "tasks/archive/ArchiveExtraction.h"

// True when the file is a regular file (opened without waiting: a FIFO or a device in its place
// is refused at once) and begins with the two gzip signature bytes.
bool HasGzipSignature(const std::string& path);

// Decompresses the gzip file `source` (one member or several in a row) into `target`,
// created or replaced with mode 0600; a link at `target` is not followed (that fails).
// 0 on success. kExtractFailed when `source` cannot be read, is no regular file (never waited
// on), is not gzip, is damaged or ends early, `target` cannot be written, or `stop` was
// requested (checked between the blocks read); kExtractTooLarge before `target` would hold more
// than UnpackBudget of its folder and `limit`; then a `target` this call opened is removed.
int GunzipFile(const std::string& source, const std::string& target, std::stop_token stop = {},
               uint64_t limit = std::numeric_limits<uint64_t>::max());
