#include "core/EncryptionHelper.h"
#include "core/FileUtilities.h"
#include "core/StringExtensions.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Quaverly::Utils;
using Quaverly::Testing::KeyfallTest;
namespace fs = std::filesystem;

namespace {
struct SongRecord {
    std::string title;
    int bestScore = 0;
    std::vector<int> stars;
    bool operator==(const SongRecord&) const = default;
};
void to_json(nlohmann::ordered_json& json, const SongRecord& r) {
    json = {{"title", r.title}, {"bestScore", r.bestScore}, {"stars", r.stars}};
}
void from_json(const nlohmann::ordered_json& json, SongRecord& r) {
    json.at("title").get_to(r.title);
    json.at("bestScore").get_to(r.bestScore);
    json.at("stars").get_to(r.stars);
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Hex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string ReadAll(const fs::path& path) { return FileSystem::ReadTextFile(path).value_or("<missing>"); }

void WriteRaw(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

class FileStorageTest : public KeyfallTest {};
}  // namespace

// Expected values computed with the openssl command line, not with this code:
//   K=$(openssl kdf -keylen 32 -kdfopt digest:SHA1 -kdfopt pass:qvb5817 -kdfopt salt: -kdfopt iter:1000 PBKDF2 | tr -d :)
//                                                  # fe1b3b27...0e477e56
//   IV=${K:0:32}                                   # the IV is the start of the same derivation
//   printf 'Hello, Keyfall!' | iconv -f UTF-8 -t UTF-16LE | openssl enc -aes-256-cbc -K $K -iv $IV | xxd -p
//   printf 'Đường 🎹' | iconv -f UTF-8 -t UTF-16LE | openssl enc -aes-256-cbc -K $K -iv $IV | base64
//   printf '' | iconv -f UTF-8 -t UTF-16LE | openssl enc -aes-256-cbc -K $K -iv $IV | base64
TEST_F(FileStorageTest, EncryptMatchesKnownAnswers) {
    struct Case {
        std::string plain;
        std::vector<uint8_t> cipher;
    };
    const std::vector<Case> cases = {
        {"Hello, Keyfall!", Hex("4ce78fe5d3f8200e59d9641c4f231bad252505ddb9ef566db74f147a7e1967d4")},
        // Non-ASCII letters and a character outside the BMP (a surrogate pair in UTF-16).
        {"Đường 🎹", *EncryptionHelper::FromBase64("d3Oq3GXfmiOJKy9I8ywOCU+g/z1dBORuDVPHrB1lRk8=")},
        {"", *EncryptionHelper::FromBase64("/AEoMGsKOsXvj/IPitP3DA==")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        auto cipher = EncryptionHelper::Encrypt(c.plain, "qvb5817", "");
        ASSERT_TRUE(cipher.has_value());
        EXPECT_EQ(*cipher, c.cipher);
        EXPECT_EQ(EncryptionHelper::Decrypt(c.cipher, "qvb5817", ""), c.plain);
    }
    EXPECT_EQ(EncryptionHelper::ToBase64(Hex("4ce78fe5d3f8200e59d9641c4f231bad252505ddb9ef566db74f147a7e1967d4")),
              "TOeP5dP4IA5Z2WQcTyMbrSUlBd2571Ztt08Uen4ZZ9Q=");
}

TEST_F(FileStorageTest, WrongPasswordGivesEmptyTextAndWarning) {
    auto cipher = EncryptionHelper::Encrypt("Hello, Keyfall!", "qvb5817", "");
    ASSERT_TRUE(cipher);
    LogCapture log;
    EXPECT_EQ(EncryptionHelper::Decrypt(*cipher, "secret", ""), "");
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "bad decrypt"));

    // Cipher text that is not a whole number of blocks, and no bytes at all.
    log.Clear();
    std::vector<uint8_t> torn(cipher->begin(), cipher->begin() + 17);
    EXPECT_EQ(EncryptionHelper::Decrypt(torn, "qvb5817", ""), "");
    EXPECT_EQ(EncryptionHelper::Decrypt({}, "qvb5817", ""), "");
    EXPECT_EQ(log.Entries().size(), 2u);
}

TEST_F(FileStorageTest, Utf16ConversionHandlesSurrogatesAndMalformedInput) {
    // U+1F3B9 is the pair D83C DFB9.
    EXPECT_EQ(StringExtensions::ToUtf16LE("a\xF0\x9F\x8E\xB9"), (std::vector<uint8_t>{'a', 0, 0x3C, 0xD8, 0xB9, 0xDF}));
    EXPECT_EQ(StringExtensions::FromUtf16LE(std::vector<uint8_t>{'a', 0, 0x3C, 0xD8, 0xB9, 0xDF}), "a\xF0\x9F\x8E\xB9");
    // Malformed UTF-8: a stray continuation byte, a truncated sequence, an overlong form and an
    // encoded surrogate each become U+FFFD (EF BF BD in UTF-8), the rest is kept.
    const std::string repl = "\xEF\xBF\xBD";
    EXPECT_EQ(StringExtensions::FromUtf16LE(StringExtensions::ToUtf16LE("x\x80y")), "x" + repl + "y");
    EXPECT_EQ(StringExtensions::FromUtf16LE(StringExtensions::ToUtf16LE("x\xE1\x80")), "x" + repl);
    EXPECT_EQ(StringExtensions::FromUtf16LE(StringExtensions::ToUtf16LE("\xC0\xAF")), repl + repl);
    EXPECT_EQ(StringExtensions::FromUtf16LE(StringExtensions::ToUtf16LE("\xED\xA0\x80")), repl + repl + repl);
    // A lone high surrogate and an odd trailing byte.
    EXPECT_EQ(StringExtensions::FromUtf16LE(std::vector<uint8_t>{0x3C, 0xD8, 'b', 0}), repl + "b");
    EXPECT_EQ(StringExtensions::FromUtf16LE(std::vector<uint8_t>{'b', 0, 'c'}), "b" + repl);
    // Malformed text still encrypts and comes back with the replacement characters.
    auto cipher = EncryptionHelper::Encrypt("ok\xFF", "pw", "");
    ASSERT_TRUE(cipher);
    EXPECT_EQ(EncryptionHelper::Decrypt(*cipher, "pw", ""), "ok" + repl);
}

TEST_F(FileStorageTest, Base64IsStrict) {
    EXPECT_EQ(EncryptionHelper::ToBase64(Bytes("")), "");
    EXPECT_EQ(EncryptionHelper::ToBase64(Bytes("f")), "Zg==");
    EXPECT_EQ(EncryptionHelper::ToBase64(Bytes("fo")), "Zm8=");
    EXPECT_EQ(EncryptionHelper::ToBase64(Bytes("foo")), "Zm9v");
    EXPECT_EQ(EncryptionHelper::FromBase64("Zm9vYg=="), Bytes("foob"));
    EXPECT_EQ(EncryptionHelper::FromBase64(""), Bytes(""));
    EXPECT_EQ(EncryptionHelper::FromBase64("+/+/"), Hex("fbffbf"));
    for (std::string_view bad : {"Zm9", "Zm9v\n", "Zm=v", "Z===", "====", "Zg==Zm9v", "Zm9-", "Zm 9v"}) {
        EXPECT_FALSE(EncryptionHelper::FromBase64(bad).has_value()) << bad;
    }
}

TEST_F(FileStorageTest, PathsResolveAgainstTheWritableFolder) {
    EXPECT_EQ(FileUtilities::GetWritablePath("store"), FileSystem::WritableFolder().string() + "/store");
    EXPECT_EQ(FileUtilities::GetWritablePath("a/b.json"), FileSystem::WritableFolder().string() + "/a/b.json");
    // A folder given with a trailing separator (as the per-user path comes) still gives one.
    FileSystem::SetWritableFolder(Writable("data").string() + "/");
    EXPECT_EQ(FileUtilities::GetWritablePath("store"), Writable("data").string() + "/store");
    FileSystem::SetWritableFolder(Platform().WritableFolder());

    auto written = FileUtilities::SaveFile(Bytes("data"), "nested/folder/file.bin");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, FileUtilities::GetWritablePath("nested/folder/file.bin"));
    EXPECT_EQ(ReadAll(*written), "data");
    EXPECT_TRUE(FileUtilities::IsFileExist("nested/folder/file.bin"));
    EXPECT_EQ(FileUtilities::LoadFile("nested/folder/file.bin"), Bytes("data"));

