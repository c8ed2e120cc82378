#pragma once
// Password-based protection of text files.
//
// Format (fixed: existing files must stay readable): the text as UTF-16LE without a byte-order
// mark, encrypted with AES-256-CBC and PKCS#7 padding. Key and IV come from PBKDF2-HMAC-SHA1
// over the UTF-8 password and the UTF-16LE salt, 1000 iterations: the key is the first 32 bytes
// of the derivation and the IV its first 16 bytes (so the IV equals the start of the key). The
// output is the cipher bytes alone, with no header, salt, IV or length. The same password and
// text therefore always give the same bytes.
//
// The format carries no integrity check: a wrong password is noticed only through bad padding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Utils {

class EncryptionHelper {
public:
    static constexpr int ITERATIONS = 1000;

    // Cipher bytes, or nullopt (with a logged warning) when the cipher fails.
    static std::optional<std::vector<uint8_t>> Encrypt(std::string_view dataToEncrypt, std::string_view password,
                                                       std::string_view salt);
    // The plain text, or "" (with a logged warning) when decryption fails; a wrong password
    // usually shows as bad padding.
    static std::string Decrypt(std::span<const uint8_t> dataToDecrypt, std::string_view password,
                               std::string_view salt);

    // Standard Base64 with '=' padding and no line breaks.
    static std::string ToBase64(std::span<const uint8_t> bytes);
    // Strict: nullopt for anything but canonical-length standard Base64 (length a multiple of 4,
    // only the Base64 alphabet, '=' only as the last one or two characters). No whitespace.
    static std::optional<std::vector<uint8_t>> FromBase64(std::string_view text);
};

}  // namespace Quaverly::Utils
