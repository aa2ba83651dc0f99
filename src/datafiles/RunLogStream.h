#pragma once
// Appending entries to a run log (RunLogFiles.h gives its form), and reading them, without
// loading its tree.
//
// A run log gains a batch of entries a few times a second while its run lasts, and a large
// run writes two entries a table. Loading, changing and saving the whole document for each
// batch made the writer's memory follow the run log's size and its time grow with the square
// of it. The file is one encrypted document whose "Count"/"Total" stands before the entries,
// so no append can leave the bytes before the new entries as they are (the cipher chains every
// block to the one before): the file is rewritten, but as a stream. Its plain text is read
// piece by piece and copied to a new file behind the new Total, the new entries go before the
// root's closing line, and the new file replaces the old one atomically. Memory stays a few
// pieces, whatever the size of the run log; the old file stays as it was until the new one is
// complete, so a cut append leaves the old file.
//
// Only a file exactly as this program prints a run log is rewritten so: its plain text is
// the printed counted document (the same declaration, indentation and line ends), Total is a
// decimal without sign or leading zeros, the padding is whole, and every byte is one the
// printer writes (text, tab, CR, LF, valid UTF-8). Anything else is left to the loading
// writer, which reads what any writer made and refuses what cannot be read.
//
// Thread safety: safe to call from any thread; the file's data-file lock is held throughout.
#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "model/LogRecords.h"

inline constexpr const char* kRunLogRootTag = "Log_File";

// Adds the record as the root's new last child "Log<number>" with "Time", "Type" and "Info":
// the one layout of an entry, for both writers. The cursor ends on the root. 0, or -1.
int AddRunLogEntry(CDataDocument& doc, int number, const CLogRecord& record);

enum class RunLogAppend : int {
    kAppended = 0,      // the entries are in the file
    kWriteFailed = -1,  // the file was fit for it, but the new one could not be written; the
                        // old file is as it was
    kNotStreamed = 1,   // nothing was written: no such file, no password, a file in another
                        // form or one that cannot be read; the loading writer must decide
};

// Appends `records` in order as the entries Log<Total>, Log<Total+1>, ... of the run log at the
// full path `path` and raises its Total by their number (records that would take Total past
// INT_MAX are left out). `added` is set to the number of entries written (0 unless
// kAppended).
RunLogAppend StreamRunLogEntries(const std::string& path, const std::vector<CLogRecord>& records,
                                 int& added);

enum class RunLogRead : int {
    kRead = 0,         // `records` holds the run log's records
    kNotStreamed = 1,  // `records` is empty: the loading reader must read the file
};

// Reads the entries Log0 .. Log<Total-1> of the run log at the full path `path` into `records`
// (emptied first), an entry at a time, so that reading a large run log does not build its
// tree. Only a file as this program prints it, with every entry below Total present and in
// order, is read so (RunLogFiles.h's LoadRunLog reads it alike); anything else gives
// kNotStreamed.
RunLogRead StreamRunLogRecords(const std::string& path, std::vector<CLogRecord>& records);
