#pragma once
// g_DataFolder: the folder that holds every data file, ending with "/". Start-up sets it and
// creates its Logs/, History/ and Temp/ folders before any data file is used; moving the data
// folder from the options changes it. Every data-file path is built from it.
// Thread safety: safe to share; every member takes mutex_, readers get a copy.
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/OwnedPath.h"

inline constexpr const char* kLogsFolderName = "Logs/";
inline constexpr const char* kHistoryFolderName = "History/";
inline constexpr const char* kTempFolderName = "Temp/";

class CDataFolder {
  public:
    // A copy of the path ("" until start-up sets it).
    std::string Get() const;
    // Sets the path; a "/" is appended when it lacks one (an empty path stays empty).
    void Set(std::string path);

    // Notes that the data file `path` could be read by others and was made its owner's alone
    // (`shared`: its group's alone), for the process to say so once (TakeMendedFiles).
    void NoteMendedFile(const std::string& path, bool shared);
    // The sentences on the files noted since the last call, each once (MendedFileText), in the
    // order noted; the notes are cleared.
    std::vector<std::string> TakeMendedFiles();

  private:
    mutable std::mutex mutex_;
    std::string path_;                 // guarded by mutex_
    std::vector<std::string> mended_;  // guarded by mutex_: sentences not yet taken
};

extern CDataFolder g_DataFolder;

// The full path of `relative` below g_DataFolder + `area` (kLogsFolderName or
// kHistoryFolderName), for paths read from data files or records (a task's LogPath,
// HistoryFilePath, an index's Tail_Path). Backslashes from older files count as "/". 0 with
// `full` set when the path stays inside that folder (after resolving "." and ".."), -1 with
// `full` empty when it leaves it or no data folder is set.
int ResolveDataPath(const char* area, const std::string& relative, std::string& full);

// Creates a data folder with its missing parents, owner only (0700). 0 on success (also when
// it exists), otherwise the errno value of the failed step. Callers that write a whole data
// file return that value as their own result.
int CreateDataFolder(const std::string& path);

// Whose changes a process takes in the data folder `folder`: its own user's and root's; and
// where `folder` is `sharedDataFolder`, the data folder of the folder shared by all users
// (SharedDataFolder), and that shared folder belongs to root or this user, is shared by its
// group (setgid and writable by that group: SharedFolderMode.h) and this user is a member of
// that group (never root), that group's members' too.
CPathTrust DataFolderTrust(const std::string& folder, const std::string& sharedDataFolder);

// Whether the data folder `folder` (ending with "/") can be trusted with this process's runs:
// that nobody it does not trust (DataFolderTrust) could have written what it reads there
// (tasks, options, run logs, histories, the notes of running tasks), nor read the data files,
// as the runtime folder is checked (RuntimeFolder.h).
// - Every folder above it, and every link on the way to it, belongs to this process's user or
//   root (or the shared folder's group) and nobody else may write in it unless it is sticky, as
//   ssh checks the folders above a key (ResolveTrustedPath).
// - The folder and everything in it (not what Temp/ holds, nor lock files, which hold nothing
//   a run reads) belong to this user or root, or lie in the shared folder's group, and nobody
//   else may write in them; so root takes no folder of another user, nor one that anyone but
//   root may write, the shared folder of a group included (its tasks run as a member of the
//   group, never as root).
// - Nothing in it is a symbolic link: the programs follow no link in a data folder.
// - No data file in it may be read by anyone else (WorkFor.dat, read by every user, aside): one
//   of this user that others may read is made its owner's alone (in the shared folder, its
//   group's alone), and noted (g_DataFolder.NoteMendedFile); one that cannot be is refused.
// The files of the tasks' folders under Logs/ and History/ are held to that rule as they are
// read (CheckOpenedDataFile), not here: their folders are checked here. 0 when it may be used,
// also when it is missing (it is made for its owner alone, or its group), but for the shared
// data folder of a shared folder that is not there (root makes it; SharedFolderCommand); -1
// with `problem` naming the first path refused and why, and who else may write there, in the
// words the runtime folder is refused in ("the data folder /d/ belongs to another user", "the
// data file /d/tasks.tsk may be written by other users (every user); ...", "the folder /srv/
// above the data folder /srv/d/ may be written by other users (the members of the group staff:
// bob); ...", "the lock file /d/Runs/4.lock is not a regular file (remove it)").
int CheckDataFolder(const std::string& folder, const std::string& sharedDataFolder,
                    std::string& problem);

// Whether a file that is open (`fd`) to be read as a data file, of status `st` (fstat of the
// descriptor, before any byte is used), may be read: when `path` lies below g_DataFolder, it
// must pass CheckDataFolder's rule for the data folder in use (a file others may read is made
// its owner's alone where it can be, and noted). 0 when it may (also for a path outside the
// data folder, or when none is set); kPathNotOwned, kPathOpen or kPathVisible (OwnedPath.h)
// when not: DataFileProblem (DataFileRead.h) says why.
int CheckOpenedDataFile(const std::string& path, int fd, const struct stat& st);

// The command that makes the shared folder `shared` (`exists`: that makes the folder there a
// folder its group shares), after "root makes it ...": "install -d -o root -g brisklyn -m 2770
// /var/lib/brisklyn".
std::string SharedFolderCommand(const std::string& shared, bool exists);

// For a start of a program on the data folder `folder`: where it is the shared data folder
// (`sharedDataFolder`), that the shared folder is there (no start makes it: root makes it once,
// with the setgid bit and for its group), and, where the data folder is not there yet and would
// be made, that the shared folder is shared by its group (IsGroupSharedFolder), or what is made
// in it would be the maker's alone. 0 when the start may go on; -1 with `problem` saying why
// not and which command makes it ("the shared folder /var/lib/brisklyn/ is not there; root
// makes it once, ...: install -d -o root -g brisklyn -m 2770 /var/lib/brisklyn"). Makes nothing.
int CheckSharedFolderForStart(const std::string& folder, const std::string& sharedDataFolder,
                              std::string& problem);

// The path of `path` below the data folder g_DataFolder (compared lexically), without a leading
// "/". True with `relative` set when it lies there.
bool DataFolderRelativePath(const std::string& path, std::string& relative);

// True when the data folder in use is shared by a group (DataFolderTrust).
bool IsSharedDataFolderInUse();

// The sentence that says once that the data file `path` could be read by others and is now its
// owner's (`shared`: its group's) alone.
std::string MendedFileText(const std::string& path, bool shared);
