#include "core/FileUtilities.h"

#include "core/EncryptionHelper.h"
#include "core/StringExtensions.h"
#include "platform/FileSystem.h"


namespace Quaverly::Utils {
namespace {
std::string Resolve(std::string_view filePath, bool isAbsolutePath) {
    return isAbsolutePath ? std::string(filePath) : FileUtilities::GetWritablePath(filePath);
}

// Forbidden in file names on at least one common platform. '/' and '\' are among them so that
// a name from outside can never climb out of the folder it is meant for.
bool IsForbidden(char c) {
    if (static_cast<unsigned char>(c) < 32) return true;
    switch (c) {
        case '"': case '<': case '>': case '|': case ':': case '*': case '?': case '\\': case '/':
            return true;
        default:
            return false;
    }
}
}  // namespace

std::string FileUtilities::GetWritablePath(std::string_view relativeFilePath) {
    std::string path = FileSystem::WritableFolder().string();
    path += '/';
    path += relativeFilePath;
    return path;
}

std::optional<std::vector<uint8_t>> FileUtilities::LoadFile(std::string_view filePath, bool isAbsolutePath) {
    if (filePath.empty()) return std::nullopt;
    return FileSystem::ReadFile(Resolve(filePath, isAbsolutePath));
}

bool FileUtilities::IsFileExist(std::string_view filePath, bool isAbsolutePath) {
    if (filePath.empty()) return false;
    return FileSystem::IsFile(Resolve(filePath, isAbsolutePath));
}

std::optional<std::string> FileUtilities::SaveFile(std::span<const uint8_t> bytes, std::string_view filePath,
                                                   bool isAbsolutePath) {
    if (filePath.empty()) return std::nullopt;
    std::string path = Resolve(filePath, isAbsolutePath);
    if (!FileSystem::WriteFileAtomic(path, bytes)) return std::nullopt;
    return path;
}

void FileUtilities::DeleteFile(std::string_view filePath, bool isAbsolutePath) {
    if (filePath.empty()) return;
    const std::string path = Resolve(filePath, isAbsolutePath);
    std::string error;
    if (!FileSystem::RemoveFile(path, &error)) Log::Warning("Cannot delete {}: {}", path, error);
}

std::optional<std::string> FileUtilities::LoadText(std::string_view filePath, std::string_view password,
                                                   bool isAbsolutePath, bool* missing) {
    auto bytes = LoadFile(filePath, isAbsolutePath);
    if (missing) *missing = !bytes;
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (password.empty()) return text;
    auto cipher = EncryptionHelper::FromBase64(text);
    if (!cipher) {
        Log::Warning("{} is not Base64 text", filePath);
        return std::nullopt;
    }
    std::string plain = EncryptionHelper::Decrypt(*cipher, password, "");
    if (plain.empty()) return std::nullopt;
    return plain;
}

std::optional<std::string> FileUtilities::LoadFileWithPassword(std::string_view filePath, std::string_view password,
                                                               bool isAbsolutePath) {
    return LoadText(filePath, password, isAbsolutePath, nullptr);
}

std::optional<std::string> FileUtilities::SaveFileWithPassword(std::string_view content, std::string_view filePath,
                                                               std::string_view password, bool isAbsolutePath) {
    if (filePath.empty()) return std::nullopt;
    if (password.empty()) {
        return SaveFile(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()), filePath,
                        isAbsolutePath);
    }
    auto cipher = EncryptionHelper::Encrypt(content, password, "");
    if (!cipher) return std::nullopt;
    std::string text = EncryptionHelper::ToBase64(*cipher);
    return SaveFile(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), filePath, isAbsolutePath);
}

std::string FileUtilities::SanitizeFileName(std::string_view fileName) {
    // Same result as replacing every match of "([F]*\.+$)|([F]+)" by "_", F being the forbidden
    // set: at each position, a run of forbidden characters followed by dots up to the end of the
    // name is one match, else a run of forbidden characters is.
    std::string out;
    out.reserve(fileName.size());
    size_t i = 0;
    while (i < fileName.size()) {
        size_t j = i;
        while (j < fileName.size() && IsForbidden(fileName[j])) ++j;
        size_t k = j;
        while (k < fileName.size() && fileName[k] == '.') ++k;
        if (k == fileName.size() && k > j) {  // trailing dots, with forbidden characters before
            out += '_';
            break;
        }
        if (j > i) {
            out += '_';
            i = j;
        } else {
            out += fileName[i++];
        }
    }
    return StripVietnameseAccent(out);
}

std::string FileUtilities::StripVietnameseAccent(std::string_view str) {
    return StringExtensions::StripVietnameseAccent(str);
}

}  // namespace Quaverly::Utils