    // Empty paths, missing files and folders give nothing.
    EXPECT_FALSE(FileUtilities::SaveFile(Bytes("x"), ""));
    EXPECT_FALSE(FileUtilities::LoadFile(""));
    EXPECT_FALSE(FileUtilities::IsFileExist(""));
    EXPECT_FALSE(FileUtilities::LoadFile("missing"));
    EXPECT_FALSE(FileUtilities::IsFileExist("missing"));
    EXPECT_FALSE(FileUtilities::LoadFile("nested"));
    EXPECT_FALSE(FileUtilities::IsFileExist("nested"));
}

TEST_F(FileStorageTest, AbsoluteFlagUsesThePathUnchanged) {
    const fs::path absolute = Writable("elsewhere") / "abs.txt";
    ASSERT_EQ(FileUtilities::SaveFile(Bytes("abs"), absolute.string(), true), absolute.string());
    EXPECT_EQ(ReadAll(absolute), "abs");
    EXPECT_EQ(FileUtilities::LoadFile(absolute.string(), true), Bytes("abs"));

    // A relative path with the flag set is relative to the working folder, not the writable one.
    const fs::path previous = fs::current_path();
    fs::create_directories(Writable("cwd"));
    fs::current_path(Writable("cwd"));
    auto written = FileUtilities::SaveFile(Bytes("rel"), "rel.txt", true);
    fs::current_path(previous);
    EXPECT_EQ(written, "rel.txt");
    EXPECT_EQ(ReadAll(Writable("cwd") / "rel.txt"), "rel");
    EXPECT_FALSE(fs::exists(Writable("rel.txt")));
}

