#include "platform/Resources.h"

#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace Quaverly::Utils::Resources {
namespace fs = std::filesystem;
namespace {
constexpr const char* GENERATED_FOLDER = "resources-generated";

fs::path& Stored() {
    static fs::path root;
    return root;
}

fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

bool IsResourceFolder(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// A resource path must stay inside the folder: no absolute paths, no "..".
bool IsSafe(std::string_view resourcePath) {
    if (resourcePath.empty()) return false;
    fs::path p(resourcePath);
    if (p.is_absolute()) return false;
    return std::none_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}
}  // namespace

void SetRoot(const fs::path& root) { Stored() = root; }
void ResetRoot() { Stored().clear(); }

const fs::path& Root() {
    fs::path& root = Stored();
    if (!root.empty()) return root;
    if (const char* env = std::getenv("KEYFALL_RESOURCES"); env && *env) {
        root = env;
        return root;
    }
    fs::path dir = ExecutableFolder();
    for (int up = 0; up < 3 && !dir.empty(); ++up, dir = dir.parent_path()) {
        if (IsResourceFolder(dir / "resources")) {
            root = dir / "resources";
            return root;
        }
    }
    root = KEYFALL_SOURCE_RESOURCES;
    return root;
}

namespace {
std::optional<fs::path> FindIn(const fs::path& root, std::string_view resourcePath) {
    if (root.empty()) return std::nullopt;
    fs::path full = root / fs::path(resourcePath);
    std::error_code ec;
    if (fs::is_regular_file(full, ec)) return full;
    fs::path folder = full.parent_path();
    std::string stem = full.filename().string();
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().stem().string() == stem) candidates.push_back(entry.path());
    }
    if (candidates.empty()) return std::nullopt;
    std::sort(candidates.begin(), candidates.end());  // same choice on every machine
    return candidates.front();
}
}  // namespace

const fs::path& GeneratedRoot() {
    static const fs::path root = [] {
        fs::path dir = ExecutableFolder();
        for (int up = 0; up < 3 && !dir.empty(); ++up, dir = dir.parent_path())
            if (IsResourceFolder(dir / GENERATED_FOLDER)) return dir / GENERATED_FOLDER;
#if defined(KEYFALL_GENERATED_RESOURCES)
        if (IsResourceFolder(KEYFALL_GENERATED_RESOURCES)) return fs::path(KEYFALL_GENERATED_RESOURCES);
#endif
        return fs::path();
    }();
    return root;
}

std::optional<fs::path> Find(std::string_view resourcePath) {
    if (!IsSafe(resourcePath)) return std::nullopt;
    if (auto found = FindIn(Root(), resourcePath)) return found;
    return FindIn(GeneratedRoot(), resourcePath);
}

namespace {
LateProvider& Late() {
    static LateProvider provider;
    return provider;
}
}  // namespace

void SetLateProvider(LateProvider provider) { Late() = std::move(provider); }
bool RequestLate(std::string_view resourcePath) { return Late() && Late()(resourcePath); }

std::optional<std::vector<uint8_t>> LoadBytes(std::string_view resourcePath) {
    auto path = Find(resourcePath);
    if (!path) return std::nullopt;
    return FileSystem::ReadFile(*path);
}

std::optional<std::string> LoadText(std::string_view resourcePath) {
    auto path = Find(resourcePath);
    if (!path) return std::nullopt;
    return FileSystem::ReadTextFile(*path);
}

bool Exists(std::string_view resourcePath) { return Find(resourcePath).has_value(); }

}  // namespace Quaverly::Utils::Resources
