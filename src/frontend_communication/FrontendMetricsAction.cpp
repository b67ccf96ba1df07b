/*
 * Carries a page's usage event to an action visitor and can copy itself through the base type.
 */
#include "frontend_communication/FrontendMetricsAction.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::frontend_communication {

FrontendMetricsAction::FrontendMetricsAction(std::string eventType, std::string date,
                                             fundamentals::Optional<communication::JsonObjectValue> data)
    : m_eventType(std::move(eventType)), m_date(std::move(date)), m_data(std::move(data))
{
}

void FrontendMetricsAction::execute(communication::ActionVisitor& visitor) const
{
    // *this has the concrete type here, which selects the visit() overload for this action; the
    // base class could not.
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> FrontendMetricsAction::clone() const
{
    return std::make_unique<FrontendMetricsAction>(*this);
}

}  // namespace tolvan::frontend_communication
