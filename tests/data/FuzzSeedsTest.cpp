// The text fuzz target's seeds: each reaches the loader it was written for (by its first byte)
// and is accepted there, so fuzzing starts from inputs that go deep into that loader.
#include "../../fuzz/TextFuzzRoute.h"
#include "data/StoreParser.h"
#include "levels/TileFileText.h"
#include "platform/FileSystem.h"
#include "progression/UserDataModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Quaverly::Keyfall {
namespace {
namespace fs = std::filesystem;
using Fuzz::TextLoader;

TEST(FuzzSeedsTest, EachTextSeedReachesItsLoaderAndIsAcceptedThere) {
    const fs::path corpus = fs::path(KEYFALL_TEST_FIXTURES).parent_path().parent_path() / "fuzz" / "corpus" / "text";
    struct Case {
        const char* file;
        TextLoader loader;
    };
    for (const Case& c : {Case{"catalog.csv", TextLoader::Catalog}, Case{"profile.json", TextLoader::Profile},
                          Case{"tiles.bytes", TextLoader::TileFile}}) {
        SCOPED_TRACE(c.file);
        const auto bytes = Utils::FileSystem::ReadFile(corpus / c.file);
        ASSERT_TRUE(bytes && !bytes->empty());
        EXPECT_EQ(Fuzz::TextLoaderOf((*bytes)[0]), c.loader);
        const std::string text(bytes->begin() + 1, bytes->end());
        switch (c.loader) {
            case TextLoader::Catalog: {
                const auto store = ParseStoreData(text);
                ASSERT_TRUE(store);
                EXPECT_FALSE(store->listAllSongs.empty());
                break;
            }
            case TextLoader::Profile: EXPECT_TRUE(UserDataModel::Parse(text)); break;
            case TextLoader::TileFile: EXPECT_TRUE(TileFileReader::Read(text)); break;
        }
    }
}

}  // namespace
}  // namespace Quaverly::Keyfall