TEST_F(FileStorageTest, DeleteFile) {
    WriteRaw(Writable("doomed.txt"), "x");
    fs::create_directories(Writable("folder"));
    WriteRaw(Writable("folder") / "inner.txt", "y");
    fs::create_directories(Writable("empty-folder"));

    FileUtilities::DeleteFile("doomed.txt");
    EXPECT_FALSE(fs::exists(Writable("doomed.txt")));
    FileUtilities::DeleteFile((Writable("folder") / "inner.txt").string(), true);
    EXPECT_FALSE(fs::exists(Writable("folder") / "inner.txt"));

    // Nothing happens for a missing file, an empty path, or a folder.
    LogCapture log;
    FileUtilities::DeleteFile("doomed.txt");
    FileUtilities::DeleteFile("");
    FileUtilities::DeleteFile("empty-folder");
    EXPECT_TRUE(fs::is_directory(Writable("empty-folder")));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(FileStorageTest, FailedSaveKeepsTheOldContentAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(FileUtilities::SaveFileWithPassword("old profile", "profile.json", ""));
    const std::string bigger(200 * 1024, 'n');  // several chunks, so the failure is mid-file
    FileSystem::SetWriteHook([](const fs::path&, size_t written) { return written < 64 * 1024; });
    auto result = FileUtilities::SaveFileWithPassword(bigger, "profile.json", "");
    FileSystem::SetWriteHook(nullptr);

    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(ReadAll(Writable("profile.json")), "old profile");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Platform().WritableFolder())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"profile.json"});

    // The next write goes through whole.
    ASSERT_TRUE(FileUtilities::SaveFileWithPassword(bigger, "profile.json", ""));
    EXPECT_EQ(ReadAll(Writable("profile.json")), bigger);
}

