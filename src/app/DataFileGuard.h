#pragma once
// The unreadable-file guard of the desktop program: while the program runs, no whole-file
// save of the main window (the task list, the saved connections, the error reports, the
// options) replaces a data file that exists but cannot be read. Such a file may hold the
// user's only copy of tasks or reports under another password or after a damage; writing the
// program's (then empty) lists over it would destroy them. The save refuses, and its caller
// shows its usual failure text. The start-up tells the user once which files it could not
// read, and why.
// Thread safety: the free functions on any thread (each probe reads the file under its
// data-file lock); CDataFileGuard on the UI thread only.
#include <string>
#include <vector>

#include "datafiles/DataFileDiagnosis.h"

enum DataFileState : int {
    kDataFileMissing = 0,     // no file at the path
    kDataFileReadable = 1,    // read, decrypted and parsed with the expected root
    kDataFileUnreadable = 2,  // something is there that cannot be read as that data file
};

// What is at `path`, read as a data file with the root `rootTag` and the data-file password.
DataFileState ProbeDataFile(const std::string& path, const std::string& rootTag);

// A data file the start-up could not read, and why.
struct CKeptDataFile {
    std::string path;
    CDataFileDiagnosis why;
};

// The guard of one run of the program: the files the start-up could not load (a file that
// decrypts but whose list is cut short counts too) stay refused for the whole run, and any
// other file is probed at the moment of the save.
//
// It is also the one place that knows whether the window could read its data files at all.
// Once the start-up kept a file, the window holds none of the data files (no task, connection
// or report; see LoadStartupData): it runs no task and takes no task role, asks nothing that
// those files would answer (the start-at-log-in question), opens no dialog whose result would
// have to be saved, and writes nothing of the user's (no data file, no options, no
// "WorkFor.dat", no start-at-log-in entry, not its own settings file: a change of look lasts
// for the session). Every such writer asks MayWrite first.
class CDataFileGuard {
  public:
    // Refuses `path` from now on; `why` tells the user why it cannot be read.
    void Keep(const std::string& path, CDataFileDiagnosis why = {});
    // False once the start-up could not read a data file: the window writes nothing of its own.
    bool MayWrite() const { return kept_.empty(); }
    // True when a whole-file save may put a new file at `path`: the window may write, `path`
    // is not kept, and nothing is there or a readable data file with the root `rootTag`.
    bool MayReplace(const std::string& path, const std::string& rootTag) const;
    std::vector<std::string> KeptFiles() const;
    const std::vector<CKeptDataFile>& Kept() const { return kept_; }
    // True when the start-up could not read `path` (Keep).
    bool IsKept(const std::string& path) const;

  private:
    std::vector<CKeptDataFile> kept_;
};

// The one warning of the start-up about data files that exist but cannot be read: each file
// with its reason, what the user can do (the password of another program, DataPasswordDiffers-
// Text; a copy of a damaged file from a backup), and that the window then holds, runs and
// writes nothing while the program runs.
std::string UnreadableDataFilesText(const std::vector<CKeptDataFile>& files);

// The one refusal of a command whose result the window could not save (MayWrite false), said
// before its dialog opens: why, and the files with their reasons.
std::string NothingSavedText(const CDataFileGuard& guard);
