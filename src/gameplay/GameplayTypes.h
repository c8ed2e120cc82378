#pragma once
// Small types shared by the run rules, the note field and the tiles.
#include <cstdint>

namespace Quaverly::Keyfall {

// Number of columns of the note field.
inline constexpr int32_t TILE_COLUMN = 4;

enum class BonusType : int32_t { Diamond = 0, Life = 1 };

}  // namespace Quaverly::Keyfall
