#include "support/TestEnvironment.h"

#include "platform/Log.h"

namespace Quaverly::Testing {

void KeyfallTest::SetUp() {
    Utils::SingletonRegistry::ResetAll();
    platform = std::make_unique<Utils::HeadlessPlatform>();
}

void KeyfallTest::TearDown() {
    Utils::SingletonRegistry::ResetAll();
    platform.reset();
}

}  // namespace Quaverly::Testing
