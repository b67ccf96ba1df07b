#include "user_library/ActivityFeedActions.h"

#include "communication/ActionVisitor.h"

#include <ostream>
#include <utility>

namespace tolvan::user_library {

ActivityFeedResponse::ActivityFeedResponse(Reason reason, fundamentals::GameReleaseKey key)
    : ActivityFeedResponse(reason, std::move(key), fundamentals::nullOpt, fundamentals::nullOpt)
{
}

ActivityFeedResponse::ActivityFeedResponse(Reason reason, fundamentals::GameReleaseKey key,
                                           fundamentals::Optional<http::HttpStatusCode> status)
    : ActivityFeedResponse(reason, std::move(key), status, fundamentals::nullOpt)
{
}

ActivityFeedResponse::ActivityFeedResponse(Reason reason, fundamentals::GameReleaseKey key,
                                           fundamentals::Optional<http::HttpStatusCode> status,
                                           fundamentals::Optional<std::string> body)
    : reason(reason), gameReleaseKey(std::move(key)), responseCode(status), content(std::move(body))
{
}

std::ostream& operator<<(std::ostream& stream, const ActivityFeedResponse::Reason& reason)
{
    return fundamentals::enum_traits::writeTo(stream, reason);
}

RetrieveActivityFeedAction::RetrieveActivityFeedAction(fundamentals::GameReleaseKey key,
                                                       fundamentals::Optional<std::string> lastPostId)
    : GameAction(std::move(key)), m_lastPostId(std::move(lastPostId))
{
}

void RetrieveActivityFeedAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> RetrieveActivityFeedAction::clone() const
{
    return std::make_unique<RetrieveActivityFeedAction>(*this);
}

ActivityFeedRetrievedAction::ActivityFeedRetrievedAction(ActivityFeedResponse response)
    : m_response(std::move(response))
{
}

void ActivityFeedRetrievedAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> ActivityFeedRetrievedAction::clone() const
{
    return std::make_unique<ActivityFeedRetrievedAction>(*this);
}

FriendsRecentPlaySessionsRetrievedAction::FriendsRecentPlaySessionsRetrievedAction(
    std::string friendsRecentPlaySessions)
    : m_friendsRecentPlaySessions(std::move(friendsRecentPlaySessions))
{
}

void FriendsRecentPlaySessionsRetrievedAction::execute(communication::ActionVisitor& visitor) const
{
    visitor.visit(*this);
}

std::unique_ptr<communication::Action> FriendsRecentPlaySessionsRetrievedAction::clone() const
{
    return std::make_unique<FriendsRecentPlaySessionsRetrievedAction>(*this);
}

}  // namespace tolvan::user_library
