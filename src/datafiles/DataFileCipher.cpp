/*
 * Turns printed documents into AES-128-CBC bytes and back, either whole in one call or piece by
 * piece through a stream. Both ways take their key from DataFileKey, and a run from the file's
 * start begins with the same zero vector, so their ciphertext for the same input agrees. A stream
 * is used in the order Start, Update as often as needed, Finish; Finish drops the context, so
 * another run needs Start again. OpenSSL's own padding check is off for decryption:
 * DecryptDataBytes cuts the padding itself, and a stream's caller does it afterwards.
 */
#include "datafiles/DataFileCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/Utf8.h"

namespace {

constexpr unsigned char kZeroVector[kDataCipherBlock] = {};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string DataFileKey(std::string_view password) {
    const std::string utf16 = Utf8ToUtf16LE(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The empty key returned on failure fails the key-size test of each caller, so no cipher is
    // set up with a short key.
    if (EVP_Digest(utf16.data(), utf16.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
        length < kDataCipherBlock) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest), kDataCipherBlock);
}

int EncryptDataBytes(std::string_view plain, std::string_view password, std::string& cipher) {
    const std::string key = DataFileKey(password);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    // OpenSSL counts in int: the size limit keeps both the cast of the length and the sum written
    // + tail within INT_MAX.
    if (plain.size() > static_cast<size_t>(INT_MAX) - 2 * kDataCipherBlock ||
        key.size() != kDataCipherBlock || !ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, Bytes(key), kZeroVector) != 1) {
        return -1;
    }
    // Padding adds 1 to 16 bytes, so one spare block is enough: 20 plain bytes give 16 from Update
    // and 16 from Final, 32 in a buffer of 36.
    std::string out(plain.size() + kDataCipherBlock, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), dst, &written, Bytes(plain), static_cast<int>(plain.size())) !=
            1 ||
        EVP_EncryptFinal_ex(ctx.get(), dst + written, &tail) != 1) {
        return -1;
    }
    out.resize(static_cast<size_t>(written + tail));
    cipher = std::move(out);
    return 0;
}

int DecryptDataBytes(std::string_view cipher, std::string_view password, std::string& plain) {
    if (cipher.empty() || cipher.size() % kDataCipherBlock != 0 ||
        cipher.size() > static_cast<size_t>(INT_MAX) - 2 * kDataCipherBlock) {
        return -1;
    }
    const std::string key = DataFileKey(password);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    // With padding off, Final accepts whole blocks whatever their last bytes are; with it on, a
    // file whose padding is not PKCS #7 would fail to decrypt.
    if (key.size() != kDataCipherBlock || !ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, Bytes(key), kZeroVector) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return -1;
    }
    std::string out(cipher.size() + kDataCipherBlock, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), dst, &written, Bytes(cipher),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), dst + written, &tail) != 1) {
        return -1;
    }
    out.resize(static_cast<size_t>(written + tail));
    // The length test at the top guarantees a last byte to read. Of 32 bytes ending in the value
    // 12, 20 stay; a last byte of 200 leaves an empty text and 0 cuts nothing.
    const size_t pad = static_cast<unsigned char>(out.back());
    out.resize(out.size() - std::min(pad, out.size()));
    plain = std::move(out);
    return 0;
}

// Keeps the OpenSSL types out of the header. The constructor and destructor are defaulted below
// this definition because unique_ptr needs the complete type to delete it.
struct CDataCipherStream::Context {
    CipherContext ctx;
};

CDataCipherStream::CDataCipherStream() = default;
CDataCipherStream::~CDataCipherStream() = default;

int CDataCipherStream::Start(Direction direction, std::string_view password,
                             std::string_view before) {
    const std::string key = DataFileKey(password);
    context_ = std::make_unique<Context>();
    context_->ctx.reset(EVP_CIPHER_CTX_new());
    EVP_CIPHER_CTX* ctx = context_->ctx.get();
    const bool encrypt = direction == Direction::kEncrypt;
    const unsigned char* vector = before.empty() ? kZeroVector : Bytes(before);
    // OpenSSL reads 16 bytes through the vector pointer without knowing its length, so a `before`
    // of another size is refused. After a failure no context remains, and Update and Finish then
    // return -1.
    if (key.size() != kDataCipherBlock || ctx == nullptr ||
        (!before.empty() && before.size() != kDataCipherBlock) ||
        EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, Bytes(key), vector, encrypt ? 1 : 0) !=
            1 ||
        (!encrypt && EVP_CIPHER_CTX_set_padding(ctx, 0) != 1)) {
        context_.reset();
        return -1;
    }
    return 0;
}

int CDataCipherStream::Update(std::string_view input, std::string& output) {
    if (!context_)
        return -1;
    // Input of any length is taken in pieces that an int can count.
    constexpr size_t kPiece = 1 << 20;
    while (!input.empty()) {
        const size_t n = std::min(input.size(), kPiece);
        const size_t at = output.size();
        // The spare block makes room for bytes held back from earlier calls. After a fresh start,
        // 20 bytes append 16 and leave 4 waiting for the next call.
        output.resize(at + n + kDataCipherBlock);
        int written = 0;
        if (EVP_CipherUpdate(context_->ctx.get(), reinterpret_cast<unsigned char*>(&output[at]),
                             &written, Bytes(input.substr(0, n)), static_cast<int>(n)) != 1) {
            // Only this piece's room is taken back; what earlier pieces appended stays in
            // `output`.
            output.resize(at);
            return -1;
        }
        output.resize(at + static_cast<size_t>(written));
        input.remove_prefix(n);
    }
    return 0;
}

int CDataCipherStream::Finish(std::string& output) {
    if (!context_)
        return -1;
    const size_t at = output.size();
    output.resize(at + kDataCipherBlock);
    int written = 0;
    const int ok = EVP_CipherFinal_ex(context_->ctx.get(),
                                      reinterpret_cast<unsigned char*>(&output[at]), &written);
    output.resize(at + (ok == 1 ? static_cast<size_t>(written) : 0));
    context_.reset();
    return ok == 1 ? 0 : -1;
}

bool DropWrittenPadding(std::string& plain) {
    if (plain.empty())
        return false;
    const auto pad = static_cast<unsigned char>(plain.back());
    if (pad == 0 || pad > kDataCipherBlock || plain.size() < pad)
        return false;
    // An end of 3, 3, 3 is taken off; an end of 5, 3, 3 is refused with the text unchanged,
    // because the third byte from the end is not 3.
    for (size_t i = plain.size() - pad; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain[i]) != pad)
            return false;
    }
    plain.erase(plain.end() - pad, plain.end());
    return true;
}
