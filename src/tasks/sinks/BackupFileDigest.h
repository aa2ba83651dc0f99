#pragma once
// The digest that a backup file carries of its whole content (the "-- Content SHA-256: " line
// before its closing line, engine/dump/BackupFileHeader.h): computed by the writer as it
// writes, checked by a restore in one reading of the file before anything of its chain runs,
// so that a file cut, edited or shortened by a transaction after it was written is refused.
// Thread safety: a CContentDigest belongs to one writer; the free functions are safe on any
// thread.
#include <memory>
#include <string>
#include <string_view>

// A SHA-256 taken over the bytes handed to it, in pieces.
class CContentDigest {
  public:
    CContentDigest();
    ~CContentDigest();
    CContentDigest(const CContentDigest&) = delete;
    CContentDigest& operator=(const CContentDigest&) = delete;

    // Starts anew (no bytes taken).
    void Reset();
    void Update(std::string_view bytes);
    // The digest of the bytes taken since Reset, as 64 lower-case hexadecimal digits; "" when
    // the library failed. The digest then starts anew.
    std::string FinishHex();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Results of CheckBackupFileDigest.
constexpr int kDigestMatches = 1;    // the content is the one written
constexpr int kDigestAbsent = 0;     // no digest line (a file of an earlier build): nothing to tell
constexpr int kDigestMismatch = -1;  // the content differs from the one written
constexpr int kDigestUnreadable = -2;  // the file cannot be opened or read

// Checks the file at `path` against the digest line before its closing line, reading the file
// once from its start. A file without the closing line, or whose line before it is no digest
// line, gives kDigestAbsent (a cut file is told by its missing closing line).
int CheckBackupFileDigest(const std::string& path);
