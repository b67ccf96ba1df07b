#pragma once

#include "communication/Action.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "http/HttpStatusCode.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace tolvan::user_library {

// The outcome of one activity-feed request of a game: how it ended, the release asked for, the
// backend's status when an answer came and, only on success, the answer's body as received (the
// pages read it). A plain value.
struct ActivityFeedResponse {
    enum class Reason : std::int32_t {
        // The request failed, or the backend answered with a status other than 200.
        Unknown = 0,
        // No games-database game is known for the release.
        UnknownGameReleaseKey = 1,
        // The operation was aborted, or the client is offline.
        Aborted = 2,
        Success = 3,
        // The request timed out or was abandoned.
        Timeout = 4,
    };

    ActivityFeedResponse(Reason reason, fundamentals::GameReleaseKey key);
    ActivityFeedResponse(Reason reason, fundamentals::GameReleaseKey key,
                         fundamentals::Optional<http::HttpStatusCode> status);
    ActivityFeedResponse(Reason reason, fundamentals::GameReleaseKey key,
                         fundamentals::Optional<http::HttpStatusCode> status, fundamentals::Optional<std::string> body);

    Reason reason;
    fundamentals::GameReleaseKey gameReleaseKey;
    fundamentals::Optional<http::HttpStatusCode> responseCode;
    fundamentals::Optional<std::string> content;

    friend bool operator==(const ActivityFeedResponse&, const ActivityFeedResponse&) = default;
};

}  // namespace tolvan::user_library

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<user_library::ActivityFeedResponse::Reason>
    : ValueNameTable<user_library::ActivityFeedResponse::Reason> {
    using E = user_library::ActivityFeedResponse::Reason;
    static constexpr std::string_view typeName = "ActivityFeedResponse::Reason";
    static constexpr ValueName<E> valueNames[] = {{E::Unknown, "Unknown"},
                                                  {E::UnknownGameReleaseKey, "UnknownGameReleaseKey"},
                                                  {E::Aborted, "Aborted"},
                                                  {E::Success, "Success"},
                                                  {E::Timeout, "Timeout"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::user_library {

std::ostream& operator<<(std::ostream& stream, const ActivityFeedResponse::Reason& reason);

// The pages ask for the activity feed of a game; with the id of the last post they already show,
// for the page after it.
class RetrieveActivityFeedAction final : public communication::GameAction {
public:
    RetrieveActivityFeedAction(fundamentals::GameReleaseKey key, fundamentals::Optional<std::string> lastPostId);

    fundamentals::Optional<std::string> lastPostId() const { return m_lastPostId; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    fundamentals::Optional<std::string> m_lastPostId;
};

// The answer to one RetrieveActivityFeedAction, whatever its outcome.
class ActivityFeedRetrievedAction final : public communication::Action {
public:
    explicit ActivityFeedRetrievedAction(ActivityFeedResponse response);

    const ActivityFeedResponse& response() const { return m_response; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    ActivityFeedResponse m_response;
};

// The friends' recently played sessions of the signed-in user, as the backend's JSON text.
class FriendsRecentPlaySessionsRetrievedAction final : public communication::Action {
public:
    explicit FriendsRecentPlaySessionsRetrievedAction(std::string friendsRecentPlaySessions);

    const std::string& friendsRecentPlaySessions() const { return m_friendsRecentPlaySessions; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::string m_friendsRecentPlaySessions;
};

}  // namespace tolvan::user_library
