#pragma once
// g_DataFolder: the folder that holds every data file, ending with "/". Start-up sets it and
// creates its Logs/, History/ and Temp/ folders before any data file is used; moving the data
// folder from the options changes it. Every data-file path is built from it.
// Thread safety: safe to share; every member takes mutex_, readers get a copy.
#include <sys/stat.h>

#include <mutex>
#include <string>

inline constexpr const char* kLogsFolderName = "Logs/";
inline constexpr const char* kHistoryFolderName = "History/";
inline constexpr const char* kTempFolderName = "Temp/";

class CDataFolder {
  public:
    // A copy of the path ("" until start-up sets it).
    std::string Get() const;
    // Sets the path; a "/" is appended when it lacks one (an empty path stays empty).
    void Set(std::string path);

  private:
    mutable std::mutex mutex_;
    std::string path_;  // guarded by mutex_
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

// Whether the data folder `folder` (ending with "/") can be trusted with this process's runs:
// that no other user could have written what it reads there (tasks, options, run logs,
// histories, the notes of running tasks), as the runtime folder is checked (RuntimeFolder.h).
// The folder and everything in it (not what Temp/ holds, nor lock files, which hold nothing a
// run reads) must belong to this process's user or root, and neither their group nor other
// users may write in them. The files of the tasks' folders under Logs/ and History/ are held to
// that rule as they are read (CheckOpenedDataFile), not here: their folders are checked here. Root
// takes a folder of another user only when it is `sharedDataFolder`, the data folder of the folder
// shared by all users (SharedDataFolder): that user's files count as root's own there. Links are
// followed. 0 when it may be used, also when it is missing (it is made for its owner alone); -1
// with `problem` naming the first path refused and why, in the words the runtime folder is refused
// in ("the data folder /d/ belongs to another user", "the data file /d/tasks.tsk may be
// written by other users; ...").
int CheckDataFolder(const std::string& folder, const std::string& sharedDataFolder,
                    std::string& problem);

// Whether a file that is open to be read as a data file, of status `st` (fstat of the opened
// descriptor, before any byte is used), may be read: when `path` lies below g_DataFolder, it
// must pass CheckDataFolder's rule for the data folder in use (for root in the shared data
// folder, its owner's files count as root's). 0 when it may (also for a path outside the data
// folder, or when none is set); kPathNotOwned or kPathOpen (OwnedPath.h) when not:
// OwnedPathProblem("data file", path, rc, false) says why.
int CheckOpenedDataFile(const std::string& path, const struct stat& st);
