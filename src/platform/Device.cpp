#include "platform/Device.h"

#include "platform/Engine.h"
#include "platform/Preferences.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <random>

namespace Quaverly::Utils {
namespace {
constexpr const char* DEVICE_ID_KEY = "keyfall.deviceId";

std::unique_ptr<IDevice>& Storage() {
    static std::unique_ptr<IDevice> device;
    return device;
}
}  // namespace

std::string IDevice::DeviceUniqueIdentifier() {
    std::string id = PlayerPrefs::GetString(DEVICE_ID_KEY);
    if (!id.empty()) return id;
    std::random_device rd;
    std::array<unsigned char, 16> bytes{};
    for (auto& b : bytes) b = static_cast<unsigned char>(rd() & 0xFF);
    id.reserve(32);
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    PlayerPrefs::SetString(DEVICE_ID_KEY, id);
    PlayerPrefs::Save();
    return id;
}

bool HeadlessDevice::OpenURL(const std::string& url) {
    lastOpenedURL = url;
    return true;
}

void HeadlessDevice::Quit() {
    quitRequested = true;
    Engine::Instance().RequestQuit();
}

IDevice& Device::Current() {
    auto& device = Storage();
    if (!device) device = std::make_unique<HeadlessDevice>();
    return *device;
}

void Device::Install(std::unique_ptr<IDevice> device) { Storage() = std::move(device); }

std::string Device::LanguageNameFromCode(const std::string& code) {
    std::string lang;
    for (char c : code) {
        if (c == '_' || c == '-' || c == '.') break;
        lang += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    static const std::pair<const char*, const char*> table[] = {
        {"en", "English"},   {"vi", "Vietnamese"}, {"fr", "French"},    {"de", "German"},
        {"es", "Spanish"},   {"pt", "Portuguese"}, {"it", "Italian"},   {"ru", "Russian"},
        {"ja", "Japanese"},  {"ko", "Korean"},     {"zh", "Chinese"},   {"th", "Thai"},
        {"id", "Indonesian"}, {"tr", "Turkish"},   {"ar", "Arabic"},    {"nl", "Dutch"},
        {"pl", "Polish"},    {"sv", "Swedish"},    {"hi", "Hindi"},     {"ms", "Malay"},
    };
    for (const auto& [c, name] : table)
        if (lang == c) return name;
    return "English";
}

}  // namespace Quaverly::Utils
