#include "engine/sql/BackupFileSet.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <new>
#include <set>

#include "engine/dump/BackupFileHeader.h"
#include "engine/sql/MappedFileReader.h"
#include "engine/sql/ZipProbe.h"
#include "platform/AsciiCase.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/LocalSocket.h"

namespace {

void SplitPath(const std::string& path, std::string& folder, std::string& fileName) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        fileName = path;
    } else {
        folder = path.substr(0, slash + 1);
        fileName = path.substr(slash + 1);
    }
}

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The first `count` lines of `text` (CR LF counts as LF), and whether it has that many.
bool FirstLines(const std::string& text, size_t count, std::vector<std::string>& lines) {
    lines.clear();
    size_t from = 0;
    while (lines.size() < count) {
        const size_t lineFeed = text.find('\n', from);
        const size_t end = lineFeed == std::string::npos ? text.size() : lineFeed;
        size_t cut = end;
        if (lineFeed != std::string::npos && cut > from && text[cut - 1] == '\r')
            --cut;
        lines.push_back(text.substr(from, cut - from));
        if (lineFeed == std::string::npos)
            break;
        from = lineFeed + 1;
    }
    return lines.size() >= count;
}

// How much of a file's end is read for its closing lines.
constexpr size_t kTailBytes = 4096;

// The first `headSize` and the last `tailSize` bytes of the regular file at `path` (less when
// it is shorter). false when it cannot be opened or read.
bool ReadHeadAndTail(const std::string& path, size_t headSize, size_t tailSize, std::string& head,
                     std::string& tail) {
    int fd = -1;
    struct stat st {};
    if (OpenRegularFileToRead(path, fd, st) != 0)
        return false;
    const CFileHandle file(fd);
    auto readAt = [fd](off_t offset, size_t size, std::string& out) {
        out.assign(size, '\0');
        out.resize(ReadFileAt(fd, uint64_t(offset), out.data(), size));
        return out.size() == size;
    };
    const auto size = static_cast<size_t>(st.st_size);
    const size_t tailFrom = size - std::min(size, tailSize);
    return readAt(0, std::min(size, headSize), head) &&
           readAt(off_t(tailFrom), size - tailFrom, tail);
}

// `tail` without the blanks and line ends after its last line.
std::string_view WithoutTrailingBlanks(std::string_view tail) {
    while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t' || tail.back() == '\r' ||
                             tail.back() == '\n'))
        tail.remove_suffix(1);
    return tail;
}

// The line before `end` in `text` (what comes after its last line end), and `text` cut to
// what lies before that line.
std::string_view TakeLastLine(std::string_view& text) {
    text = WithoutTrailingBlanks(text);
    const size_t lineStart = text.rfind('\n');
    const std::string_view line =
        text.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1);
    text.remove_suffix(line.size());
    return line;
}

// The lines right before the closing line of the file at `path` that the writer puts there
// (above its digest line, when it has one): the point of its "-- Log End: " line, and the table of
// a "-- Row Applier: " line before it;
// "" for each that is not there (nor anything when the file does not end with the closing
// line).
void ReadFileEnd(const std::string& path, std::string& logEnd, std::string& rowApplier) {
    logEnd.clear();
    rowApplier.clear();
    std::string head, tail;
    if (!ReadHeadAndTail(path, 0, kTailBytes, head, tail))
        return;
    std::string_view last = WithoutTrailingBlanks(tail);
    if (!last.ends_with(kBackupFileEndLine))
        return;
    last.remove_suffix(kBackupFileEndLine.size());
    std::string_view logEndLine = TakeLastLine(last);
    if (logEndLine.starts_with(kContentDigestPrefix))
        logEndLine = TakeLastLine(last);
    if (!logEndLine.starts_with(kLogEndPrefix))
        return;
    logEnd = logEndLine.substr(kLogEndPrefix.size());
    const std::string_view applierLine = TakeLastLine(last);
    if (applierLine.starts_with(kRowApplierPrefix))
        rowApplier = applierLine.substr(kRowApplierPrefix.size());
}

