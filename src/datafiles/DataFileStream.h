#pragma once
// An encrypted data file read and written as a stream, a piece at a time, so that memory stays
// a few pieces whatever the file's size: the old file decrypted as it is read, and its new form
// encrypted into a file beside it that takes its name only when whole (CAtomicFileWriter).
// Thread safety: one thread per object.
#include <cstdint>
#include <string>
#include <string_view>

#include "datafiles/DataFileCipher.h"
#include "datafiles/DataFileRead.h"
#include "platform/AtomicFile.h"

// How much of a data file is read at a time.
constexpr size_t kDataFilePiece = size_t(1) << 16;

// The plain text of a data file, from its pieces in order.
class CDataFileDecryptStream {
  public:
    // Sets the cipher up with the key of `password`. False when it cannot be.
    bool Start(const std::string& password);
    // Appends the plain text of the file's next piece to `plain`. False when the cipher fails.
    bool Update(std::string_view bytes, std::string& plain);
    // After the last piece: appends what is left (the padding still on). False for a file that
    // was empty or not whole cipher blocks.
    bool Finish(std::string& plain);

  private:
    CDataCipherStream cipher_;
    uint64_t fileBytes_ = 0;
};

// A data file's new form, written encrypted beside the file at `path` and put in its place by
// Commit. Until then the old file stands as it was.
class CDataFileEncryptWriter {
  public:
    // Sets the cipher up and opens the new file beside `path`. False when either fails.
    bool Start(const std::string& path, const std::string& password);
    // As Start, for a new form that shares the plain text of the file open at `old` up to
    // `keep` bytes (whole cipher blocks): the new file takes those blocks as they stand there
    // (the cipher chains each block to the one before, so they are what encrypting that text
    // again would give), and Write goes on from them. False when it cannot.
    bool StartAfter(const std::string& path, const std::string& password, int old, uint64_t keep);
    // Encrypts `plain` into the new file. False when the cipher or the write failed.
    bool Write(std::string_view plain);
    // Writes the padded last block and puts the new file in place. False when that failed.
    // `placed` as CAtomicFileWriter::Commit gives it.
    bool Commit(struct stat* placed = nullptr);
    // Whether a write to the new file failed (a full disk): the caller must not fall back on
    // another writer, which would meet the same disk.
    bool FailedWrite() const { return failedWrite_; }
    // The last cipher block written so far (after Commit: the file's last 16 bytes); empty
    // before any.
    const std::string& LastBlock() const { return lastBlock_; }

  private:
    bool WriteOut();

    CDataCipherStream cipher_;
    CAtomicFileWriter writer_;
    std::string out_;
    std::string lastBlock_;
    bool failedWrite_ = false;
};

// What FeedFilePieces made of a file.
enum class FilePiecesFed {
    kAll,          // every piece was taken
    kUnfit,        // the file could not be read, or `rewrite` refused a piece
    kWriteFailed,  // the rewrite's new file could not be written
};

// Hands the file at `path` to `rewrite` (TakeFileBytes, FailedWrite) a piece at a time.
template <typename Rewrite>
FilePiecesFed FeedFilePieces(const std::string& path, Rewrite& rewrite) {
    bool fit = true;
    const int read = ReadDataFileInPieces(path, kDataFilePiece, [&](std::string_view bytes) {
        fit = rewrite.TakeFileBytes(bytes);
        return fit;
    });
    if (rewrite.FailedWrite())
        return FilePiecesFed::kWriteFailed;
    return read != 0 || !fit ? FilePiecesFed::kUnfit : FilePiecesFed::kAll;
}
