/*
 * Fetches the status document of the services and turns it into an ApiStatus. checkApiStatus()
 * picks the retry policy and calls resolveHttpApiStatus(), which builds the request, sends it on
 * the calling thread and parses the answer. A parsed document is handed to the
 * ConfigurationProvider before its status is read, so a check also renews the configuration. An
 * empty result means that no usable document came, and checkApiStatus() turns that into Offline.
 */
#include "connectivity/ApiStatusCheck.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/ServiceEndpoint.h"
#include "logging/Obfuscation.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <exception>

namespace tolvan::connectivity {

using service_library::Logger;

namespace internals {

// The authorization header is requested only for a signed-in sender, so the check also works
// before anyone has signed in.
http::HttpRequest apiStatusRequest(bool authenticated, const std::chrono::seconds& timeout)
{
    http::HttpRequest request(authenticated ? http::HttpRequest::AuthenticationMethod::AuthorizationHeader
                                            : http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    request.version = http::HttpVersion::Http1_1;
    request.method = http::HttpMethod::Get;
    request.endpoint = http::httpsEndpoint(preferences::ConfigurationProvider::instance().apiStatusHost(false));
    request.path = QString::fromLatin1(apiStatusFilename);
    // With a stored ETag the server can answer that the document is unchanged instead of sending
    // it again.
    request.useETagCache = true;
    request.timeout = timeout;
    return request;
}

}  // namespace internals

// Blocks until the request is answered, given up or aborted. Empty and Offline differ here: a 503
// or a body that is not a JSON object gives empty, while a readable document without a "status"
// gives Offline.
fundamentals::Optional<ApiStatus> resolveHttpApiStatus(http::AuthenticatedRequestSender& sender,
                                                       const fundamentals::AbortSignal& abortSignal,
                                                       const http::synchronous_request::RetryPolicy& retryPolicy,
                                                       const std::chrono::seconds& timeout)
{
    http::HttpRequest request = internals::apiStatusRequest(sender.isSignedIn(), timeout);
    http::HttpResponse response;
    const auto state = http::synchronous_request::makeRequest(sender, request, response, retryPolicy, abortSignal,
                                                              fundamentals::stdChronoClock);
    // Ready only says that an answer arrived; the status code has to be a success as well before
    // the body is parsed.
    if (state != http::synchronous_request::RequestState::Ready || !response.isSuccess()) {
        return fundamentals::nullOpt;
    }
    auto object = json::Object::fromBytes(response.content);
    if (!object) {
        // The body goes through the masking function before it is logged, and a response without a
        // status code is shown as 0.
        Logger::Warning("APIStatus: Could not deserialize tolvan config json file from '{}'. Response code '{}', file "
                        "contents: {}",
                        http::formatText(request, "uo"), response.statusCode ? http::toInt(*response.statusCode) : 0,
                        logging::obfuscation::maskSensitiveText(response.content.toStdString()));
        return fundamentals::nullOpt;
    }
    // The configuration is taken over whatever the status says, so a document that reports an
    // outage still takes effect.
    preferences::ConfigurationProvider::initialize(*object, preferences::EndpointOverrides::Enabled);
    const auto status = object->get<fundamentals::Optional<std::string>>("status", "Object");
    // The comparison is exact: "online" gives Online, but "Online", any other text or a missing
    // value gives Offline.
    return status && *status == "online" ? ApiStatus::Online : ApiStatus::Offline;
}

ApiStatus checkApiStatus(const fundamentals::AbortSignal& abortSignal, http::AuthenticatedRequestSender& sender,
                         bool singleAttempt, const std::chrono::seconds& timeout)
{
    Logger::Trace("Checking API status {}.", singleAttempt ? "only once" : "with a few attempts");
    try {
        const auto status = resolveHttpApiStatus(sender, abortSignal,
                                                 singleAttempt ? http::synchronous_request::RetryPolicy::OnlyOnce
                                                               : http::synchronous_request::RetryPolicy::FewAttempts,
                                                 timeout);
        if (status) {
            Logger::Trace("Successfully checked API status: {}", *status);
            return *status;
        }
        // No return here: an empty result and a caught exception both run on to the Offline at the
        // end.
        Logger::Warning("Failed to check API status. Assuming it's offline.");
    } catch (const std::exception& error) {
        Logger::Error("Failed to check API status (assuming it's offline). {}", error.what());
    }
    return ApiStatus::Offline;
}

}  // namespace tolvan::connectivity
