#include "content_system/internals/multi_cdn/GenericMultiCdnHandler.h"

#include "content_system/ServerProblemError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/HttpStatusCode.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::content_system::internals::multi_cdn {
namespace {

using service_library::Logger;

constexpr int genericHandlerStatus = 200;

}  // namespace

GenericMultiCdnHandler::GenericMultiCdnHandler(http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                                               const fundamentals::PauseSignal& pause, std::uint8_t secureLinkAttempts,
                                               std::uint32_t defaultMaxFails)
    : m_sender(sender), m_abort(abort), m_secureLinkAttempts(secureLinkAttempts), m_defaultMaxFails(defaultMaxFails),
      m_fetcher(sender, abort, pause)
{
}

QByteArray GenericMultiCdnHandler::makeRequest(http::HttpRequest& listRequest, const http::HttpRequest& templateRequest,
                                               const std::string& description)
{
    const Poco::JSON::Object::Ptr answer = m_fetcher.fetchNewSecureUrl(m_secureLinkAttempts, listRequest);
    if (!answer) {
        throw ServerProblemError("Couldn't retrieve list of CDNs.", genericHandlerStatus);
    }
    if (m_abort) {
        throw ServerProblemError("Fetching CDNs data failed, because process has been aborted", genericHandlerStatus);
    }
    CdnList cdns;
    if (!parseMultiCdnResponse(*answer, cdns, m_defaultMaxFails, false)) {
        throw ServerProblemError("Parsing multi-CDN response failed.", genericHandlerStatus);
    }
    return makeRequest(templateRequest, std::move(cdns), description);
}

QByteArray GenericMultiCdnHandler::makeRequest(const http::HttpRequest& templateRequest, CdnList cdns,
                                               const std::string& description)
{
    if (cdns.empty()) {
        throw ServerProblemError(fmt::format("No CDNs to select from for the request {:uo}", templateRequest),
                                 genericHandlerStatus);
    }
    while (true) {
        const CdnDataPtr cdn = chooseCdn(cdns);
        if (!cdn) {
            throw ServerProblemError("CDN has not been chosen for request " + description, genericHandlerStatus);
        }
        Logger::Debug("CDN '{}' chosen for the request '{}'", cdn->endpointName, description);
        http::HttpRequest request = templateRequest;
        const http::ExplodedUrl url = http::explodeUrl(cdn->url);
        request.endpoint.scheme = url.endpoint.scheme;
        request.endpoint.host = url.endpoint.host;
        if (url.endpoint.port) {
            request.endpoint.port = url.endpoint.port;
        }
        request.path = url.path;
        request.query = url.query;
        http::HttpResponse response;
        const auto state = http::synchronous_request::makeRequest(m_sender, request, response,
                                                                  http::synchronous_request::RetryPolicy::OnlyOnce,
                                                                  m_abort, fundamentals::stdChronoClock);
        if (m_abort) {
            return {};
        }
        const bool answered = state == http::synchronous_request::RequestState::Ready;
        // An answer given up for its length is this CDN's failure: another may hold the right one.
        if (answered && response.statusCode && *response.statusCode == http::HttpStatusCode::Ok &&
            !response.bodyTooLarge) {
            return response.content;
        }
        Logger::Error("Unable to get response for request url {:uo}. Response code {}.", request,
                      response.statusCode ? std::to_string(static_cast<int>(*response.statusCode))
                                          : std::string("<NULL>"));
        std::uint32_t& failures = m_failures[cdn->endpointName];
        ++failures;
        // A CDN that said it is overloaded or has a server problem is held back by the HTTP layer
        // for half a minute or more: asking it again would wait that out, attempt after attempt,
        // so this request leaves it for the other CDNs, or fails at once when it was the last.
        const bool heldBack =
            answered && response.statusCode &&
            (response.isServerError() || *response.statusCode == http::HttpStatusCode::TooManyRequests);
        if (heldBack || failures > cdn->maxFails) {
            cdnRemoveFromList(cdn, cdns);
            Logger::Debug("CDN '{}' removed from the list", cdn->endpointName);
        }
        if (cdns.empty()) {
            throw ServerProblemError("No CDNs left to choose for the request " + description, genericHandlerStatus);
        }
    }
}

std::uint32_t GenericMultiCdnHandler::failureCount(const std::string& endpointName) const
{
    const auto found = m_failures.find(endpointName);
    return found == m_failures.end() ? 0 : found->second;
}

}  // namespace tolvan::content_system::internals::multi_cdn
