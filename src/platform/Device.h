#pragma once
// What the game asks of the device. The SDL platform and the headless one each install theirs.
#include <memory>
#include <string>

namespace Quaverly::Utils {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

class IDevice {
public:
    virtual ~IDevice() = default;
    // Made once per installation and kept in the stored preferences (no hardware serials).
    virtual std::string DeviceUniqueIdentifier();
    virtual NetworkReachability InternetReachability() const = 0;
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    // English name of the system language ("English", "Vietnamese", ...), as the localization expects.
    virtual std::string SystemLanguage() const = 0;
    virtual bool OpenURL(const std::string& url) = 0;
    virtual void Quit() = 0;

    // Frames per second the game asks for (the display's rate caps it); 0 or less: the display's.
    virtual void SetTargetFrameRate(int fps) { targetFrameRate = fps; }
    int TargetFrameRate() const { return targetFrameRate; }
    // True: the screen never dims, sleeps or starts its saver while the game runs.
    virtual void SetScreenNeverSleeps(bool never) { screenNeverSleeps = never; }
    bool ScreenNeverSleeps() const { return screenNeverSleeps; }

protected:
    int targetFrameRate = 0;
    bool screenNeverSleeps = false;
};

// A device that opens nothing: tests set its answers; opened addresses and quits are recorded.
class HeadlessDevice : public IDevice {
public:
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    int width = 720;
    int height = 1280;
    std::string language = "English";
    std::string lastOpenedURL;
    bool quitRequested = false;

    NetworkReachability InternetReachability() const override { return reachability; }
    int ScreenWidth() const override { return width; }
    int ScreenHeight() const override { return height; }
    std::string SystemLanguage() const override { return language; }
    bool OpenURL(const std::string& url) override;
    void Quit() override;
};

namespace Device {
IDevice& Current();
void Install(std::unique_ptr<IDevice> device);
// Maps a language code ("en", "vi_VN", "pt-BR") to the English name of the language.
std::string LanguageNameFromCode(const std::string& code);
}  // namespace Device

}  // namespace Quaverly::Utils
