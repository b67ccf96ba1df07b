#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/ResponseFetcher.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

namespace tolvan::backend_apis {

// One account of another platform linked to the signed-in user (a platform login session), as the
// backend answers it. The authentication data the answer may carry is never read into it, so no
// copy of the other platform's tokens exists to leak. A plain value.
struct LinkedExternalAccount {
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

    std::uint64_t userId = 0;
    fundamentals::SupportedPlatform platform;
    std::string externalUserId;
    TimePoint loginDate;
    fundamentals::Optional<std::string> userName;
    bool trusted = false;

    friend bool operator==(const LinkedExternalAccount&, const LinkedExternalAccount&) = default;
};

namespace http_request {

// The shape every request of the external accounts host shares: high priority, authenticated,
// the normal queue, https on the configured host (port 443), the path and the time-out given.
http::HttpRequest externalAccountsRequest(http::HttpMethod method, const std::string& path,
                                          std::chrono::seconds timeout);
// GET "users/{user}/platform_login_sessions/{platform}" on the external accounts host.
http::HttpRequest getExternalAccountRequest(std::uint64_t userId, const fundamentals::SupportedPlatform& platform);

}  // namespace http_request

namespace external_accounts {

// The answer's text for an error message: masked whole when it names a secret ("auth_data",
// "access_token", ...).
std::string contentText(const std::string& content);
// TracedError "Given external platform ({}) isn't valid." for the store's own and the generic
// platforms.
void throwIfInvalidExternalPlatform(const fundamentals::SupportedPlatform& platform);
// Success is a status from 200 to 299 and those accepted besides (logged as a Notice); anything
// else, or no status (an abort), throws UnexpectedHttpStatus quoting the masked answer.
void verifyResponse(const http::HttpRequest& request, const http::HttpResponse& response,
                    const std::set<int>& accepted);

}  // namespace external_accounts

// The backend's list of the user's linked accounts on other platforms. Blocking; made per use on
// worker threads. Every failure reaches the caller; texts quoting an answer mask it whole when it
// names a secret.
class ExternalAccountsApi : public http::ResponseFetcher {
public:
    ExternalAccountsApi(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort);
    ~ExternalAccountsApi() override;

    // The account linked for the platform. A platform that is not another store's throws before
    // anything is sent; an answer outside 200 to 299, or none (an abort), throws
    // UnexpectedHttpStatus, with 404 when no account is linked; an unreadable answer throws.
    LinkedExternalAccount getExternalAccount(const fundamentals::SupportedPlatform& platform);
};

}  // namespace tolvan::backend_apis
