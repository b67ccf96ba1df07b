#pragma once

#include "communication/Action.h"
#include "communication/Actions.h"
#include "fundamentals/Optional.h"

#include <memory>
#include <string>

namespace tolvan::frontend_communication {

// A page's own usage event for the metrics: its type, its date as the page wrote it and its
// optional details object (deep-copied with the action).
class FrontendMetricsAction : public communication::Action {
public:
    FrontendMetricsAction(std::string eventType, std::string date,
                          fundamentals::Optional<communication::JsonObjectValue> data);

    const std::string& eventType() const { return m_eventType; }
    const std::string& date() const { return m_date; }
    const fundamentals::Optional<communication::JsonObjectValue>& data() const { return m_data; }

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::string m_eventType;
    std::string m_date;
    fundamentals::Optional<communication::JsonObjectValue> m_data;
};

}  // namespace tolvan::frontend_communication