// ReadEntry's result for a file read whole whose time code is not the one expected.
constexpr int kEntryOtherBackup = -10;

// Reads the header of the file at `path` into `entry` (Path, Folder and FileName set too).
// kAddFileFailed when the file cannot be opened, the header is malformed, or a non-empty
// `expectedTimeCode` is not met by a file without a header; kEntryOtherBackup, the entry
// filled, when the header carries another time code. A full backup's behind-file line is read
// only when a time code is expected.
int ReadEntry(const std::string& path, int32_t headerBytes, const std::string& expectedTimeCode,
              CBackupFileEntry& entry, const std::string& readFrom) {
    CMappedFileReader reader;
    if (reader.Open(readFrom) != 0)
        return kAddFileFailed;
    entry.Path = path;
    SplitPath(path, entry.Folder, entry.FileName);
    std::string text;
    if (reader.ReadChunk(text, headerBytes > 0 ? uint64_t(headerBytes) : 0) != kReadDelivered)
        text.clear();
    reader.Close();

    std::vector<std::string> lines;
    FirstLines(text, kHeaderChainLinesFrom + kHeaderChainLinesMax, lines);
    const bool header = lines.size() >= kHeaderMinLines &&
                        StartsWith(lines[kHeaderTimeCodeLine], kHeaderTimeCodePrefix);
    if (!header)
        return expectedTimeCode.empty() ? 0 : kAddFileFailed;
    entry.TimeCode = lines[kHeaderTimeCodeLine].substr(kHeaderTimeCodePrefix.size());
    for (size_t i = kHeaderChainLinesFrom; i < lines.size(); ++i) {
        if (StartsWith(lines[i], kHeaderChainPrefix))
            entry.ChainId = lines[i].substr(kHeaderChainPrefix.size());
        else if (StartsWith(lines[i], kHeaderLogStartPrefix))
            entry.LogStart = lines[i].substr(kHeaderLogStartPrefix.size());
        else
            break;
    }
    if (!entry.ChainId.empty()) {
        std::string rowApplier;
        ReadFileEnd(readFrom, entry.LogEnd, rowApplier);
    }

    const int met =
        expectedTimeCode.empty() || expectedTimeCode == entry.TimeCode ? 0 : kEntryOtherBackup;
    const std::string& kindLine = lines[kHeaderKindLine];
    const std::string& behindFileLine = lines[kHeaderBehindFileLine];
    const std::string& behindTimeCodeLine = lines[kHeaderBehindTimeCodeLine];
    if (kindLine == kHeaderFullBackup) {
        entry.Kind = kBackupFileFull;
        if (!expectedTimeCode.empty() && StartsWith(behindFileLine, kHeaderBehindFilePrefix))
            entry.BehindFile = behindFileLine.substr(kHeaderBehindFilePrefix.size());
        return met;
    }
    if (kindLine == kHeaderIncrementalFragment)
        entry.Kind = kBackupFileIncremental;
    else if (kindLine == kHeaderDifferentialFragment)
        entry.Kind = kBackupFileDifferential;
    else
        return kAddFileFailed;
    if (!StartsWith(behindFileLine, kHeaderBehindFilePrefix) ||
        !StartsWith(behindTimeCodeLine, kHeaderBehindTimeCodePrefix)) {
        return kAddFileFailed;
    }
    entry.BehindFile = behindFileLine.substr(kHeaderBehindFilePrefix.size());
    entry.BehindTimeCode = behindTimeCodeLine.substr(kHeaderBehindTimeCodePrefix.size());
    return met;
}

// Why `followed`, the file that `file` names as the one before it, read with a time code that
// is not the one `file` expects there, is not that file: of another chain, or of another
// backup of the chain (files renamed or put in the wrong place).
std::string OtherBackupProblem(const CBackupFileEntry& file, const CBackupFileEntry& followed) {
    if (!file.ChainId.empty() && !followed.ChainId.empty() && file.ChainId != followed.ChainId)
        return "it belongs to another backup chain";
    const std::string expected = file.Kind == kBackupFileFull ? file.TimeCode : file.BehindTimeCode;
    return "it follows the backup of " + expected + ", and that file is of the backup of " +
           followed.TimeCode;
}

