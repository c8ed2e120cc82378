#pragma once
// The writable folder and whole-file reads and writes. Writes are crash-safe: the bytes go to
// a temporary file in the same folder, which is flushed and then renamed over the target, so a
// reader sees the old content or the new one, never a torn file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Quaverly::Utils::FileSystem {

// The per-user folder for everything the game writes. Until set, a fresh temporary folder.
const std::filesystem::path& WritableFolder();
void SetWritableFolder(const std::filesystem::path& folder);
// Makes a new empty temporary folder and uses it (tests, headless tools).
std::filesystem::path UseTemporaryWritableFolder();

std::optional<std::vector<uint8_t>> ReadFile(const std::filesystem::path& path);
std::optional<std::string> ReadTextFile(const std::filesystem::path& path);

// Creates missing folders; false when anything fails, and then the old file is untouched.
// The new content is flushed to the device before it replaces the old file. Without `flush`
// (files that can be made again, such as caches) the replacement is still all or nothing for
// every reader, but a power cut soon after may leave an empty file: readers of such files
// must treat that as no file.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes, bool flush = true);
bool WriteTextFileAtomic(const std::filesystem::path& path, std::string_view text, bool flush = true);

// Tests: called before each chunk written to the temporary file with the bytes written so far;
// returning false makes the write fail at that point, as a full disk would.
using WriteHook = std::function<bool(const std::filesystem::path& target, size_t bytesWritten)>;
void SetWriteHook(WriteHook hook);

}  // namespace Quaverly::Utils::FileSystem
