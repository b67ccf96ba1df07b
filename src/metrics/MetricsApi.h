#pragma once

#include "fundamentals/Optional.h"
#include "http/ResponseFetcher.h"

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace tolvan::metrics {

// The envelope of one usage event: "type", "date" and "uuid", never empty.
using Payload = std::map<std::string, std::string>;
// Extra header names and values of one event's request.
using Headers = std::map<std::string, std::string>;
// Texts under "meta"; given only with at least one entry.
using Meta = std::map<std::string, std::string>;

// The payload key under which the event's type stands.
inline constexpr std::string_view eventTypeKey = "type";

namespace constants::header_names {
inline constexpr std::string_view instance = "X-Instance";
inline constexpr std::string_view visit = "X-Visit";
}  // namespace constants::header_names

namespace timeouts {
inline constexpr std::chrono::seconds requestTimeout{15};
// For the event sent while the client closes.
inline constexpr std::chrono::seconds shutdownTimeout{3};
}  // namespace timeouts

Payload createPayload(const std::string& type, const std::string& date, const std::string& uuid);
// "X-Instance" always, "X-Visit" only with a visit id.
Headers createHeadersData(const std::string& clientInstanceId, const fundamentals::Optional<std::string>& visitId);

// The client of the backend's client events service: posts one usage event per call to
// "clients/{client id}/events" of the insights collector, with up to five attempts, and accepts
// only 204. An event that needs a signed-in user is refused, after a problem report, when nobody
// is signed in. Blocks its thread; holds no state between calls; not shared between threads.
class MetricsApi : public http::ResponseFetcher {
public:
    // The client identifier is a constant that outlives the API.
    MetricsApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender,
               std::string_view clientId);
    ~MetricsApi() override;

    // Someone is signed in (the sender reports a user id).
    bool canAuthorizeRequests() const;
    // Returns when someone is signed in; otherwise hands a missing-authorization report to the
    // problem-report sender (when it is initialised) and throws TracedError.
    void verifyAuthorization(const fundamentals::Optional<std::string>& eventType) const;

    // Throws on a refused authorization, a failed transport and any status but 204
    // (http::synchronous_request::UnexpectedHttpStatus).
    void sendNativeMetrics(bool authorize, std::chrono::seconds timeout, const Payload& payload,
                           const fundamentals::Optional<Headers>& headers,
                           const fundamentals::Optional<Poco::JSON::Object>& data,
                           const fundamentals::Optional<Meta>& meta,
                           const Poco::SharedPtr<Poco::JSON::Object>& campaign);
    // An event as a page raised it: its own type and data, no extra headers or meta.
    void sendFrontendMetrics(bool authorize, const std::string& type, const std::string& date, const std::string& uuid,
                             const fundamentals::Optional<Poco::JSON::Object>& data);

private:
    void post(http::HttpRequest& request);

    std::string_view m_clientId;
};

}  // namespace tolvan::metrics
