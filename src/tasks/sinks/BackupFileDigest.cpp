/*
 * Computes a SHA-256 digest over bytes given in pieces, and checks a backup file against the
 * digest line written just before its closing line. The check reads the file's tail first, so a
 * file without such a line is reported as absent without being read through. Otherwise it hashes
 * everything before that line and compares the digits as text.
 */
#include "tasks/sinks/BackupFileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "engine/dump/BackupFileHeader.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/HexDigits.h"
#include "platform/LocalSocket.h"

// Owns the OpenSSL context. `failed` stays set until the next Reset, so errors while creating or
// updating show up only as an empty text from FinishHex.
struct CContentDigest::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool failed = false;
    ~Context() { EVP_MD_CTX_free(md); }
};

CContentDigest::CContentDigest() : context_(std::make_unique<Context>()) {
    Reset();
}

// Defined here because unique_ptr needs the complete Context to delete it.
CContentDigest::~CContentDigest() = default;

void CContentDigest::Reset() {
    context_->failed =
        context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1;
}

void CContentDigest::Update(std::string_view bytes) {
    if (!context_->failed && !bytes.empty() &&
        EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1)
        context_->failed = true;
}

std::string CContentDigest::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    std::string hex;
    if (!context_->failed && EVP_DigestFinal_ex(context_->md, digest, &size) == 1)
        hex =
            HexText(std::string_view(reinterpret_cast<const char*>(digest), size), HexCase::kLower);
    // A finished context takes no more bytes until it is initialised again, so the object is made
    // ready for the next content, also after a failure.
    Reset();
    return hex;
}

namespace {

// How much of a file's end is read for its closing lines, and the piece read at a time.
constexpr size_t kTailBytes = 4096;
constexpr size_t kReadBytes = size_t(1) << 20;

bool IsBlankOrLineEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// In the last bytes of a file (`tail`), the digest line before the closing line: its offset in
// `tail` and its digits. false when the tail does not end so.
bool FindDigestLine(std::string_view tail, size_t& lineAt, std::string_view& digits) {
    while (!tail.empty() && IsBlankOrLineEnd(tail.back()))
        tail.remove_suffix(1);
    if (!tail.ends_with(kBackupFileEndLine))
        return false;
    tail.remove_suffix(kBackupFileEndLine.size());
    // The closing line stands on a line of its own.
    if (tail.empty() || tail.back() != '\n')
        return false;
    // Removes just one line end, LF or CRLF, so the digest line must stand directly before the
    // closing line; a blank line between them makes the search fail.
    tail.remove_suffix(1);
    if (!tail.empty() && tail.back() == '\r')
        tail.remove_suffix(1);
    const size_t lineFeed = tail.rfind('\n');
    // With P for the prefix and E for the closing line, "ab\nP12\nE" gives offset 3 and digits
    // "12".
    lineAt = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
    const std::string_view line = tail.substr(lineAt);
    if (!line.starts_with(kContentDigestPrefix))
        return false;
    digits = line.substr(kContentDigestPrefix.size());
    return true;
}

}  // namespace

int CheckBackupFileDigest(const std::string& path) {
    int fd = -1;
    struct stat st {};
    if (OpenRegularFileToRead(path, fd, st) != 0)
        return kDigestUnreadable;
    const CFileHandle file(fd);
    const auto size = static_cast<size_t>(st.st_size);
    // A file of 10000 bytes is read from 5904 on, one of 1000 bytes from 0.
    const size_t tailFrom = size - std::min(size, kTailBytes);
    std::string tail(size - tailFrom, '\0');
    if (ReadFileAt(fd, tailFrom, tail.data(), tail.size()) != tail.size())
        return kDigestUnreadable;
    size_t lineAt = 0;
    std::string_view digits;
    if (!FindDigestLine(tail, lineAt, digits))
        return kDigestAbsent;

    // The digest covers every byte before its own line.
    const size_t covered = tailFrom + lineAt;
    ::posix_fadvise(fd, 0, off_t(covered), POSIX_FADV_SEQUENTIAL);
    CContentDigest digest;
    std::vector<char> buffer(std::min(covered, kReadBytes));
    // With 2500000 bytes covered, the pieces are 1048576, 1048576 and 402848. With none covered,
    // the loop is skipped and the digest is that of empty content.
    for (size_t at = 0; at < covered;) {
        const size_t n = std::min(buffer.size(), covered - at);
        if (ReadFileAt(fd, at, buffer.data(), n) != n)
            return kDigestUnreadable;
        digest.Update(std::string_view(buffer.data(), n));
        at += n;
    }
    const std::string written(digits);
    const std::string read = digest.FinishHex();
    // Comes before the comparison, so a failed computation is not reported as a mismatch.
    if (read.empty())
        return kDigestUnreadable;
    // Compares exact text, so upper-case digits or a trailing blank in the file's line count as a
    // mismatch.
    return read == written ? kDigestMatches : kDigestMismatch;
}
