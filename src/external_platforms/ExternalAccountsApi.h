#pragma once

#include "external_platforms/ExternalAccount.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/HttpRequest.h"
#include "http/ResponseFetcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::external_platforms {

// Whether the platform's login is held by the backend (the trusted login), not by its plug-in.
bool isBackendAuthenticationPlatform(const fundamentals::SupportedPlatform& platform);

namespace internals::requests {

// The requests of the backend's external-accounts endpoints for the user; see ExternalAccountsApi.
http::HttpRequest getExternalAccountsRequest(std::uint64_t userId);
http::HttpRequest getExternalAccountRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform);
http::HttpRequest joinExternalAccountRequest(std::uint64_t userId, const ExternalAccount& account);
http::HttpRequest updateExternalUsernameRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform,
                                                const std::string& userName);
http::HttpRequest deleteExternalAccountsRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform);
http::HttpRequest sendExternalFriendsRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform,
                                             const std::vector<external_platforms_fundamentals::FriendInfo>& friends);
http::HttpRequest refreshAuthDataForExternalAccountRequest(std::uint64_t userId,
                                                           const fundamentals::SupportedPlatform& platform);
// The address the trusted login window opens: ".../users/{user}/platform_login_sessions/{platform}/init"
// with "error_uri" and "success_uri" as given, unencoded. Nothing is sent.
std::string initTrustedAuthenticationRequestUri(std::uint64_t userId, const fundamentals::SupportedPlatform& platform,
                                                const std::string& successUri, const std::string& errorUri);

}  // namespace internals::requests

// The signed-in user's accounts on other platforms as the backend links them, their friends there
// and, for platforms whose login the backend holds, a fresh access token. Blocking: made per use on
// a worker thread with that operation's abort signal. Each call but getExternalAccounts refuses a
// platform that is not another store's before sending anything; every failure reaches the caller
// (UnexpectedHttpStatus with its status, ResponseFetcherError, TracedError for an unreadable
// answer); texts quoting an answer mask its tokens.
class ExternalAccountsApi : public http::ResponseFetcher {
public:
    ExternalAccountsApi(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort);
    ~ExternalAccountsApi() override;

    std::vector<ExternalAccount> getExternalAccounts();
    // 404 when nothing is linked for the platform.
    ExternalAccount getExternalAccount(const fundamentals::SupportedPlatform& platform);
    // Links or replaces the account of its platform; 409 when another account is linked.
    void joinExternalAccount(const ExternalAccount& account);
    void updateExternalUsername(const fundamentals::SupportedPlatform& platform, const std::string& userName);
    // Nothing linked (404) counts as success.
    void deleteExternalAccounts(const fundamentals::SupportedPlatform& platform);
    void sendExternalFriends(const fundamentals::SupportedPlatform& platform,
                             const std::vector<external_platforms_fundamentals::FriendInfo>& friends);
    // The answer's body unread: a secret, for the platform's login only, never logged.
    std::string refreshAuthData(const fundamentals::SupportedPlatform& platform);

private:
    http::HttpResponse send(http::HttpRequest request, const std::set<int>& accepted = {});
};

}  // namespace tolvan::external_platforms
