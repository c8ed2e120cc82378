#pragma once
// Base fixture: every test starts on a fresh headless platform (virtual clock, temporary
// writable folder, no singletons, the system wall clock) and leaves nothing behind.
#include "core/MonoSingleton.h"
#include "platform/headless/HeadlessPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace Quaverly::Testing {

class KeyfallTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Utils::HeadlessPlatform& Platform() { return *platform; }
    std::filesystem::path Writable(const std::string& name) const { return platform->WritableFolder() / name; }
    static std::filesystem::path Fixture(const std::string& name) {
        return std::filesystem::path(KEYFALL_TEST_FIXTURES) / name;
    }

private:
    std::unique_ptr<Utils::HeadlessPlatform> platform;
};

}  // namespace Quaverly::Testing
