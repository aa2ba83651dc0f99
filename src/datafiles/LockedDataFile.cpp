#include "datafiles/LockedDataFile.h"

#include "datafiles/DataFileLock.h"
#include "datafiles/DataFilePassword.h"

int ReadDataFile(const std::string& path, const std::string& rootTag,
                 const std::function<int(CDataDocument&)>& read) {
    std::string password;
    if (GetDataFilePassword(password) != 0)
        return -1;
    CDataFileLock lock(path);
    CDataDocument doc;
    if (doc.LoadFile(path, password, rootTag) != 0)
        return -1;
    return read(doc);
}

int ChangeDataFile(const std::string& path, const std::string& rootTag,
                   const std::function<DataFileChange(CDataDocument&)>& change) {
    std::string password;
    if (GetDataFilePassword(password) != 0)
        return -1;
    CDataFileLock lock(path);
    CDataDocument doc;
    if (doc.LoadFile(path, password, rootTag) != 0)
        return -1;
    switch (change(doc)) {
        case DataFileChange::kFailed:
            return -1;
        case DataFileChange::kUnchanged:
            return 0;
        case DataFileChange::kSave:
            break;
    }
    return doc.SaveFile(path, password) == 0 ? 0 : -1;
}
