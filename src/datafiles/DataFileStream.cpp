#include "datafiles/DataFileStream.h"

namespace {

constexpr uint64_t kCipherBlock = 16;

}  // namespace

bool CDataFileDecryptStream::Start(const std::string& password) {
    return cipher_.Start(CDataCipherStream::Direction::kDecrypt, password) == 0;
}

bool CDataFileDecryptStream::Update(std::string_view bytes, std::string& plain) {
    fileBytes_ += bytes.size();
    return cipher_.Update(bytes, plain) == 0;
}

bool CDataFileDecryptStream::Finish(std::string& plain) {
    return fileBytes_ != 0 && fileBytes_ % kCipherBlock == 0 && cipher_.Finish(plain) == 0;
}

bool CDataFileEncryptWriter::Start(const std::string& path, const std::string& password) {
    return cipher_.Start(CDataCipherStream::Direction::kEncrypt, password) == 0 &&
           writer_.Open(path, 0600) == 0;
}

bool CDataFileEncryptWriter::Write(std::string_view plain) {
    out_.clear();
    return cipher_.Update(plain, out_) == 0 && WriteOut();
}

bool CDataFileEncryptWriter::Commit() {
    out_.clear();
    return cipher_.Finish(out_) == 0 && WriteOut() && writer_.Commit() == 0;
}

bool CDataFileEncryptWriter::WriteOut() {
    if (out_.empty())
        return true;
    if (writer_.Write(out_) != 0) {
        failedWrite_ = true;
        return false;
    }
    return true;
}
