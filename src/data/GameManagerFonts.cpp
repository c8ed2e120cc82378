// The font of each language, kept apart from the data files of GameManager.cpp.
#include "data/GameManager.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/ui/Node.h"

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;

void GameManager::SetupGameFont(const std::string& language) {
    std::optional<std::string>* slot = nullptr;
    const char* resource = nullptr;
    const char* failure = nullptr;
    if (language.find("Vietnamese") != std::string::npos || language.find("English") != std::string::npos ||
        language.find("Russian") != std::string::npos) {
        slot = &defaultFont;
        resource = FONT_LATIN;
        failure = "Can't load default font from resource. No text will be shown";
    } else if (language.find("Japanese") != std::string::npos) {
        slot = &japaneseFont;
        resource = FONT_JAPANESE;
        failure = "Can't load Japanese font from resource. No text will be shown";
    } else if (language.find("Korean") != std::string::npos) {
        slot = &koreanFont;
        resource = FONT_KOREAN;
        failure = "Can't load Korean font from resource. No text will be shown";
    } else {
        return;
    }
    if (!*slot) {
        if (!Utils::Resources::Find(resource)) {
            Log::Error("{}", failure);
            return;
        }
        ++fontLoads;
        *slot = resource;
    }
    Utils::UI::FontSet::SetReference(**slot);
}

const std::string& GameManager::ReferenceFont() const { return Utils::UI::FontSet::Reference(); }

}  // namespace Quaverly::Keyfall
