/*
 * Runs the load, change and save of a data file under one lock. A CLockedDataFile holds the lock,
 * the password and the document together, so the lock spans everything from load to save. The free
 * functions create one for the length of a call, pass its document to a callback and, where they
 * write, let the callback's answer decide whether to save.
 */
#include "datafiles/LockedDataFile.h"

#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"

CLockedDataFile::CLockedDataFile(const std::string& path, DataFileReach reach)
    : path_(path), lock_(path, reach) {
    // A constructor has no result to return, so a failed password lookup is remembered here and
    // makes CreateFolder, Load and Save fail later.
    hasPassword_ = GetDataFilePassword(password_) == 0;
}

int CLockedDataFile::CreateFolder(const std::string& folder) const {
    if (!hasPassword_)
        return -1;
    return CreateDataFolder(folder);
}

DataFileLoad CLockedDataFile::Load(const std::string& rootTag) {
    // Reported as unreadable, not missing, so that LoadOrStartCounted does not begin an empty
    // document in place of a file that may exist.
    if (!hasPassword_ || !lock_.HoldAcrossProcesses())
        return DataFileLoad::kUnreadable;
    return LoadDataFileForUpdate(doc_, path_, password_, rootTag);
}

bool CLockedDataFile::LoadOrStartCounted(const std::string& rootTag) {
    switch (Load(rootTag)) {
        case DataFileLoad::kLoaded:
            return true;
        case DataFileLoad::kMissing:
            StartCountedDocument(doc_, rootTag);
            return true;
        case DataFileLoad::kUnreadable:
            break;
    }
    return false;
}

int CLockedDataFile::Save() const {
    // Checked again because Save can run without a Load before it, as in WriteDataFile.
    if (!hasPassword_ || !lock_.HoldAcrossProcesses())
        return -1;
    return doc_.SaveFile(path_, password_) == 0 ? 0 : -1;
}

namespace {

// Saves the file as the change says: 0, or -1 when the change failed or the save fails.
int SaveAsChanged(CLockedDataFile& file, DataFileChange change) {
    switch (change) {
        case DataFileChange::kFailed:
            return -1;
        case DataFileChange::kUnchanged:
            // Success without a write: the callback found nothing to change.
            return 0;
        case DataFileChange::kSave:
            break;
    }
    return file.Save();
}

}  // namespace

int ReadDataFile(const std::string& path, const std::string& rootTag,
                 const std::function<int(CDataDocument&)>& read) {
    CLockedDataFile file(path);
    if (file.Load(rootTag) != DataFileLoad::kLoaded)
        return -1;
    return read(file.Doc());
}

int ChangeDataFile(const std::string& path, const std::string& rootTag,
                   const std::function<DataFileChange(CDataDocument&)>& change,
                   DataFileReach reach) {
    CLockedDataFile file(path, reach);
    if (file.Load(rootTag) != DataFileLoad::kLoaded)
        return -1;
    return SaveAsChanged(file, change(file.Doc()));
}

int WriteDataFile(const std::string& path,
                  const std::function<DataFileChange(CDataDocument&)>& build) {
    CLockedDataFile file(path);
    // Nothing is loaded first, so the saved file holds only what `build` puts into the document.
    return SaveAsChanged(file, build(file.Doc()));
}

int WriteDataFile(const std::string& path, const std::string& folder,
                  const std::function<DataFileChange(CDataDocument&)>& build, DataFileReach reach) {
    CLockedDataFile file(path, reach);
    // A folder failure returns its own code, not always -1, and `build` is then not called.
    if (const int rc = file.CreateFolder(folder); rc != 0)
        return rc;
    return SaveAsChanged(file, build(file.Doc()));
}
