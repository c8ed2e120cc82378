#pragma once
// Fixture of the tests that drive the real screens: a fresh headless platform (KeyfallTest) with
// a ScreenDriver over it and the accessors those tests share. The driver is made at SetUp and
// enters the game, unless the fixture makes it itself (MakeDriver) after its own preparations;
// it is dropped before the platform goes.
#include "screens/ScreenDriver.h"
#include "support/TestEnvironment.h"

#include <memory>

namespace Quaverly::Keyfall {
class MainGameSceneController;
class MainMenuController;
class ProfileHelper;
class ResultSceneController;
class SongListSceneController;
}  // namespace Quaverly::Keyfall

namespace Quaverly::Testing {

class ScreensTest : public KeyfallTest {
protected:
    enum class DriverAt { SetUp, Fixture };
    explicit ScreensTest(DriverAt made = DriverAt::SetUp) : made(made) {}

    void SetUp() override;
    void TearDown() override;

    // A new driver in place of the one there is (see ScreenDriver for enterGame).
    Keyfall::ScreenDriver& MakeDriver(bool enterGame = true);

    Keyfall::ScreenDriver& D() { return *driver; }
    Keyfall::ProfileHelper& Profile();
    Keyfall::SceneManager& Nav();
    // The loaded screens of these names (the menu layer, "MainGame", "ResultUI", "SongList").
    Keyfall::MainMenuController& Menu();
    Keyfall::MainGameSceneController& Game();
    Keyfall::ResultSceneController& Result();
    Keyfall::SongListSceneController& List();

    std::unique_ptr<Keyfall::ScreenDriver> driver;

private:
    DriverAt made;
};

}  // namespace Quaverly::Testing
