#include "datafiles/LockedDataFile.h"

#include "datafiles/DataFileLock.h"
#include "datafiles/DataFilePassword.h"

namespace {

// The file loaded under its lock, handed to `use` with the password its save needs; -1 when
// the password or the load fails.
int WithLoadedDataFile(const std::string& path, const std::string& rootTag,
                       const std::function<int(CDataDocument&, const std::string&)>& use) {
    std::string password;
    if (GetDataFilePassword(password) != 0)
        return -1;
    CDataFileLock lock(path);
    CDataDocument doc;
    if (doc.LoadFile(path, password, rootTag) != 0)
        return -1;
    return use(doc, password);
}

}  // namespace

int ReadDataFile(const std::string& path, const std::string& rootTag,
                 const std::function<int(CDataDocument&)>& read) {
    return WithLoadedDataFile(path, rootTag,
                              [&](CDataDocument& doc, const std::string&) { return read(doc); });
}

int ChangeDataFile(const std::string& path, const std::string& rootTag,
                   const std::function<DataFileChange(CDataDocument&)>& change) {
    return WithLoadedDataFile(path, rootTag, [&](CDataDocument& doc, const std::string& password) {
        switch (change(doc)) {
            case DataFileChange::kFailed:
                return -1;
            case DataFileChange::kUnchanged:
                return 0;
            case DataFileChange::kSave:
                break;
        }
        return doc.SaveFile(path, password) == 0 ? 0 : -1;
    });
}
