#include "service_message_interchange/CloudSyncDialogs.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::service_message_interchange {

ShowCloudSyncConflictAction::ShowCloudSyncConflictAction(fundamentals::GameReleaseKey key,
                                                         fundamentals::Optional<ConflictDetails> details)
    : GameAction(std::move(key)), m_details(std::move(details))
{
}

void ShowCloudSyncConflictAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> ShowCloudSyncConflictAction::clone() const
{
    return std::make_unique<ShowCloudSyncConflictAction>(*this);
}

ShowCloudSyncQuotaExceededAction::ShowCloudSyncQuotaExceededAction(fundamentals::GameReleaseKey key,
                                                                   CloudSyncContext context,
                                                                   fundamentals::Optional<TimePoint> lastSuccess,
                                                                   fundamentals::Optional<QuotaExceededDetails> details)
    : GameAction(std::move(key)), m_context(context), m_lastSuccess(std::move(lastSuccess)),
      m_details(std::move(details))
{
}

void ShowCloudSyncQuotaExceededAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> ShowCloudSyncQuotaExceededAction::clone() const
{
    return std::make_unique<ShowCloudSyncQuotaExceededAction>(*this);
}

}  // namespace tolvan::service_message_interchange
