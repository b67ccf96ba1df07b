/*
 * Carries one changed setting to the visitors as a JSON object, and builds that object for folders
 * chosen in a picker. Cloning copies the shared pointer, not the object behind it.
 */
#include "frontend_communication/SettingChangedMetricsAction.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::frontend_communication {

SettingChangedMetricsAction::SettingChangedMetricsAction(Poco::SharedPtr<Poco::JSON::Object> metrics)
    : m_metrics(std::move(metrics))
{
}

void SettingChangedMetricsAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> SettingChangedMetricsAction::clone() const
{
    return std::make_unique<SettingChangedMetricsAction>(*this);
}

void prepareAndPublishPathSettingsChangedUpdate(communication::ActionPublisherInterface& publisher,
                                                const std::string& key, const std::string& path)
{
    // The object must be complete before it is published: clones point to the same one, so a later
    // change would show in all of them.
    Poco::SharedPtr<Poco::JSON::Object> metrics = new Poco::JSON::Object();
    metrics->set("key", key);
    metrics->set("value", path);
    publisher.publishAction(std::make_unique<SettingChangedMetricsAction>(std::move(metrics)));
}

}  // namespace tolvan::frontend_communication