// A behind-file name is followed only when it names a file of the same folder: a bare name,
// no folder part (either slash), not "." or "..".
bool IsBareFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool HasSqlExtension(const std::string& name) {
    return name.size() > 4 && AsciiToLower(name.substr(name.size() - 4)) == ".sql";
}

// Before each file of a split full backup named the file written just before it, every further
// file named the backup's first file: the files between the first and the one a fragment
// follows are found only by looking for them. These are the ".sql" files of the folder of
// `first` (besides those in `known`) that carry its time code and name it, in the order they
// were written (their last change, then their names). Files that cannot be read are left out.
std::vector<CBackupFileEntry> FilesNamingFirst(const CBackupFileEntry& first, int32_t headerBytes,
                                               const std::set<std::string>& known) {
    struct Found {
        std::filesystem::file_time_type written;
        CBackupFileEntry entry;
    };
    std::vector<Found> found;
    std::error_code ec;
    const std::string folder = first.Folder.empty() ? std::string(".") : first.Folder;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        const std::string path = first.Folder + name;
        if (!HasSqlExtension(name) || known.count(path) != 0 || !item.is_regular_file(ec))
            continue;
        CBackupFileEntry entry;
        if (ReadEntry(path, headerBytes, first.TimeCode, entry, path) != 0 ||
            entry.Kind != kBackupFileFull || entry.BehindFile != first.FileName)
            continue;
        const std::filesystem::file_time_type written = item.last_write_time(ec);
        found.push_back({ec ? std::filesystem::file_time_type::min() : written, std::move(entry)});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.written != b.written ? a.written < b.written : a.entry.Path < b.entry.Path;
    });
    std::vector<CBackupFileEntry> entries;
    for (Found& f : found)
        entries.push_back(std::move(f.entry));
    return entries;
}

}  // namespace

