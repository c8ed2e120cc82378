// libFuzzer target for the text files the game reads from disk or the network: the song
// catalog (CSV), the player profile (JSON) and tile files (JSON). The first byte picks the
// loader, the rest is the file. Besides surviving any input, each loader must agree with itself:
// a tile file read in steps, or by the general JSON parser, gives what a read in one go gives,
// and what was accepted writes
// back to text that reads the same.
#include "TextFuzzRoute.h"
#include "data/JsonFields.h"
#include "data/StoreParser.h"
#include "levels/SaveBinarySongDataSystem.h"
#include "levels/TileFileText.h"
#include "platform/CsvReader.h"
#include "platform/Log.h"
#include "progression/UserDataModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Quaverly::Utils::Log::SetConsoleEnabled(false);
    return 0;
}

namespace {
using namespace Quaverly;
using namespace Quaverly::Keyfall;

void Catalog(std::string_view text) {
    Utils::CsvReader reader(text);
    std::vector<std::string> fields;
    size_t records = 0;
    while (reader.Next(fields)) ++records;
    if (records != Utils::CsvReader::ReadAll(text).size()) std::abort();
    StoreDataModel store;
    ParseStoreData(text, store);
}

void Profile(std::string_view text) {
    auto profile = UserDataModel::Parse(text);
    if (!profile) return;
    // What loads saves, and what is saved loads back the same.
    auto again = UserDataModel::Parse(profile->ToJsonText());
    if (!again || !(*again == *profile)) std::abort();
}

void TileFile(const uint8_t* data, size_t size) {
    const std::string text = SaveBinarySongDataSystem::DecodeAscii(std::vector<uint8_t>(data, data + size));
    std::string why;
    auto whole = TileFileReader::Read(text, &why);
    TileFileReader stepped(text);
    while (stepped.Step(1) == TileFileReader::Status::Working) {
    }
    auto steps = stepped.Take();
    if (bool(whole) != bool(steps)) std::abort();
    // A leading space leaves the text to the general JSON parser: same verdict, same tiles.
    auto general = TileFileReader::Read(" " + text);
    if (bool(whole) != bool(general)) std::abort();
    if (!whole) return;
    if (TileFileWriter::Write(*general) != TileFileWriter::Write(*whole)) std::abort();
    if (!IsPlayableTileData(*whole)) std::abort();
    const std::string written = TileFileWriter::Write(*whole);
    if (written != TileFileWriter::Write(*steps) || written != JsonFields::Serialize(*whole)) std::abort();
    auto back = TileFileReader::Read(written);
    if (!back || TileFileWriter::Write(*back) != written) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (Fuzz::TextLoaderOf(data[0])) {
        case Fuzz::TextLoader::Catalog: Catalog(text); break;
        case Fuzz::TextLoader::Profile: Profile(text); break;
        case Fuzz::TextLoader::TileFile: TileFile(data + 1, size - 1); break;
    }
    return 0;
}
