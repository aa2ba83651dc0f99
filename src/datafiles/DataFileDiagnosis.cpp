/*
 * Finds the reason a data file would not load by tests that go from the outside in: whether it may
 * be read, its size, its first cipher block and finally a full load. The order matters, as each
 * verdict relies on the earlier tests having passed. Without a password the size and block tests
 * are skipped and the full load alone decides.
 */
#include "datafiles/DataFileDiagnosis.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFileRead.h"

namespace {

// True when `plain`, the first decrypted block, can begin a printed document: optional white
// space, then "<", and nothing but text (no control bytes other than tab, CR and LF). A wrong
// key gives such a block about once in 2^100 tries.
bool BeginsDocument(std::string_view plain) {
    bool opened = false;
    for (const char c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return false;
        if (!opened) {
            if (c == '<')
                opened = true;
            else if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return false;
        }
    }
    // A block of nothing but blanks, or an empty one, has shown no "<" and does not count as a
    // beginning.
    return opened;
}

}  // namespace

CDataFileDiagnosis DiagnoseDataFile(const std::string& path, const std::string& password,
                                    const std::string& rootTag) {
    if (const std::string refused = DataFileReadRefusal(path); !refused.empty())
        return {kDataFileNotOpened, refused};
    std::string first;
    // The callback returns true only while less than one block is gathered, since the tests below
    // need no more. A short file leaves `first` shorter than 16 bytes.
    const int read = ReadDataFileInPieces(path, kDataCipherBlock, [&](std::string_view piece) {
        first.append(piece);
        return first.size() < kDataCipherBlock;
    });
    if (read < 0)
        return {kDataFileNotOpened, std::string("it cannot be opened: ") + std::strerror(errno)};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {kDataFileNotOpened, std::string("it cannot be opened: ") + std::strerror(errno)};
    const auto size = static_cast<unsigned long long>(st.st_size);
    const char* unreadEntries =
        "it is damaged: some of the entries it counts are missing or cannot be read";
    if (password.empty()) {
        CDataDocument doc;
        // A load that works here means the tree itself is sound, so the failure lay in the entries
        // the file counts.
        if (doc.LoadFile(path, password, rootTag) == 0)
            return {kDataFileDamaged, unreadEntries};
        return {kDataFileDamaged, "it is damaged: it cannot be read as this data file"};
    }
    if (size == 0)
        return {kDataFileCutShort, "it is cut short: it is empty"};
    if (size % kDataCipherBlock != 0)
        return {kDataFileCutShort, "it is cut short or damaged: its " + std::to_string(size) +
                                       " bytes are not whole blocks of " +
                                       std::to_string(kDataCipherBlock)};
    CDataCipherStream cipher;
    std::string plain;
    // The size tests above leave at least one whole block in the file. With padding off, Update
    // hands out that block at once, so Finish is not needed.
    if (cipher.Start(CDataCipherStream::Direction::kDecrypt, password) != 0 ||
        cipher.Update(first.substr(0, kDataCipherBlock), plain) != 0)
        return {kDataFileNotOpened, "it cannot be decrypted"};
    if (!BeginsDocument(plain))
        return {kDataFileOtherPassword,
                "it was written with another data-file password (or is damaged from its start)"};
    CDataDocument doc;
    // The first block fits the password, so only the full load can tell missing entries from a
    // document that breaks off or is damaged further on.
    if (doc.LoadFile(path, password, rootTag) == 0)
        return {kDataFileDamaged, unreadEntries};
    return {kDataFileDamaged,
            "it is damaged or cut short: it begins as a data file of this password but cannot "
            "be read to its end"};
}
