#include "core/EncryptionHelper.h"

#include "core/StringExtensions.h"
#include "platform/Log.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

namespace Quaverly::Utils {
namespace {
constexpr size_t KEY_SIZE = 32;
constexpr size_t IV_SIZE = 16;

// OpenSSL's queued errors as one line, emptied as they are read.
std::string OpenSslErrors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? "unknown cipher error" : text;
}

struct KeyMaterial {
    std::array<uint8_t, KEY_SIZE> key{};
    std::array<uint8_t, IV_SIZE> iv{};
    ~KeyMaterial() {
        OPENSSL_cleanse(key.data(), key.size());
        OPENSSL_cleanse(iv.data(), iv.size());
    }
};

bool Derive(std::string_view password, std::string_view salt, KeyMaterial& out) {
    std::vector<uint8_t> saltBytes = StringExtensions::ToUtf16LE(salt);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), saltBytes.data(),
                          static_cast<int>(saltBytes.size()), EncryptionHelper::ITERATIONS, EVP_sha1(),
                          static_cast<int>(out.key.size()), out.key.data()) != 1) {
        return false;
    }
    // The IV comes from the same derivation started over, i.e. its first 16 bytes: the key's.
    std::copy_n(out.key.begin(), IV_SIZE, out.iv.begin());
    return true;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs AES-256-CBC with PKCS#7 padding over the input; nullopt on any OpenSSL failure.
std::optional<std::vector<uint8_t>> Run(bool encrypt, std::span<const uint8_t> input, std::string_view password,
                                        std::string_view salt) {
    KeyMaterial km;
    if (!Derive(password, salt, km)) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, km.key.data(), km.iv.data(), encrypt ? 1 : 0) != 1)
        return std::nullopt;
    std::vector<uint8_t> out(input.size() + EVP_MAX_BLOCK_LENGTH);
    int produced = 0, finalBytes = 0;
    // EVP takes int lengths: larger inputs are refused rather than silently truncated.
    if (input.size() > static_cast<size_t>(INT32_MAX - EVP_MAX_BLOCK_LENGTH)) return std::nullopt;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &produced, input.data(), static_cast<int>(input.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &finalBytes) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(produced + finalBytes));
    return out;
}

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::optional<std::vector<uint8_t>> EncryptionHelper::Encrypt(std::string_view dataToEncrypt,
                                                              std::string_view password, std::string_view salt) {
    ERR_clear_error();
    std::vector<uint8_t> plain = StringExtensions::ToUtf16LE(dataToEncrypt);
    auto cipher = Run(true, plain, password, salt);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!cipher) {
        Log::Warning("Encryption failed: {}", OpenSslErrors());
        return std::nullopt;
    }
    return cipher;
}

std::string EncryptionHelper::Decrypt(std::span<const uint8_t> dataToDecrypt, std::string_view password,
                                      std::string_view salt) {
    ERR_clear_error();
    auto plain = Run(false, dataToDecrypt, password, salt);
    if (!plain) {
        Log::Warning("Decryption failed: {}", OpenSslErrors());
        return {};
    }
    std::string text = StringExtensions::FromUtf16LE(*plain);
    OPENSSL_cleanse(plain->data(), plain->size());
    return text;
}

std::string EncryptionHelper::ToBase64(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> EncryptionHelper::FromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const size_t pad = last ? padding : 0;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            int s = 0;
            if (k < 4 - pad) {
                s = Sextet(text[i + k]);
                if (s < 0) return std::nullopt;  // includes a '=' anywhere but the end
            }
            v = (v << 6) | static_cast<uint32_t>(s);
        }
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return out;
}

}  // namespace Quaverly::Utils
