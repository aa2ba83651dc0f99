#pragma once
// Why a data file that failed to load cannot be read: told from what the file is (its size and
// its first cipher block, DataFileCipher.h), so that the user hears whether the password is
// another one or the file is damaged, and which file it is.
// Thread safety: pure functions (each reads the file it is given).
#include <string>

enum DataFileFault : int {
    kDataFileFaultNone = 0,      // no fault known
    kDataFileNotOpened = 1,      // it cannot be opened or may not be read
    kDataFileOtherPassword = 2,  // its first block is no printed document under this password
    kDataFileCutShort = 3,       // empty, or not whole cipher blocks: cut off while written
    kDataFileDamaged = 4,        // it begins as a document of this password but does not read
};

struct CDataFileDiagnosis {
    int fault = kDataFileFaultNone;
    // The reason in words, without the file's path ("it is cut short: ..."); "" for none.
    std::string reason;
};

// Tells why the data file at `path`, whose load (with the root `rootTag`) under `password`
// failed, cannot be read: never kDataFileFaultNone (a document that loads whole failed for the
// entries it counts, which reads as damaged). A first block that decrypts to no document under
// `password` reads as another password: a file damaged in its first 16 bytes cannot be told from
// one, and says so.
CDataFileDiagnosis DiagnoseDataFile(const std::string& path, const std::string& password,
                                    const std::string& rootTag);
