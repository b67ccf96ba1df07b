#pragma once

#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "games_db_data/GamesDbIds.h"
#include "http/ResponseFetcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::backend_apis {

// The backend's form of a user of another platform; keys of absent values are left out and an
// unknown presence is sent as "offline" (with a Warning).
Poco::JSON::Object serializeUserInfo(const external_platforms_fundamentals::UserInfo& user);

namespace http_request {

http::HttpRequest setExternalUsersRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform,
                                          const std::vector<external_platforms_fundamentals::UserInfo>& users);
http::HttpRequest updateExternalUserRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform,
                                            const external_platforms_fundamentals::UserInfo& user);
http::HttpRequest removeExternalUserRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform,
                                            const external_platforms_fundamentals::ExternalUserId& id);
http::HttpRequest removeExternalUsersRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform);
http::HttpRequest friendsActivityRequest(std::uint64_t userId, const games_db_data::GameId& gameId);
http::HttpRequest friendsRecentPlaySessionsRequest(std::uint64_t userId);
// The activity feed of a game on the store's web site, after the given entry when one is given.
http::HttpRequest createRetrieveActivityFeedRequest(const games_db_data::GameId& gameId, std::uint64_t userId,
                                                    const fundamentals::Optional<std::string>& after);

}  // namespace http_request

// The backend's copy of the user's contacts on other platforms. One attempt per call; only 204
// is success.
class ExternalUsersApi {
public:
    ExternalUsersApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender);

    void setExternalUsers(const fundamentals::SupportedPlatform& platform,
                          const std::vector<external_platforms_fundamentals::UserInfo>& users);
    void updateExternalUser(const fundamentals::SupportedPlatform& platform,
                            const external_platforms_fundamentals::UserInfo& user);
    void removeExternalUser(const fundamentals::SupportedPlatform& platform,
                            const external_platforms_fundamentals::ExternalUserId& id);
    void removeExternalUsers(const fundamentals::SupportedPlatform& platform);

private:
    const fundamentals::AbortSignal& m_abort;
    http::AuthenticatedRequestSender& m_sender;
};

// What the user's friends did: texts for the library to parse.
class FriendsActivityApi : public http::ResponseFetcher {
public:
    FriendsActivityApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender);
    ~FriendsActivityApi() override;

    std::string friendsActivity(const games_db_data::GameId& gameId);
    std::string friendsRecentPlaySessions();

private:
    std::string fetchFriendsText(http::HttpRequest request);
};

}  // namespace tolvan::backend_apis
