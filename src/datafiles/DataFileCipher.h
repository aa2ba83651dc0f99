#pragma once
// The byte layout of an encrypted data file. Thread safety: pure functions; a
// CDataCipherStream is used by one thread at a time.
//
// Layout: the file is the ciphertext and nothing else (no header, no stored vector, no length,
// no checksum).
//   plain text  the printed XML document, UTF-8, no byte-order mark, no terminating NUL
//   cipher      AES-128 in CBC mode, initialisation vector of 16 zero bytes
//   padding     PKCS #7: 1 to 16 bytes, each holding the number of padding bytes (a whole block
//               of 16 when the plain text is a multiple of 16 bytes long), so n plain bytes
//               become 16 * (n / 16 + 1) bytes
//   key         the MD5 digest of the password as UTF-16LE (two bytes per UTF-16 unit, low
//               byte first, no byte-order mark, no terminator)
// With an empty password the file is the plain text itself.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The cipher's block: a file is whole blocks, each chained to the one before.
inline constexpr size_t kDataCipherBlock = 16;

// The 16 key bytes for a password given as UTF-8.
std::string DataFileKey(std::string_view password);

// Encrypts `plain` as the layout says. 0 on success, -1 when the cipher fails.
int EncryptDataBytes(std::string_view plain, std::string_view password, std::string& cipher);

// Decrypts `cipher` and drops the padding by the value of the last byte (capped at the length;
// the padding bytes themselves are not examined, as files from older writers need).
// 0 on success; -1 when the length is not a positive multiple of 16 or the cipher fails
// (`plain` is then left as it was).
int DecryptDataBytes(std::string_view cipher, std::string_view password, std::string& plain);

// Takes off the padding of decrypted text only where it is as this cipher writes it: 1 to 16
// bytes, each holding their number. False (nothing taken off) for any other end: a stream that
// rewrites a file in place of the whole-file writer takes it as a file of another kind.
bool DropWrittenPadding(std::string& plain);

// The same cipher applied piece by piece, for a file too large to hold whole: the
// concatenated output of Update and Finish equals what EncryptDataBytes gives for the
// concatenated input; for decryption it equals the plain text with its padding still on (the
// caller takes the padding off the end, see DecryptDataBytes).
class CDataCipherStream {
  public:
    enum class Direction { kEncrypt, kDecrypt };

    CDataCipherStream();
    ~CDataCipherStream();
    CDataCipherStream(const CDataCipherStream&) = delete;
    CDataCipherStream& operator=(const CDataCipherStream&) = delete;

    // Sets the cipher up with the key of `password` (not empty). 0, or -1. `before`: where the
    // stream takes up a file after its start, the file's cipher block just before (16 bytes),
    // which chains to the first block given; empty at the file's start.
    int Start(Direction direction, std::string_view password, std::string_view before = {});
    // Appends the output for `input` to `output`. 0, or -1 when the cipher fails.
    int Update(std::string_view input, std::string& output);
    // Appends what is left: for encryption the padded last block; for decryption nothing, and
    // -1 when the input was not whole blocks. 0, or -1.
    int Finish(std::string& output);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};
