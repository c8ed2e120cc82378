#pragma once
// Every persistent feature of the game reads and writes through here: paths in the writable
// folder, whole-file reads and crash-safe writes, password-protected text, JSON object files and
// file-name cleaning.
//
// Paths: a name given with isAbsolutePath == false is joined to the writable folder with one
// '/', nothing else (no normalisation); with the flag set it is used unchanged. Names that come
// from outside the game (addresses, titles) go through SanitizeFileName first.
//
// Password-protected files hold the Base64 text (standard alphabet, '=' padding, no line
// breaks) of the cipher bytes from EncryptionHelper::Encrypt; loading reverses exactly that.
// With an empty password the file is the plain UTF-8 text, no byte-order mark.
//
// Writes never tear: SaveFile goes through FileSystem::WriteFileAtomic, so a failed write keeps
// the previous content.
#include "platform/Log.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Quaverly::Utils {

class FileUtilities {
public:
    using Json = nlohmann::ordered_json;

    static std::string GetWritablePath(std::string_view relativeFilePath);

    // All bytes of the file; nullopt for an empty path or a missing (or non-regular) file.
    static std::optional<std::vector<uint8_t>> LoadFile(std::string_view filePath, bool isAbsolutePath = false);
    static bool IsFileExist(std::string_view filePath, bool isAbsolutePath = false);
    // Replaces the file's content, creating its folder when missing. The full path written, or
    // nullopt for an empty path or a failed write (the old content then survives).
    static std::optional<std::string> SaveFile(std::span<const uint8_t> bytes, std::string_view filePath,
                                               bool isAbsolutePath = false);
    // Removes the file if there is one; folders are left alone.
    static void DeleteFile(std::string_view filePath, bool isAbsolutePath = false);

    // Empty password: the file's text. Otherwise the decrypted text, or nullopt when the file
    // is missing, is not Base64, or does not decrypt.
    static std::optional<std::string> LoadFileWithPassword(std::string_view filePath, std::string_view password,
                                                           bool isAbsolutePath = false);
    // nullopt when the path is empty, the encryption fails or the write fails; nothing is
    // written then.
    static std::optional<std::string> SaveFileWithPassword(std::string_view content, std::string_view filePath,
                                                           std::string_view password, bool isAbsolutePath = false);

    // The object's JSON text saved as SaveFileWithPassword does. T needs nlohmann to_json for
    // ordered_json. A null pointer, empty smart pointer or empty optional writes nothing.
    template <class T>
    static std::optional<std::string> SerializeObjectToFile(const T& data, std::string_view fileName,
                                                            std::string_view password = {},
                                                            bool isAbsoluteFilePath = false);
    // A new object from the file, or nullopt (logged) when the file is missing, does not
    // decrypt or does not parse. T needs from_json for ordered_json.
    template <class T>
    static std::optional<T> DeserializeObjectFromFile(std::string_view fileName, std::string_view password = {},
                                                      bool isAbsolutePath = false);
    template <class T>
    static std::optional<T> DeserializeObjectFromText(std::string_view text);

    // A name that stays one plain file name inside its folder: runs of forbidden characters
    // (control characters, " < > | : * ? \ /) become one "_", a trailing run of dots (with any
    // forbidden characters before it) becomes one "_", then Vietnamese accents are removed.
    // The result is never "." or "..".
    static std::string SanitizeFileName(std::string_view fileName);
    static std::string StripVietnameseAccent(std::string_view str);

    // The JSON text an object is stored as; nullopt (logged) when to_json fails.
    template <class T>
    static std::optional<std::string> ToJsonText(const T& data);

private:
    // Reads the file's text, decrypting it when there is a password. Missing file -> nullopt
    // with *missing set; undecryptable -> nullopt with *missing clear.
    static std::optional<std::string> LoadText(std::string_view filePath, std::string_view password,
                                               bool isAbsolutePath, bool* missing);
    template <class T>
    static std::optional<T> Parse(std::string_view text, std::string_view source);
};

namespace FileUtilitiesDetail {
template <class T>
struct IsNullable : std::false_type {};
template <class T>
struct IsNullable<T*> : std::true_type {};
template <class T, class D>
struct IsNullable<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsNullable<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsNullable<std::optional<T>> : std::true_type {};
}  // namespace FileUtilitiesDetail

template <class T>
std::optional<std::string> FileUtilities::ToJsonText(const T& data) {
    try {
        Json json = data;
        // Invalid UTF-8 inside a string is replaced rather than thrown about.
        return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& e) {
        Log::Warning("Cannot serialize object: {}", e.what());
        return std::nullopt;
    }
}

template <class T>
std::optional<std::string> FileUtilities::SerializeObjectToFile(const T& data, std::string_view fileName,
                                                                std::string_view password,
                                                                bool isAbsoluteFilePath) {
    if constexpr (FileUtilitiesDetail::IsNullable<std::remove_cv_t<T>>::value) {
        if (!data) return std::nullopt;
        return SerializeObjectToFile(*data, fileName, password, isAbsoluteFilePath);
    } else {
        auto text = ToJsonText(data);
        if (!text) return std::nullopt;
        return SaveFileWithPassword(*text, fileName, password, isAbsoluteFilePath);
    }
}

template <class T>
std::optional<T> FileUtilities::Parse(std::string_view text, std::string_view source) {
    try {
        Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (json.is_discarded()) {
            Log::Warning("Cannot parse {}: not valid JSON", source);
            return std::nullopt;
        }
        return json.template get<T>();
    } catch (const std::exception& e) {  // from_json of a field with the wrong type, ...
        Log::Warning("Cannot read {}: {}", source, e.what());
        return std::nullopt;
    }
}

template <class T>
std::optional<T> FileUtilities::DeserializeObjectFromFile(std::string_view fileName, std::string_view password,
                                                          bool isAbsolutePath) {
    bool missing = false;
    auto text = LoadText(fileName, password, isAbsolutePath, &missing);
    if (!text) {
        if (missing)
            Log::Info("No file {} yet", fileName);
        else
            Log::Warning("Can't decrypt file {}", fileName);
        return std::nullopt;
    }
    return Parse<T>(*text, fileName);
}

template <class T>
std::optional<T> FileUtilities::DeserializeObjectFromText(std::string_view text) {
    if (text.empty()) {
        Log::Warning("Trying to de-serialize object from empty text T_T, wtf man?");
        return std::nullopt;
    }
    return Parse<T>(text, "JSON text");
}

}  // namespace Quaverly::Utils