TEST_F(FileStorageTest, LeftoversOfInterruptedSavesAreRemovedAtStart) {
    const fs::path folder = FileSystem::WritableFolder();
    // A writer that is surely gone: a child that has already exited.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::vector<std::string> stale = {"lkh456.tmp-123456", "gf0gf9h8.tmp-" + std::to_string(gone) + "-42",
                                            "store.tmp-" + std::to_string(getpid()) + "-7"};
    // Another running copy's save in progress (our parent runs), and files that only look alike.
    const std::vector<std::string> kept = {"lkh456.tmp-" + std::to_string(getppid()) + "-9", "notes.tmp-x",
                                           "lkh456", "song.tmp-1-2-3", ".tmp-5"};
    for (const auto& name : stale) ASSERT_TRUE(FileSystem::WriteTextFileAtomic(folder / name, "x"));
    for (const auto& name : kept) ASSERT_TRUE(FileSystem::WriteTextFileAtomic(folder / name, "x"));
    EXPECT_EQ(FileSystem::RemoveStaleTemporaryFiles(), stale.size());
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

TEST_F(FileStorageTest, PasswordFileIsBase64OfTheCipherAndRoundTrips) {
    auto path = FileUtilities::SaveFileWithPassword("Hello, Keyfall!", "assets.db", "qvb5817");
    ASSERT_TRUE(path);
    EXPECT_EQ(ReadAll(*path), "TOeP5dP4IA5Z2WQcTyMbrSUlBd2571Ztt08Uen4ZZ9Q=");  // known answer above
    EXPECT_EQ(FileUtilities::LoadFileWithPassword("assets.db", "qvb5817"), "Hello, Keyfall!");

    // Empty password: plain UTF-8, read back as is.
    FileUtilities::SaveFileWithPassword("Đường", "plain.txt", "");
    EXPECT_EQ(ReadAll(Writable("plain.txt")), "Đường");
    EXPECT_EQ(FileUtilities::LoadFileWithPassword("plain.txt", ""), "Đường");

    // Missing file, wrong password, text that is not Base64: nothing.
    EXPECT_FALSE(FileUtilities::LoadFileWithPassword("missing.db", "qvb5817"));
    EXPECT_FALSE(FileUtilities::LoadFileWithPassword("assets.db", "secret"));
    EXPECT_FALSE(FileUtilities::LoadFileWithPassword("plain.txt", "qvb5817"));
}

TEST_F(FileStorageTest, ObjectFilesRoundTrip) {
    const SongRecord record{"Đường 🎹", 1234, {1, 2, 3}};

    // Empty password: the file is the plain JSON text, fields in declaration order.
    ASSERT_TRUE(FileUtilities::SerializeObjectToFile(record, "record.json", ""));
    EXPECT_EQ(ReadAll(Writable("record.json")), R"({"title":"Đường 🎹","bestScore":1234,"stars":[1,2,3]})");
    EXPECT_EQ(FileUtilities::DeserializeObjectFromFile<SongRecord>("record.json", ""), record);

    ASSERT_TRUE(FileUtilities::SerializeObjectToFile(record, "record.db", "pw"));
    EXPECT_TRUE(EncryptionHelper::FromBase64(ReadAll(Writable("record.db"))).has_value());
    EXPECT_EQ(FileUtilities::DeserializeObjectFromFile<SongRecord>("record.db", "pw"), record);

    // Null objects write nothing.
    const SongRecord* none = nullptr;
    std::shared_ptr<SongRecord> empty;
    EXPECT_FALSE(FileUtilities::SerializeObjectToFile(none, "none.json", ""));
    EXPECT_FALSE(FileUtilities::SerializeObjectToFile(empty, "none.json", ""));
    EXPECT_FALSE(fs::exists(Writable("none.json")));
    auto owned = std::make_unique<SongRecord>(record);
    EXPECT_TRUE(FileUtilities::SerializeObjectToFile(owned, "owned.json", ""));
    EXPECT_EQ(FileUtilities::DeserializeObjectFromFile<SongRecord>("owned.json"), record);
}

