#include "platform/FileSystem.h"

#include "platform/Log.h"

#include <fcntl.h>
#include <signal.h>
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
std::string& WriteFailure() {
    static std::string text;
    return text;
}
}  // namespace

const fs::path& WritableFolder() {
    if (Folder().empty()) UseTemporaryWritableFolder();
    return Folder();
}

void SetWritableFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Absolute, so that paths stored in the player's files (the download database) keep naming
    // the same files when the program starts again from another working folder.
    fs::path clean = fs::absolute(folder, ec);
    if (ec) clean = folder;
    clean = clean.lexically_normal();
    // "dir/" (as the per-user path comes) would give "dir//name" when names are joined to it.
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
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size < 0) return std::nullopt;
    if (size > 0) {
        text.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(text.data(), size);
        if (!in) return std::nullopt;
    }
    return text;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    return files;
}

bool RemoveFile(const fs::path& path, std::string* error) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return true;
    if (fs::remove(path, ec) || !ec) return true;
    if (error) *error = ec.message();
    return false;
}

bool Rename(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec && error) *error = ec.message();
    return !ec;
}

bool CopyFile(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::copy_file(from, to, ec);
    if (ec && error) *error = ec.message();
    return !ec;
}

std::string ReadFailureReason(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!fs::exists(status)) return ec && ec != std::errc::no_such_file_or_directory ? ec.message() : "no such file";
    if (fs::is_directory(status)) return "is a folder";
    if (!fs::is_regular_file(status)) return "is not a regular file";
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::strerror(errno);
    return "cannot be read";
}

std::string LastWriteFailure() { return WriteFailure(); }

std::string WritableFolderProblem(const fs::path& folder) {
    std::error_code ec;
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) return "is not a folder";
    fs::create_directories(folder, ec);
    if (ec) return ec.message();
    std::string probe = (folder / ".keyfall-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

bool WriteFileAtomic(const fs::path& path, std::span<const uint8_t> bytes, bool flush) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    static std::mt19937 rng{std::random_device{}()};
    fs::path tmp = path;
    // The writer's process id in the name tells a later start which leftovers are stale.
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000);
    std::error_code kind;
    if (fs::is_directory(path, kind)) {
        WriteFailure() = "is a folder";
        Log::Warning("Cannot write {}: {}", path.string(), WriteFailure());
        return false;
    }
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        WriteFailure() = std::strerror(errno);
        Log::Warning("Cannot write {}: {}", path.string(), WriteFailure());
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
    if (ok && flush) {
        // The rename lives in the folder's own data: without this a power cut can undo it.
        const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            if (::fsync(dir) != 0) Log::Warning("Cannot sync the folder of {}: {}", path.string(), std::strerror(errno));
            ::close(dir);
        }
    }
    if (!ok) {
        fs::remove(tmp, ec);
        WriteFailure() = std::strerror(savedErrno);
        Log::Warning("Cannot write {}: {}", path.string(), WriteFailure());
        return false;
    }
    return true;
}

bool WriteTextFileAtomic(const fs::path& path, std::string_view text, bool flush) {
    return WriteFileAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), flush);
}

void SetWriteHook(WriteHook hook) { Hook() = std::move(hook); }

namespace {
// "<name>.tmp-<pid>-<n>" (or "<name>.tmp-<n>" of earlier versions): the writer's id, or 0 for
// the earlier form; nullopt when the name is not one of our temporary files.
std::optional<long> TemporaryFileWriter(const std::string& name) {
    const auto mark = name.rfind(".tmp-");
    if (mark == std::string::npos || mark == 0) return std::nullopt;
    const std::string rest = name.substr(mark + 5);
    const auto dash = rest.find('-');
    const auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos) return digits(rest) ? std::optional<long>(0) : std::nullopt;
    const std::string pid = rest.substr(0, dash);
    if (!digits(pid) || !digits(rest.substr(dash + 1))) return std::nullopt;
    return std::stol(pid);
}
}  // namespace

size_t RemoveStaleTemporaryFiles() {
    std::error_code ec;
    size_t removed = 0;
    const long self = static_cast<long>(::getpid());
    for (fs::directory_iterator it(WritableFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const auto writer = TemporaryFileWriter(it->path().filename().string());
        if (!writer) continue;
        // A writer that still runs (another copy of the game) may be in the middle of its save.
        const bool stale = *writer == 0 || *writer == self || (::kill(static_cast<pid_t>(*writer), 0) != 0 && errno == ESRCH);
        if (!stale) continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) ++removed;
    }
    if (removed > 0) Log::Info("Removed {} temporary files left by interrupted saves", removed);
    return removed;
}

}  // namespace Quaverly::Utils::FileSystem
