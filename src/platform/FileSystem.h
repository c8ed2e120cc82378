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
// A relative folder is made absolute against the current working folder.
void SetWritableFolder(const std::filesystem::path& folder);
// Makes a new empty temporary folder and uses it (tests, headless tools).
std::filesystem::path UseTemporaryWritableFolder();

// The whole file (regular files only; nothing for a folder, a device or a file that is missing).
std::optional<std::vector<uint8_t>> ReadFile(const std::filesystem::path& path);
// The same, read straight into the text in one read of the file's size.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path);
// Why ReadFile gives nothing for `path`, in a few words for a message: "is a folder",
// "no such file", "Permission denied", ...
std::string ReadFailureReason(const std::filesystem::path& path);
// Why the last failed WriteFileAtomic of this process failed (the system's words).
std::string LastWriteFailure();
// Empty when `folder` is (or could be made) a folder this process can create files in; else
// why not ("is not a folder", "Read-only file system", ...). Tries a real file: permission bits
// say nothing for root.
std::string WritableFolderProblem(const std::filesystem::path& folder);

// What is at a path, symbolic links followed. Errors (no permission to look) count as nothing.
bool Exists(const std::filesystem::path& path);
bool IsFile(const std::filesystem::path& path);    // a regular file
bool IsFolder(const std::filesystem::path& path);
// The regular files directly in a folder (none when it cannot be listed).
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);
// Removes a file, or a symbolic link itself (never what it points to). A folder is left alone
// without a word: this removes files only. False when the system refused, with its words in
// `error` (when given).
bool RemoveFile(const std::filesystem::path& path, std::string* error = nullptr);
// Renames (moves within one file system), replacing a file at `to`; copies a file, failing when
// `to` exists. False with the system's words in `error` (when given).
bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error = nullptr);
bool CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error = nullptr);

// Creates missing folders; false when anything fails, and then the old file is untouched. The
// file is synced before the rename and its folder after it, so a finished write survives a
// power cut. Without `flush` (files that can be made again, such as caches) the replacement is
// still all or nothing for every reader, but a power cut soon after may leave an empty file:
// readers of such files must treat that as no file.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes, bool flush = true);
bool WriteTextFileAtomic(const std::filesystem::path& path, std::string_view text, bool flush = true);

// Removes the temporary files that interrupted writes left in the writable folder (the writer
// is gone); those of another running copy of the game are left alone. Returns how many went.
size_t RemoveStaleTemporaryFiles();

// Tests: called before each chunk written to the temporary file with the bytes written so far;
// returning false makes the write fail at that point, as a full disk would.
using WriteHook = std::function<bool(const std::filesystem::path& target, size_t bytesWritten)>;
void SetWriteHook(WriteHook hook);

}  // namespace Quaverly::Utils::FileSystem
