#pragma once
// One data file read or changed under its lock: the data-file password, the file's lock, the
// load with its root, then the caller's work and, for a change, the save while the lock is
// still held, so no other writer's change can fall between the load and the save.
#include <functional>
#include <string>

#include "datafiles/DataDocument.h"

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
// not there is not made.
int ChangeDataFile(const std::string& path, const std::string& rootTag,
                   const std::function<DataFileChange(CDataDocument&)>& change);
