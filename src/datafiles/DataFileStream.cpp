/*
 * Couples the block cipher with file bytes in both directions. The reading side counts the bytes
 * it passes on, so that Finish can judge the file's length. The writing side gathers cipher output
 * in out_, which WriteOut sends to the new file; Start or StartAfter comes first, and Commit last.
 */
#include "datafiles/DataFileStream.h"

bool CDataFileDecryptStream::Start(const std::string& password) {
    return cipher_.Start(CDataCipherStream::Direction::kDecrypt, password) == 0;
}

bool CDataFileDecryptStream::Update(std::string_view bytes, std::string& plain) {
    fileBytes_ += bytes.size();
    return cipher_.Update(bytes, plain) == 0;
}

bool CDataFileDecryptStream::Finish(std::string& plain) {
    // The length is tested before the cipher finishes: with 16-byte blocks, 40 bytes leave 8 over
    // and fail.
    return fileBytes_ != 0 && fileBytes_ % kDataCipherBlock == 0 && cipher_.Finish(plain) == 0;
}

bool CDataFileEncryptWriter::Start(const std::string& path, const std::string& password) {
    // The cipher comes first, so a key that cannot be set up opens no new file.
    return cipher_.Start(CDataCipherStream::Direction::kEncrypt, password) == 0 &&
           writer_.Open(path, 0600) == 0;
}

bool CDataFileEncryptWriter::StartAfter(const std::string& path, const std::string& password,
                                        int old, uint64_t keep) {
    if (keep == 0)
        return Start(path, password);
    char before[kDataCipherBlock];
    if (keep % kDataCipherBlock != 0 ||
        ReadFileAt(old, keep - kDataCipherBlock, before, kDataCipherBlock) != kDataCipherBlock ||
        cipher_.Start(CDataCipherStream::Direction::kEncrypt, password,
                      std::string_view(before, kDataCipherBlock)) != 0 ||
        writer_.Open(path, 0600) != 0) {
        return false;
    }
    if (writer_.CopyFrom(old, keep) != 0) {
        // Any failure of the copy counts as a failed write.
        failedWrite_ = true;
        return false;
    }
    return true;
}

bool CDataFileEncryptWriter::Write(std::string_view plain) {
    out_.clear();
    return cipher_.Update(plain, out_) == 0 && WriteOut();
}

bool CDataFileEncryptWriter::Commit(struct stat* placed) {
    out_.clear();
    return cipher_.Finish(out_) == 0 && WriteOut() && writer_.Commit(placed) == 0;
}

bool CDataFileEncryptWriter::WriteOut() {
    // A piece shorter than a block may yield no output yet, which is no failure.
    if (out_.empty())
        return true;
    if (writer_.Write(out_) != 0) {
        failedWrite_ = true;
        return false;
    }
    // The cipher gives whole blocks.
    if (out_.size() >= kDataCipherBlock)
        lastBlock_.assign(out_, out_.size() - kDataCipherBlock, kDataCipherBlock);
    return true;
}
