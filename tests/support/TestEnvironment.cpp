#include "support/TestEnvironment.h"

#include "core/TimeHelper.h"
#include "platform/Log.h"

namespace Quaverly::Testing {

void KeyfallTest::SetUp() {
    Utils::SingletonRegistry::ResetAll();
    Utils::WallClock::Install(nullptr);
    platform = std::make_unique<Utils::HeadlessPlatform>();
}

void KeyfallTest::TearDown() {
    Utils::SingletonRegistry::ResetAll();
    Utils::WallClock::Install(nullptr);
    platform.reset();
}

}  // namespace Quaverly::Testing
