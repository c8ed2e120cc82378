#pragma once
// The tile touched to begin a run; it shows a loading state while the run settles.
#include "gameplay/NoteSimple.h"

namespace Quaverly::Keyfall {

class NoteStart : public NoteSimple {
public:
    explicit NoteStart(std::string name = "start");
    Widget textStart;
    Widget loadingAnimation{false, 1.0f};

    void Press(const TouchCover* touch) override;
    void ResetForNewGame();
    void SetLoading(bool show);
    bool IsLoading() const { return loadingAnimation.shown; }
    // A press arrived during the loading state and waits for it to end.
    bool PressPending() const { return pressPending; }

private:
    bool pressPending = false;
};

}  // namespace Quaverly::Keyfall
