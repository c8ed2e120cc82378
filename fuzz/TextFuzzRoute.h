#pragma once
// Which loader of the text fuzz target an input goes to: its first byte, the rest being the
// file. The seeds in corpus/text start with the byte of their loader; the suite checks that each
// reaches the loader it was written for and is accepted there.
#include <cstdint>

namespace Quaverly::Fuzz {

enum class TextLoader { Catalog = 0, Profile = 1, TileFile = 2 };

inline TextLoader TextLoaderOf(uint8_t first) {
    switch (first % 3) {
        case 0: return TextLoader::Catalog;
        case 1: return TextLoader::Profile;
        default: return TextLoader::TileFile;
    }
}

}  // namespace Quaverly::Fuzz
