/*
 * Ties a ScreenDriver to the life of the platform that the base fixture makes, and looks up loaded
 * screens through the driver's stack, cast to their concrete types.
 */
#include "support/ScreensTest.h"

#include "progression/ProfileHelper.h"
#include "screens/MainGameScreen.h"
#include "screens/MainMenuController.h"
#include "screens/RunScreens.h"
#include "screens/SongScreens.h"

namespace Quaverly::Testing {
using namespace Keyfall;

void ScreensTest::SetUp() {
    KeyfallTest::SetUp();
    if (made == DriverAt::SetUp) MakeDriver();
}

void ScreensTest::TearDown() {
    // The driver was built over the platform, which the base TearDown destroys, so it has to go
    // first.
    driver.reset();
    KeyfallTest::TearDown();
}

ScreenDriver& ScreensTest::MakeDriver(bool enterGame) {
    // Without this reset the new driver would be constructed while the old one is still alive.
    driver.reset();
    driver = std::make_unique<ScreenDriver>(Platform(), enterGame);
    return *driver;
}

ProfileHelper& ScreensTest::Profile() { return ProfileHelper::Instance(); }
SceneManager& ScreensTest::Nav() { return SceneManager::Instance(); }
// The menu must be loaded and of this type, since the cast is dereferenced unchecked; the scene
// accessors below need the same.
MainMenuController& ScreensTest::Menu() { return *dynamic_cast<MainMenuController*>(D().Stack().Menu()); }
MainGameSceneController& ScreensTest::Game() {
    return *dynamic_cast<MainGameSceneController*>(D().Stack().Scene("MainGame"));
}
ResultSceneController& ScreensTest::Result() { return *dynamic_cast<ResultSceneController*>(D().Stack().Scene("ResultUI")); }
SongListSceneController& ScreensTest::List() { return *dynamic_cast<SongListSceneController*>(D().Stack().Scene("SongList")); }

}  // namespace Quaverly::Testing
