#pragma once
// A file written under a temporary name beside its final one and put in place only when it is
// complete: the way backup files are written, so that a run that fails, is stopped or is
// killed never leaves a file under a final name.
//
// The temporary name is "." + final name + "." + owner + ".partial", where the owner is given
// by the caller (it tells whose leftovers a file is) followed by "-" and the process id. While
// a writer has the file open it holds an exclusive flock on it, which its death releases: a
// temporary file nobody holds and whose process is gone is a leftover.
//
// Thread safety: one object per file and thread; the free functions are safe on any thread.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CPartialFile {
  public:
    CPartialFile() = default;
    // Closes an open file and removes the temporary file unless it was put in place.
    ~CPartialFile();
    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    // Creates the temporary file for `folder` (ending with "/") + `name`, for its owner alone
    // (mode 0600, whatever the umask), and locks it. With `replace` false a file already under the
    // final name refuses the claim; with it true a folder there does. 0 when open; else the errno
    // that refused it (EEXIST: the final name is taken; EISDIR: a folder has it; EBUSY:
    // another writer holds the temporary file).
    int Create(const std::string& folder, const std::string& name, const std::string& owner,
               bool replace);
    // The descriptor to write to while open, else -1.
    int Descriptor() const { return fd_; }
    // Flushes the file to the disk and closes it; it stays under its temporary name. 0, or the
    // errno of the failure (the file is closed either way).
    int Finish();
    // Renames a finished file to its final name and flushes the folder: over an existing file
    // when the claim allowed replacing, else only while the final name is free (EEXIST when
    // another file took it meanwhile). 0, or the errno of the failure.
    int PutInPlace();
    // Closes the file if open and removes what it wrote: the temporary file, or the final
    // file when it was put in place. 0 when it is gone (or was never there); else the errno
    // that kept it, and DiscardedPath (asked before) tells which file that is.
    int Discard();
    // Closes the file if open and lets it go where it stands, under whichever name it has: a
    // history journal names it, and the next run of its task finishes it.
    void Release();
    // The file Discard removes now: the final file once put in place, else the temporary one.
    const std::string& DiscardedPath() const { return inPlace_ ? finalPath_ : temporaryPath_; }

    const std::string& FinalPath() const { return finalPath_; }
    const std::string& TemporaryPath() const { return temporaryPath_; }
    bool IsOpen() const { return fd_ >= 0; }
    bool InPlace() const { return inPlace_; }

  private:
    int fd_ = -1;
    bool replace_ = false;
    bool inPlace_ = false;
    std::string finalPath_;
    std::string temporaryPath_;
};

// Puts a complete temporary file under its final name, as PutInPlace would have, for a run
// that recorded the move and was killed before it was done: renames `temporaryPath` over
// `finalPath` and flushes the folder. 0 when the file is under its final name afterwards (also
// when the temporary file is gone and something is at `finalPath`: the rename was done);
// ENOENT when neither name holds a file; the errno of a failed rename.
int FinishPartialFile(const std::string& temporaryPath, const std::string& finalPath);

// The size and modification time (nanoseconds since the epoch) of the file at `path`, by
// which a run's journal knows its complete temporary file again: a later writer's file under
// the same temporary name (the same owner and process id) differs. 0, or the errno of the
// failure (both left as they were).
int PartialFileStamp(const std::string& path, uint64_t& size, int64_t& modified);

// The temporary name of `name` for `owner` in this process.
std::string PartialFileName(const std::string& name, const std::string& owner);

// What RemovePartialFilesOfGoneWriters did: the paths it removed, and those it could not remove
// with the errno that kept each.
struct CLeftoverRemoval {
    std::vector<std::string> Removed;
    std::vector<std::pair<std::string, int>> Kept;
};

// Removes the leftovers of `owner` in `folder` (ending with "/"): temporary files named as
// CPartialFile names them for that owner whose process is gone (a zombie is gone: it holds no
// file), is this one or is `endedWriter` (a process known to have ended, such as the one whose
// run's claim was freed, whatever its id answers now), and that no writer holds, except those
// whose file name `spared` lists. The number of files removed; `what` (may be null) gets their
// paths and those of the leftovers that could not be removed, among them the files of
// `endedWriter` that something still holds (EBUSY).
int RemovePartialFilesOfGoneWriters(const std::string& folder, const std::string& owner,
                                    CLeftoverRemoval* what = nullptr,
                                    const std::vector<std::string>& spared = {},
                                    pid_t endedWriter = 0);

// Removes the temporary file `path`, named as CPartialFile names them for `owner`, when no
// writer holds it, for a file whose writer is known to have ended. 0 when it is gone; EINVAL
// when the name is not such a file's; EBUSY when a writer holds it; else the errno that kept it.
int RemovePartialFileOfEndedWriter(const std::string& path, const std::string& owner);
