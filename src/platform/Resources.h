#pragma once
// Data shipped with the game, under the resources/ folder. A resource path names a file
// relative to that folder, with or without its extension ("config", "songs/S1", "Piano/60.ogg").
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Utils::Resources {

// Where the folder is looked for, first found wins: SetRoot, the KEYFALL_RESOURCES environment
// variable, "resources" beside the executable or up to two folders above it, the source tree.
const std::filesystem::path& Root();
void SetRoot(const std::filesystem::path& root);
// Forgets the resolved folder (tests).
void ResetRoot();

// Files made by the build rather than kept in the source tree (the fonts, copied from the system's
// font packages): "resources-generated" beside the executable or up to two folders above it, else
// the build tree's. Empty when there is none.
const std::filesystem::path& GeneratedRoot();

// The file a resource path names: the exact name, else a file with that stem and any extension;
// looked for in Root(), then in GeneratedRoot().
std::optional<std::filesystem::path> Find(std::string_view resourcePath);
std::optional<std::vector<uint8_t>> LoadBytes(std::string_view resourcePath);
std::optional<std::string> LoadText(std::string_view resourcePath);
bool Exists(std::string_view resourcePath);

// Resources that arrive after the start (the browser brings its large CJK font only when a
// language needs it). RequestLate, asked about a resource Find does not have, lets the provider
// start bringing it and is true while it is on its way: the caller asks again later instead of
// taking it as missing. Without a provider (the desktop), always false.
using LateProvider = std::function<bool(std::string_view resourcePath)>;
void SetLateProvider(LateProvider provider);
bool RequestLate(std::string_view resourcePath);

}  // namespace Quaverly::Utils::Resources
