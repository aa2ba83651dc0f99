#pragma once
// One data file read or changed under its lock: the data-file password, the file's lock, the
// load with its root, then the caller's work and, for a change, the save while the lock is
// still held, so no other writer's change can fall between the load and the save.
#include <functional>
#include <string>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileLock.h"

// A data file held under its lock, with the password its load and save need: the one place
// where writers take the password, the lock, load and save. The functions below cover the
// usual cases; a writer that must decide what a missing file becomes uses the class itself.
// Thread safety: one thread at a time; the file's lock (DataFileLock.h) keeps every other
// user of the path out from construction to destruction. A caller that needs another lock as
// well (g_ErrorReports, g_LogIndexTable) takes it before constructing the object.
class CLockedDataFile {
  public:
    // Takes the file's lock and the data-file password. The lock between processes that
    // `reach` may ask for (DataFileLock.h) comes with the first Load or Save, so that a writer
    // can make the file's folder first.
    explicit CLockedDataFile(const std::string& path,
                             DataFileReach reach = DataFileReach::kThisProcess);

    // Creates `folder` (CreateDataFolder) for a writer whose file lives in a folder it may
    // have to make. 0; -1 without a password (nothing is made, as nothing could be saved);
    // the errno value of the folder creation.
    int CreateFolder(const std::string& folder) const;

    // Loads the file into Doc() with `rootTag` as its root (LoadDataFileForUpdate); without a
    // password, or without the lock between processes it asked for, the file counts as
    // unreadable. A writer starts a new document only for
    // kMissing: a file that is there but cannot be read is never replaced.
    DataFileLoad Load(const std::string& rootTag);

    // Load for a counted file that a writer may start: true with Doc() holding the file, or a
    // new counted document (StartCountedDocument) when there is none; false when the file is
    // there but cannot be read (it is left as it is).
    bool LoadOrStartCounted(const std::string& rootTag);

    CDataDocument& Doc() { return doc_; }

    // Saves Doc() with the password, written whole and atomically. 0, or -1 (also without
    // the lock between processes it asked for).
    int Save() const;

  private:
    // fixed after construction
    const std::string path_;
    mutable CDataFileLock lock_;  // Save takes the lock between processes it asked for
    std::string password_;
    bool hasPassword_ = false;

    CDataDocument doc_;  // the document loaded or being built, saved by Save()
};

// What the work given to ChangeDataFile returns.
enum class DataFileChange : int {
    kFailed = -1,    // nothing is saved; the call returns -1
    kSave = 0,       // the document is saved; the call returns 0, or -1 when the save fails
    kUnchanged = 1,  // nothing to save; the call returns 0
};

// Loads the existing file at `path` (LoadFile with `rootTag`) under its lock and hands it to
// `read`, whose result is returned; -1 when the password or the load fails.
int ReadDataFile(const std::string& path, const std::string& rootTag,
                 const std::function<int(CDataDocument&)>& read);

// Loads the existing file at `path` under its lock, lets `change` work on it and saves it as
// `change` says; -1 when the password, the load, `change` or the save fails. A file that is
// not there is not made. `reach` as for CLockedDataFile.
int ChangeDataFile(const std::string& path, const std::string& rootTag,
                   const std::function<DataFileChange(CDataDocument&)>& change,
                   DataFileReach reach = DataFileReach::kThisProcess);

// Writes the file at `path` whole from an empty document that `build` fills, under the file's
// lock. `build` may stop the write with kFailed (kUnchanged writes nothing either). 0; -1
// without a password or when `build` or the save fails.
int WriteDataFile(const std::string& path,
                  const std::function<DataFileChange(CDataDocument&)>& build);
// The same after creating `folder` (CreateDataFolder; nothing is built or written when that
// fails, and its errno value is returned). `reach` as for CLockedDataFile.
int WriteDataFile(const std::string& path, const std::string& folder,
                  const std::function<DataFileChange(CDataDocument&)>& build,
                  DataFileReach reach = DataFileReach::kThisProcess);
