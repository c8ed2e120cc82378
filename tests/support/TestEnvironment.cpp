/*
 * Puts the process-wide state that tests share back to its start both before and after each test,
 * so nothing left by an earlier test, even one outside this fixture, carries over.
 */
#include "support/TestEnvironment.h"

#include "core/TimeHelper.h"
#include "platform/Ads.h"
#include "platform/Log.h"
#include "platform/Purchases.h"
#include "platform/ui/Localization.h"
#include "platform/ui/Node.h"
#include "platform/ui/TextIcons.h"

namespace Quaverly::Testing {

void KeyfallTest::SetUp() {
    Utils::SingletonRegistry::ResetAll();
    Utils::WallClock::Install(nullptr);
    Utils::UI::Localization::Reset();
    Utils::UI::TextIcons::Clear();
    Utils::Ads::Reset();
    Utils::Purchases::Reset();
    Utils::UI::FontSet::SetReference("Fonts/fontLatin");
    platform = std::make_unique<Utils::HeadlessPlatform>();
}

void KeyfallTest::TearDown() {
    Utils::SingletonRegistry::ResetAll();
    Utils::WallClock::Install(nullptr);
    Utils::UI::Localization::Reset();
    Utils::UI::TextIcons::Clear();
    Utils::Ads::Reset();
    Utils::Purchases::Reset();
    // Released last, so the singletons and services above are reset while the platform still
    // exists.
    platform.reset();
}

}  // namespace Quaverly::Testing