int CBackupFileSet::AddFile(const std::string& path, int32_t headerBytes,
                            const CSourceFileItem* source, const std::string& expectedTimeCode) {
    HeaderBytes = headerBytes;
    MissingFile.clear();
    BrokenLink = CBackupFileLink();
    try {
        auto findEntry = [this](const std::string& p) -> int {
            for (size_t i = 0; i < Entries.size(); ++i) {
                if (Entries[i].Path == p)
                    return int(i);
            }
            return -1;
        };

        // Walk back along the chain, reading each header, until it reaches a file the set
        // holds or a full backup that follows nothing. Nothing changes in the set until the
        // whole chain is known to be sound. chain[0] is the file asked for, chain[k + 1] the
        // file that chain[k] follows.
        std::vector<CBackupFileEntry> chain;
        std::vector<std::string> replaced;  // held entries that did not know their predecessor
        std::set<std::string> visited;
        std::string heldBase;  // the held file the chain ends on; "" when it ends on a new one
        std::string currentPath = path;
        std::string currentExpected = expectedTimeCode;
        for (size_t level = 0;; ++level) {
            const int broken = level == 0 ? kAddFileFailed : kAddFileChainBroken;
            CBackupFileEntry entry;
            std::string readFrom = ReadFrom ? ReadFrom(currentPath) : std::string();
            if (readFrom.empty())
                readFrom = currentPath;
            const int read = ReadEntry(currentPath, HeaderBytes, currentExpected, entry, readFrom);
            if (read != 0 && level == 0)
                return broken;
            if (level != 0) {
                // A file that is there is named for what is wrong with it, never as missing.
                const CBackupFileEntry& follower = chain.back();
                std::string why;
                std::error_code ec;
                if (read == kEntryOtherBackup)
                    why = OtherBackupProblem(follower, entry);
                else if (read != 0 && !std::filesystem::exists(readFrom, ec))
                    MissingFile = currentPath;
                else if (read != 0)
                    why = "that file cannot be read as a backup file";
                else if (visited.count(currentPath) != 0)
                    why = "the chain runs in a circle back to that file";
                else
                    why = BackupFileLinkProblem(follower, entry);
                if (!MissingFile.empty())
                    return broken;
                if (!why.empty()) {
                    BrokenLink = {follower.Path, currentPath, std::move(why)};
                    return kAddFileNotContinued;
                }
            }
            visited.insert(currentPath);
            const int held = findEntry(currentPath);
            if (level == 0 && source != nullptr)
                entry.SourceItem = *source;
            if (held >= 0) {
                const CBackupFileEntry& stored = Entries[size_t(held)];
                if (stored.TimeCode != entry.TimeCode) {
                    if (level == 0)
                        return kAddFilePathClash;
                    BrokenLink = {chain.back().Path, currentPath,
                                  OtherBackupProblem(chain.back(), stored)};
                    return kAddFileNotContinued;
                }
                if (!stored.BehindFile.empty() || entry.BehindFile.empty()) {
                    if (level == 0)
                        return held;
                    heldBase = currentPath;
                    break;
                }
                // Held as the first file of its backup, but this reading knows the file it
                // follows: it takes the held entry's place, keeping the caller's record.
                if (level != 0 || source == nullptr)
                    entry.SourceItem = stored.SourceItem;
                replaced.push_back(currentPath);
            }
            const bool firstOfBackup = entry.Kind == kBackupFileFull && entry.BehindFile.empty();
            chain.push_back(std::move(entry));
            if (firstOfBackup)
                break;
            const CBackupFileEntry& last = chain.back();
            const std::string next = last.Folder + last.BehindFile;
            // A name outside the folder.
            if (!IsBareFileName(last.BehindFile)) {
                MissingFile = next;
                return kAddFileChainBroken;
            }
            currentExpected = last.Kind == kBackupFileFull ? last.TimeCode : last.BehindTimeCode;
            currentPath = next;
        }

        // The chain reached the first file of a split full backup from a later file that names
        // it: the backup's other files that name it too (written so by earlier versions) come
        // between the two.
        const CBackupFileEntry& first =
            heldBase.empty() ? chain.back() : Entries[size_t(findEntry(heldBase))];
        const CBackupFileEntry* naming =
            heldBase.empty() ? (chain.size() > 1 ? &chain[chain.size() - 2] : nullptr)
                             : &chain.back();
        if (first.Kind == kBackupFileFull && first.BehindFile.empty() && naming != nullptr &&
            naming->Kind == kBackupFileFull && naming->BehindFile == first.FileName) {
            std::vector<CBackupFileEntry> between;
            for (CBackupFileEntry& entry : FilesNamingFirst(first, HeaderBytes, visited)) {
                const int held = findEntry(entry.Path);
                if (held >= 0) {
                    const CBackupFileEntry& stored = Entries[size_t(held)];
                    if (!stored.BehindFile.empty())
                        continue;  // already in its place after the first file
                    entry.SourceItem = stored.SourceItem;
                    replaced.push_back(entry.Path);
                }
                between.push_back(std::move(entry));
            }
            // The chain runs from the newest file back: the earliest written goes last.
            const auto at = heldBase.empty() ? chain.end() - 1 : chain.end();
            chain.insert(at, std::make_move_iterator(between.rbegin()),
                         std::make_move_iterator(between.rend()));
        }

        // Insert from the oldest file forward; r is the index of the file just placed.
        for (const std::string& p : replaced) {
            const int i = findEntry(p);
            if (i >= 0)
                Entries.erase(Entries.begin() + i);
        }
        int r = 0;
        if (!heldBase.empty()) {
            r = findEntry(heldBase);
        } else {
            Entries.push_back(std::move(chain.back()));
            chain.pop_back();
            r = int(Entries.size()) - 1;
        }
        while (!chain.empty()) {
            CBackupFileEntry entry = std::move(chain.back());
            chain.pop_back();
            if (entry.Kind == kBackupFileFull) {
                Entries.insert(Entries.begin() + (r + 1), std::move(entry));
                r = r + 1;
                continue;
            }
            // After the file followed and the other files of the backup it belongs to.
            size_t p = size_t(r) + 1;
            while (p < Entries.size() && Entries[p].TimeCode == entry.BehindTimeCode)
                ++p;
            bool older = false;
            if (entry.Kind == kBackupFileDifferential) {
                // Only the newest differential of a base backup stays.
                while (p < Entries.size() && Entries[p].BehindTimeCode == entry.BehindTimeCode) {
                    if (!(entry.TimeCode > Entries[p].TimeCode)) {
                        older = true;
                        break;
                    }
                    Entries.erase(Entries.begin() + std::ptrdiff_t(p));
                }
            }
            if (older) {
                r = 0;
                continue;
            }
            Entries.insert(Entries.begin() + std::ptrdiff_t(p), std::move(entry));
            r = r + 1;
        }
        return r;
    } catch (const std::bad_alloc&) {
        return kAddFileFailed;
    }
}

