#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace tolvan::external_platforms {

// Each platform's latest plug-in state text and account name, for the overlay's start-up data,
// taken from the SendPluginsDetailsAction of the bus. Entries are never removed. Main thread only.
class PlatformsConnectionStatusMonitor : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    using Status = std::pair<std::string, fundamentals::Optional<std::string>>;

    PlatformsConnectionStatusMonitor();
    ~PlatformsConnectionStatusMonitor() override;

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const SendPluginsDetailsAction& action) override;

    const std::unordered_map<fundamentals::SupportedPlatform, Status>& statuses() const { return m_statuses; }

private:
    std::unordered_map<fundamentals::SupportedPlatform, Status> m_statuses;
};

}  // namespace tolvan::external_platforms
