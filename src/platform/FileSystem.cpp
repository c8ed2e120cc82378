#include "platform/FileSystem.h"

#include "platform/Log.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace Quaverly::Utils::FileSystem {
namespace fs = std::filesystem;
namespace {
fs::path& Folder() {
    static fs::path folder;
    return folder;
}
WriteHook& Hook() {
    static WriteHook hook;
    return hook;
}
constexpr size_t CHUNK = 64 * 1024;
}  // namespace

const fs::path& WritableFolder() {
    if (Folder().empty()) UseTemporaryWritableFolder();
    return Folder();
}

void SetWritableFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // "dir/" (as the per-user path comes) would give "dir//name" when names are joined to it.
    fs::path clean = folder;
    while (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
    Folder() = clean;
}

fs::path UseTemporaryWritableFolder() {
    // A TMPDIR that names no folder makes temp_directory_path fail; /tmp is the fallback.
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "keyfall-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        Log::Error("Cannot create a temporary folder: {}", std::strerror(errno));
        pattern = (base / "keyfall").string();
        fs::create_directories(pattern, ec);
    }
    Folder() = pattern;
    return Folder();
}

std::optional<std::vector<uint8_t>> ReadFile(const fs::path& path) {
    // A folder opens as a stream too, and then reports an absurd size.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size < 0) return std::nullopt;
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), size);
        if (!in) return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> ReadTextFile(const fs::path& path) {
    auto bytes = ReadFile(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool WriteFileAtomic(const fs::path& path, std::span<const uint8_t> bytes, bool flush) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    static std::mt19937 rng{std::random_device{}()};
    fs::path tmp = path;
    tmp += ".tmp-" + std::to_string(rng() % 1000000);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Log::Warning("Cannot write {}: {}", path.string(), std::strerror(errno));
        return false;
    }
    size_t written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        if (Hook() && !Hook()(path, written)) {
            errno = ENOSPC;
            ok = false;
            break;
        }
        size_t n = std::min(CHUNK, bytes.size() - written);
        ssize_t r = ::write(fd, bytes.data() + written, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        written += static_cast<size_t>(r);
    }
    if (ok && Hook() && !Hook()(path, written)) {
        errno = ENOSPC;
        ok = false;
    }
    int savedErrno = errno;
    if (ok && flush && ::fsync(fd) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok) {
        fs::rename(tmp, path, ec);
        if (ec) {
            ok = false;
            savedErrno = ec.value();
        }
    }
    if (!ok) {
        fs::remove(tmp, ec);
        Log::Warning("Cannot write {}: {}", path.string(), std::strerror(savedErrno));
        return false;
    }
    return true;
}

bool WriteTextFileAtomic(const fs::path& path, std::string_view text, bool flush) {
    return WriteFileAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), flush);
}

void SetWriteHook(WriteHook hook) { Hook() = std::move(hook); }

}  // namespace Quaverly::Utils::FileSystem
