#pragma once
// The platform store as the game sees it: a buy request by product identifier, and one outcome
// per request reported back. Each platform installs its own service (the desktop game a test
// store that asks for a confirmation and charges nothing); without one, a recording service
// stands in that leaves every request pending until a test completes it.
//
// Outcomes go to the one listener (the game's purchase service, which credits and saves before
// anything else hears of it). An outcome reported while no listener is set is kept and handed
// over when one is set, as a platform store re-delivers unfinished purchases at the next start.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quaverly::Utils {

struct PurchaseOutcome {
    std::string productId;
    bool purchased = false;  // false: failed or cancelled
    std::string reason;      // for the log when it failed
    // The reason of a purchase the player called off (nothing to tell them afterwards).
    static constexpr const char* CANCELLED = "cancelled";
};

class IPurchaseService {
public:
    virtual ~IPurchaseService() = default;
    // Starts a purchase; its outcome is reported later through Purchases::Report.
    virtual void Buy(const std::string& productId) = 0;
};

class RecordingPurchaseService : public IPurchaseService {
public:
    std::vector<std::string> requests;
    void Buy(const std::string& productId) override { requests.push_back(productId); }
};

namespace Purchases {
IPurchaseService& Current();
void Install(std::unique_ptr<IPurchaseService> service);
// Tests: back to a fresh recording service, no listener, nothing pending.
void Reset();

using Listener = std::function<void(const PurchaseOutcome&)>;
// Hands over the outcomes kept while no listener was set, in order.
void SetListener(Listener listener);
bool HasListener();
// Called by the service: the outcome goes to the listener now, or is kept for it.
void Report(PurchaseOutcome outcome);
size_t PendingOutcomes();
}  // namespace Purchases

}  // namespace Quaverly::Utils