TEST_F(FileStorageTest, ObjectLoadFailuresAreLoggedNotThrown) {
    LogCapture log;
    EXPECT_FALSE(FileUtilities::DeserializeObjectFromFile<SongRecord>("absent.json", ""));
    EXPECT_TRUE(log.Contains("No file absent.json yet"));

    ASSERT_TRUE(FileUtilities::SerializeObjectToFile(SongRecord{"x", 1, {}}, "record.db", "pw"));
    EXPECT_FALSE(FileUtilities::DeserializeObjectFromFile<SongRecord>("record.db", "wrong"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Can't decrypt file record.db"));

    WriteRaw(Writable("garbage.db"), "not base64!");
    EXPECT_FALSE(FileUtilities::DeserializeObjectFromFile<SongRecord>("garbage.db", "pw"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Can't decrypt file garbage.db"));

    WriteRaw(Writable("torn.json"), R"({"title":"x","bestSc)");
    EXPECT_FALSE(FileUtilities::DeserializeObjectFromFile<SongRecord>("torn.json"));
    WriteRaw(Writable("typed.json"), R"({"title":5,"bestScore":1,"stars":[]})");
    EXPECT_FALSE(FileUtilities::DeserializeObjectFromFile<SongRecord>("typed.json"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "torn.json"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "typed.json"));

    log.Clear();
    EXPECT_FALSE(FileUtilities::DeserializeObjectFromText<SongRecord>(""));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Trying to de-serialize object from empty text T_T, wtf man?"));
    EXPECT_FALSE(FileUtilities::DeserializeObjectFromText<SongRecord>("[1,2]"));
    EXPECT_EQ(FileUtilities::DeserializeObjectFromText<SongRecord>(R"({"title":"t","bestScore":7,"stars":[3]})"),
              (SongRecord{"t", 7, {3}}));
}

TEST_F(FileStorageTest, SanitizeFileName) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"song.mid", "song.mid"},
        {"a/../b", "a_.._b"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..", "_"},
        {".", "_"},
        {"name...", "name_"},
        {"name?*.", "name_"},            // forbidden run and trailing dots are one match
        {"a<>:\"|?*b", "a_b"},
        {"a\\b/c", "a_b_c"},
        {std::string("tab\there\nnul") + '\0' + "x", "tab_here_nul_x"},
        {"https://host/Đường.mid", "https_host_Duong.mid"},
        {"a.b.c", "a.b.c"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtilities::SanitizeFileName(c.in), c.out) << c.in;
    }
}

TEST_F(FileStorageTest, TextHelpers) {
    EXPECT_EQ(FileUtilities::StripVietnameseAccent("Đường"), "Duong");
    EXPECT_EQ(StringExtensions::StripVietnameseAccent("Tiến Quân Ca ỹỸ"), "Tien Quan Ca yY");
    EXPECT_EQ(StringExtensions::Sanitize("Hà Nội"), "Ha Noi");
    // Decomposed forms (a + combining acute) and other scripts are left alone; so are bad bytes.
    EXPECT_EQ(StringExtensions::StripVietnameseAccent("a\xCC\x81 ñ \xFF"), "a\xCC\x81 ñ \xFF");
    // Every letter of the table maps to its base letter.
    const auto& signs = StringExtensions::VietnameseSigns;
    for (size_t i = 1; i < signs.size(); ++i) {
        std::string stripped = StringExtensions::StripVietnameseAccent(signs[i]);
        EXPECT_EQ(stripped, std::string(stripped.size(), signs[0][i - 1])) << signs[i];
        EXPECT_GT(stripped.size(), 0u);
    }

    EXPECT_EQ(StringExtensions::StripWhiteSpace("  a b   c  "), "abc");
    EXPECT_EQ(StringExtensions::StripWhiteSpace("a\tb\nc d"), "a\tb\ncd");
}