int CBackupFileSet::GetFilePaths(std::vector<std::string>& out) const {
    out.clear();
    for (const CBackupFileEntry& e : Entries)
        out.push_back(e.Path);
    return 0;
}

int CBackupFileSet::GetSourceFileItems(std::vector<CSourceFileItem>& out) const {
    out.clear();
    for (const CBackupFileEntry& e : Entries) {
        CSourceFileItem item = e.SourceItem;
        if (item.FullPath.empty()) {
            item.FullPath = e.Path;
            item.FileName = e.FileName;
        }
        out.push_back(std::move(item));
    }
    return 0;
}

std::string ReadRowApplierTable(const std::string& path) {
    std::string logEnd, rowApplier;
    ReadFileEnd(path, logEnd, rowApplier);
    return rowApplier;
}

int CheckBackupFileComplete(const std::string& path) {
    // The title line and its line end; the closing line and some room for trailing blanks.
    std::string head, tail;
    if (!ReadHeadAndTail(path, kHeaderTitleLine.size() + 2, kTailBytes, head, tail))
        return kBackupFileUnreadable;
    const std::string_view first(head);
    const std::string_view after = first.substr(std::min(first.size(), kHeaderTitleLine.size()));
    if (first.substr(0, kHeaderTitleLine.size()) != kHeaderTitleLine ||
        !(after.starts_with("\n") || after.starts_with("\r\n")))
        return kBackupFileNotOurs;
    std::string_view last = WithoutTrailingBlanks(tail);
    if (!last.ends_with(kBackupFileEndLine))
        return kBackupFileIncomplete;
    last.remove_suffix(kBackupFileEndLine.size());
    return last.empty() || last.back() == '\n' ? kBackupFileComplete : kBackupFileIncomplete;
}

std::string BackupFileLinkProblem(const CBackupFileEntry& file, const CBackupFileEntry& followed) {
    if (followed.ChainId.empty())
        return {};
    if (file.ChainId != followed.ChainId)
        return "it belongs to another backup chain";
    if (file.Kind != kBackupFileFull && !file.LogStart.empty() && !followed.LogEnd.empty() &&
        file.LogStart != followed.LogEnd)
        return "it starts in the binary log at " + file.LogStart +
               ", where the file before it "
               "ends at " +
               followed.LogEnd;
    return {};
}

void DetectBackupFileKind(const std::string& path, CSourceFileItem& item) {
    std::string folder;
    SplitPath(path, folder, item.FileName);
    const size_t dot = item.FileName.rfind('.');
    const std::string extension =
        dot == std::string::npos ? std::string() : AsciiToLower(item.FileName.substr(dot + 1));
    if (extension == "sql")
        item.Type = kSourceSqlFile;
    else if (extension == "zip")
        item.Type = ProbeZipWithoutPassword(path) == 1 ? kSourceZipOpens : kSourceZipLocked;
    else if (extension == "gz")
        item.Type = kSourceGzFile;
    else
        item.Type = kSourceNotBackup;
    item.FullPath = path;

    item.Size = 0;
    item.CreateDate = 0;
    struct statx status {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &status) == 0) {
        item.Size = status.stx_size;
        item.CreateDate = (status.stx_mask & STATX_BTIME) != 0 ? int64_t(status.stx_btime.tv_sec)
                                                               : int64_t(status.stx_mtime.tv_sec);
    }
}
