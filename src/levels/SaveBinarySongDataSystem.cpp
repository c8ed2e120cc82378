#include "levels/SaveBinarySongDataSystem.h"

#include "core/FileUtilities.h"
#include "levels/TileFileText.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <istream>

namespace Quaverly::Keyfall {
namespace fs = std::filesystem;
using namespace Utils;

bool SaveBinarySongDataSystem::IsSafeName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    // With the extension appended, "." and ".." become plain names ("..bytes", "...bytes").
    return true;
}

fs::path SaveBinarySongDataSystem::GetSavePath(std::string_view name) {
    if (!IsSafeName(name)) return {};
    return FileUtilities::GetWritablePath(std::string(name) + FILE_EXTENSION);
}

bool SaveBinarySongDataSystem::IsTileDataExist(std::string_view name) {
    if (!IsSafeName(name)) return false;
    return FileUtilities::IsFileExist(std::string(name) + FILE_EXTENSION);
}

std::vector<uint8_t> SaveBinarySongDataSystem::ReadFully(std::istream& input) {
    std::vector<uint8_t> collected;
    // A file stream knows its size: one allocation instead of one per chunk.
    if (const auto start = input.tellg(); start >= 0 && input.seekg(0, std::ios::end)) {
        const auto end = input.tellg();
        if (end > start) collected.reserve(static_cast<size_t>(end - start));
        input.seekg(start);
    }
    input.clear(input.rdstate() & std::ios::badbit);
    std::vector<char> buffer(READ_BUFFER_SIZE);
    while (input) {
        input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = input.gcount();
        if (got <= 0) break;
        collected.insert(collected.end(), buffer.data(), buffer.data() + got);
    }
    return collected;
}

bool SaveBinarySongDataSystem::SaveTileData(const SongTileData& saveGame, std::string_view name) {
    const fs::path path = GetSavePath(name);
    if (path.empty()) {
        Log::Warning("Tile cache not written: \"{}\" cannot be a file name", name);
        return false;
    }
    return WriteTileFileText(name, TileFileWriter::Write(saveGame, /*asciiOnly=*/true));
}

bool SaveBinarySongDataSystem::WriteTileFileText(std::string_view name, std::string_view text) {
    const fs::path path = GetSavePath(name);
    if (path.empty()) {
        Log::Warning("Tile cache not written: \"{}\" cannot be a file name", name);
        return false;
    }
    // The write goes to a temporary file that replaces the old one only when complete, so a
    // failed write leaves no torn cache behind. FileSystem logs the cause. It is not flushed to
    // the device (that alone can take longer than a frame): after a power cut the worst case
    // is an empty file, which reads as no cache and is built again.
    if (!FileSystem::WriteTextFileAtomic(path, text, /*flush=*/false)) {
        Log::Warning("Tile cache not written: {}", path.string());
        return false;
    }
    return true;
}

std::optional<SongTileData> SaveBinarySongDataSystem::LoadTileData(std::string_view name) {
    auto text = ReadTileFileText(name);
    if (!text) return std::nullopt;
    std::string why;
    auto data = TileFileReader::Read(std::move(*text), &why);
    if (!data) LogRejectedCache(name, why);
    return data;
}

void SaveBinarySongDataSystem::LogRejectedCache(std::string_view name, std::string_view why) {
    Log::Info("Tile cache {} is not a tile sequence ({})", GetSavePath(name).string(), why);
}

std::optional<std::string> SaveBinarySongDataSystem::ReadTileFileText(std::string_view name) {
    if (!IsTileDataExist(name)) return std::nullopt;
    const fs::path path = GetSavePath(name);
    // One buffer of the file's size, read at once: no chunks, no copy.
    auto read = Utils::FileSystem::ReadTextFile(path);
    if (!read) {
        Log::Info("Tile cache {} cannot be read ({})", path.string(), Utils::FileSystem::ReadFailureReason(path));
        return std::nullopt;
    }
    std::string text = std::move(*read);
    if (text.empty()) {
        Log::Info("Tile cache {} is empty", path.string());
        return std::nullopt;
    }
    NarrowToAscii(text);
    return text;
}

std::optional<SongTileData> SaveBinarySongDataSystem::LoadTileDataFromResource(std::string_view storeID) {
    std::optional<std::string> text;
    if (IsSafeName(storeID)) text = Resources::LoadText(std::string(RESOURCE_FOLDER) + std::string(storeID));
    if (!text) {
        Log::Info("No shipped tile file for {}: its tiles are made from the song file", storeID);
        return std::nullopt;
    }
    std::string why;
    auto data = TileFileReader::Read(*text, &why);
    if (!data) Log::Info("Shipped tile file of {} is not a tile sequence ({})", storeID, why);
    return data;
}

}  // namespace Quaverly::Keyfall
