#include "platform/FileDrop.h"

#include "platform/Log.h"

namespace Quaverly::Utils::FileDrop {

namespace {
Handler& Current() {
    static Handler handler;
    return handler;
}
}  // namespace

void SetHandler(Handler handler) { Current() = std::move(handler); }

bool Deliver(const std::filesystem::path& path) {
    Log::Info("File dropped: {}", path.string());
    if (!Current()) {
        Log::Warning("A dropped file was ignored: nothing takes files now");
        return false;
    }
    // A copy: the handler may replace itself.
    Handler handler = Current();
    handler(path);
    return true;
}

}  // namespace Quaverly::Utils::FileDrop
