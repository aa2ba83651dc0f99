#pragma once
// The byte layout of an encrypted data file. Thread safety: pure functions.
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
#include <string>
#include <string_view>

// The 16 key bytes for a password given as UTF-8.
std::string DataFileKey(std::string_view password);

// Encrypts `plain` as the layout says. 0 on success, -1 when the cipher fails.
int EncryptDataBytes(std::string_view plain, std::string_view password, std::string& cipher);

// Decrypts `cipher` and drops the padding by the value of the last byte (capped at the length;
// the padding bytes themselves are not examined, as files from older writers need).
// 0 on success; -1 when the length is not a positive multiple of 16 or the cipher fails
// (`plain` is then left as it was).
int DecryptDataBytes(std::string_view cipher, std::string_view password, std::string& plain);
