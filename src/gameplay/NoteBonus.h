#pragma once
// A diamond (or life) beside a tile of the second pass: touchable at any time, never missed.
#include "gameplay/GameplayTypes.h"
#include "gameplay/NoteSimple.h"

namespace Quaverly::Keyfall {

class NoteBonus : public NoteSimple {
public:
    explicit NoteBonus(std::string name = "bonus");
    BonusType bonusType = BonusType::Diamond;
    void Press(const TouchCover* touch) override;
};

}  // namespace Quaverly::Keyfall
