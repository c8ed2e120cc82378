#include "platform/Preferences.h"

#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace Quaverly::Utils::PlayerPrefs {
namespace {
using Json = nlohmann::ordered_json;

std::optional<Json>& Cache() {
    static std::optional<Json> values;
    return values;
}

bool& Dirty() {
    static bool dirty = false;
    return dirty;
}

Json& Values() {
    auto& cache = Cache();
    if (!cache) {
        cache = Json::object();
        auto path = FileSystem::WritableFolder() / FILE_NAME;
        if (auto text = FileSystem::ReadTextFile(path)) {
            Json parsed = Json::parse(*text, nullptr, false);
            if (parsed.is_object()) cache = std::move(parsed);
            else Log::Warning("Ignoring unreadable preferences file {}", path.string());
        }
    }
    return *cache;
}
}  // namespace

int64_t GetInt(std::string_view key, int64_t defaultValue) {
    Json& v = Values();
    auto it = v.find(std::string(key));
    if (it == v.end() || !it->is_number()) return defaultValue;
    return it->get<int64_t>();
}

void SetInt(std::string_view key, int64_t value) {
    Values()[std::string(key)] = value;
    Dirty() = true;
}

std::string GetString(std::string_view key, std::string_view defaultValue) {
    Json& v = Values();
    auto it = v.find(std::string(key));
    if (it == v.end() || !it->is_string()) return std::string(defaultValue);
    return it->get<std::string>();
}

void SetString(std::string_view key, std::string_view value) {
    Values()[std::string(key)] = std::string(value);
    Dirty() = true;
}

bool HasKey(std::string_view key) { return Values().contains(std::string(key)); }

void DeleteKey(std::string_view key) {
    Values().erase(std::string(key));
    Dirty() = true;
}

void DeleteAll() {
    Values() = Json::object();
    Dirty() = true;
}

bool HasUnsavedChanges() { return Dirty(); }

bool Save() {
    // A value with malformed UTF-8 (a name from outside) is written with U+FFFD in its place
    // rather than making the serializer throw.
    const std::string text = Values().dump(2, ' ', false, Json::error_handler_t::replace);
    const bool ok = FileSystem::WriteTextFileAtomic(FileSystem::WritableFolder() / FILE_NAME, text);
    if (ok) Dirty() = false;
    return ok;
}

void Reset() {
    Cache().reset();
    Dirty() = false;
}

}  // namespace Quaverly::Utils::PlayerPrefs
