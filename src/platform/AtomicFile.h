#pragma once
// Whole-file reads and atomic whole-file writes.
// Thread safety: pure functions (CAtomicFileWriter: one thread at a time); two writers of one path
// must be serialised by the caller (the last rename wins, but neither ever leaves a half-written
// file behind). Writers that must not replace a file use CreateFileAtomically, which is safe
// between processes too.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Reads the whole file into `bytes`. 0 on success; -1 when it cannot be opened or read
// (`bytes` is then left as it was).
int ReadWholeFile(const std::string& path, std::string& bytes);

// Reads the regular file at `path` from its start in pieces of at most `piece` bytes, handing
// each to `take`, which returns false to stop. 0 when the file was read to its end; 1 when
// `take` stopped it; -1 when it cannot be opened or read (errno tells why: ENOENT for no
// file).
int ReadFileInPieces(const std::string& path, size_t piece,
                     const std::function<bool(std::string_view)>& take);
// The same from the open descriptor `fd` (which stays open), from where it stands.
int ReadFileInPieces(int fd, size_t piece, const std::function<bool(std::string_view)>& take);

// Reads `size` bytes at `offset` of the file open at `fd` into `data`, going on after short
// and interrupted reads; the descriptor's position stays. The number of bytes read: fewer than
// `size` where the file ends first (errno 0) or a read fails (errno tells why).
size_t ReadFileAt(int fd, uint64_t offset, void* data, size_t size);

// Replaces `path` with `bytes`: writes a temporary file beside it, flushes it to the disk,
// renames it over the target and flushes the folder. A file that was there keeps its owner,
// group and permissions (the owner only as far as this process may give it: root always);
// a new file gets `mode` (owner only by default), whatever the umask (in a folder its group
// shares, for that group too: SharedFolderMode.h). 0 on success; -1 on any
// failure, in which case the old file (if any) is unchanged and no temporary file is left
// behind.
int WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Creates `path` with `bytes` only where nothing is: the temporary file is flushed as above,
// then put in place without replacing anything (RenameNoReplace), so a file another process
// makes meanwhile is never overwritten. 0 when created; EEXIST when something is there (it
// is left as it is); -1 on any other failure (no temporary file is left behind).
int CreateFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Renames `from` to `to` only while nothing is at `to`. 0, or the errno of the failure
// (EEXIST when `to` is taken).
int RenameNoReplace(const std::string& from, const std::string& to);

// A file replaced as WriteFileAtomically replaces it (owner, group and permissions kept), its
// bytes given piece by piece, so that a large file is rewritten without being held whole: a
// temporary file beside the target takes the bytes, Commit flushes it and renames it over the
// target. Until Commit the target is as it was; a writer destroyed or failed before it removes
// its temporary file.
class CAtomicFileWriter {
  public:
    CAtomicFileWriter() = default;
    ~CAtomicFileWriter();
    CAtomicFileWriter(const CAtomicFileWriter&) = delete;
    CAtomicFileWriter& operator=(const CAtomicFileWriter&) = delete;

    // Creates the temporary file beside `path` with the old file's owner, group and
    // permissions, else `mode`. 0, or -1 (nothing is left).
    int Open(const std::string& path, mode_t mode = 0600);
    // Appends `bytes` to the temporary file. 0, or -1 (then Commit fails too).
    int Write(std::string_view bytes);
    // Appends the first `length` bytes of the file open at `fd` (read from its start, whatever
    // its position), copied by the kernel where it can. 0, or -1 (then Commit fails too; a
    // file shorter than `length` fails).
    int CopyFrom(int fd, uint64_t length);
    // Flushes and closes the temporary file (with the permissions the target has now, where
    // there is one), renames it over the target and flushes the folder. 0; -1 when anything failed
    // before or now (the target is unchanged and the temporary file removed). `placed`, where
    // given, receives the status of the file now at the path, taken after the rename (st_ino 0 when
    // what stands there is not the file just written: another writer came between).
    int Commit(struct stat* placed = nullptr);

  private:
    void Abandon();
    // Counts bytes written to the temporary file, and starts the disk's write of each
    // megabyte as it fills.
    void Written(uint64_t bytes);

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
    uint64_t written_ = 0;
    uint64_t writtenBack_ = 0;  // the bytes whose write to the disk has been started
};
