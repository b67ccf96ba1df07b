#pragma once

#include "communication/Action.h"
#include "communication/ActionPublisherInterface.h"

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <memory>
#include <string>

namespace tolvan::frontend_communication {

// A setting the user changed on the settings page, for the usage metrics: {"key", "value" and, for
// two keys, "oldValue"}. Copies share the one object.
class SettingChangedMetricsAction : public communication::Action {
public:
    explicit SettingChangedMetricsAction(Poco::SharedPtr<Poco::JSON::Object> metrics);

    const Poco::SharedPtr<Poco::JSON::Object>& metrics() const { return m_metrics; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    Poco::SharedPtr<Poco::JSON::Object> m_metrics;
};

// Publishes {"key": key, "value": path} for a folder chosen in a picker.
void prepareAndPublishPathSettingsChangedUpdate(communication::ActionPublisherInterface& publisher,
                                                const std::string& key, const std::string& path);

}  // namespace tolvan::frontend_communication
