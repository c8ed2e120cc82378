#pragma once
// Small settings and counters by key, kept in "preferences.json" in the writable folder.
// Changes stay in memory until Save.
#include <cstdint>
#include <string>
#include <string_view>

namespace Quaverly::Utils::PlayerPrefs {

inline constexpr const char* FILE_NAME = "preferences.json";

int64_t GetInt(std::string_view key, int64_t defaultValue = 0);
void SetInt(std::string_view key, int64_t value);
std::string GetString(std::string_view key, std::string_view defaultValue = "");
void SetString(std::string_view key, std::string_view value);
bool HasKey(std::string_view key);
void DeleteKey(std::string_view key);
void DeleteAll();
// Writes every value to the file; false when the write failed (the old file is then kept).
bool Save();
// A value was set or deleted since the last successful Save.
bool HasUnsavedChanges();
// Tests: forget what is in memory; the next read loads the file of the current writable folder.
void Reset();

}  // namespace Quaverly::Utils::PlayerPrefs
