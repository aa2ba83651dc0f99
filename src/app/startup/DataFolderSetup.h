#pragma once
// The folders the start-up settles before anything else: the user's documents folder, the
// folder shared by all users and the program's folder; the data folder with its Logs/,
// History/ and Temp/ folders (the default data files are datafiles/DefaultDataFiles.h's).
// Thread safety: UI thread only (messages go through the UI services).
#include <cstdint>
#include <string>

#include "app/startup/DataFolderLock.h"
#include "platform/Environment.h"

struct CBaseFolders {
    std::string Documents;  // the user's documents folder, no trailing '/'
    std::string Public;     // the folder shared by all users, no trailing '/'
    std::string Program;    // the program's folder, ending with '/'
};

// The three base folders for `env`, the program's folder given (ending with '/'). 1 with `out`
// filled; 0 when any of them is empty (`out` then unchanged).
int GetBaseFolders(const CEnvironment& env, const std::string& programFolder, CBaseFolders& out);

// Creates the folder with its missing parents (owner only). 1 when it exists afterwards; 0
// after the message "Failed to create the folder \"<path>\"!" (error icon).
int EnsureFolder(const std::string& path);

// Reads the work-for file of the shared settings folder (a missing or unreadable one counts as
// "0"; none is made: the shared folder and its tree are made by root and the "work for"
// option), sets g_DataFolder below the documents or the shared folder as its value says,
// creates the data folder with Logs/ and History/, and empties Temp/ (EmptyTempFolder: the
// unpack folders of runs going on in other processes stay). `other` gets the
// candidate not chosen and `workFor` 1 when the shared folder was chosen, else 0.
// A shared data folder (with its Logs/ and History/) that this user cannot create counts as
// "0": the data folder is then the user's own; one that would be made in a shared folder its
// group does not share is refused (CheckSharedFolderForStart).
// Before Temp/ is emptied, `lock` takes the data folder's lock: a folder another copy of the
// program uses is left as it is.
// kSetUpDone; kSetUpFailed when a data folder cannot be created (after EnsureFolder's
// message); kSetUpInUse when another copy holds its lock; kSetUpRefused, with `problem` saying
// why, when other users could change the data folder (CheckDataFolder), the shared folder is
// not as a start needs it (CheckSharedFolderForStart), or its lock file cannot be made or taken
// (CDataFolderLock::Take): nothing is made or removed in it.
enum SetUpDataFoldersResult : int {
    kSetUpDone = 1,
    kSetUpFailed = 0,
    kSetUpInUse = -1,
    kSetUpRefused = -2,
};
int SetUpDataFolders(const CEnvironment& env, const CBaseFolders& base, CDataFolderLock& lock,
                     std::string& other, int32_t& workFor, std::string& problem);
