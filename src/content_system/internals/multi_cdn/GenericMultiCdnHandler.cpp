#include "content_system/internals/multi_cdn/GenericMultiCdnHandler.h"

#include "content_system/ServerProblemError.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/HttpStatusCode.h"
#include "http/RequestSender.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

namespace tolvan::content_system::internals::multi_cdn {
namespace {

using service_library::Logger;

constexpr int genericHandlerStatus = 200;

}  // namespace

GenericMultiCdnHandler::GenericMultiCdnHandler(http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                                               const fundamentals::PauseSignal& pause, std::uint8_t secureLinkAttempts,
                                               std::uint32_t defaultMaxFails,
                                               downloader::NetworkWait::Policy networkWait)
    : m_sender(sender), m_abort(abort), m_secureLinkAttempts(secureLinkAttempts), m_defaultMaxFails(defaultMaxFails),
      m_networkWait(networkWait), m_fetcher(sender, abort, pause)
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
    m_networkWait = downloader::NetworkWait(m_networkWait.policy());
    m_networkWait.start(downloader::NetworkWait::Clock::now());
    while (true) {
        if (!waitForBackOff()) {
            return {};
        }
        // A CDN that is down is asked again only once every CDN is: then the wait's back-off paces it.
        CdnList up;
        std::copy_if(cdns.begin(), cdns.end(), std::back_inserter(up),
                     [this](const CdnDataPtr& candidate) { return !m_stalls.down(candidate->endpointName); });
        const CdnDataPtr cdn = chooseCdn(up.empty() ? cdns : up);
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
        const std::uint64_t number = m_stalls.nextRequest();
        m_networkWait.sent(downloader::NetworkWait::Clock::now());
        http::HttpResponse response;
        const auto state = http::synchronous_request::makeRequest(m_sender, request, response,
                                                                  http::synchronous_request::RetryPolicy::OnlyOnce,
                                                                  m_abort, fundamentals::stdChronoClock);
        if (m_abort) {
            return {};
        }
        const bool answered = state == http::synchronous_request::RequestState::Ready && response.statusCode;
        if (!answered) {
            // The client's stop aborts every request: that is no CDN's failure, and no error of a
            // clean run (failedWithoutAnswer ends the request with the reason).
            if (m_sender.hasAbortedAllRequests()) {
                Logger::Info("The request url {:uo} to CDN '{}' ended unanswered: the client stops.", request,
                             cdn->endpointName);
            } else {
                Logger::Error("No answer for request url {:uo} from CDN '{}'.", request, cdn->endpointName);
            }
            failedWithoutAnswer(cdn, number, cdns, description);
            continue;
        }
        const bool delivered = *response.statusCode == http::HttpStatusCode::Ok && !response.bodyTooLarge;
        m_stalls.answered(cdn->endpointName, description, delivered);
        if (const auto waited = m_networkWait.answered(downloader::NetworkWait::Clock::now())) {
            Logger::Info("CDN '{}' answers again after {} ms without an answer; the request '{}' goes on.",
                         cdn->endpointName, waited->count(), description);
        }
        // An answer given up for its length is this CDN's failure: another may hold the right one.
        if (delivered) {
            return response.content;
        }
        Logger::Error("Unable to get response for request url {:uo}. Response code {}.", request,
                      static_cast<int>(*response.statusCode));
        std::uint32_t& failures = m_failures[cdn->endpointName];
        ++failures;
        // A CDN that said it is overloaded or has a server problem is held back by the HTTP layer
        // for half a minute or more: asking it again would wait that out, attempt after attempt,
        // so this request leaves it for the other CDNs, or fails at once when it was the last.
        const bool heldBack = response.isServerError() || *response.statusCode == http::HttpStatusCode::TooManyRequests;
        if (heldBack || failures > cdn->maxFails) {
            cdnRemoveFromList(cdn, cdns);
            Logger::Debug("CDN '{}' removed from the list", cdn->endpointName);
        }
        if (cdns.empty()) {
            if (response.bodyTooLarge) {
                // The last CDN answered, past a bound: the answer's fault, named as such.
                throw content_system_base::ManifestParsingError(
                    fmt::format("{} No CDN is left to ask.",
                                http::refusalText(response, fmt::format("The answer of CDN '{}' to the request {}",
                                                                        cdn->endpointName, description))));
            }
            throw ServerProblemError("No CDNs left to choose for the request " + description, genericHandlerStatus);
        }
    }
}

void GenericMultiCdnHandler::failedWithoutAnswer(const CdnDataPtr& cdn, std::uint64_t request, CdnList& cdns,
                                                 const std::string& description)
{
    // A refusal counts as no answer here too: a reset of the network refuses every connection
    // for its moment, and these requests go one at a time, so nothing tells a CDN's refusal apart
    // from the network's while no other CDN answers in between.
    if (m_sender.hasAbortedAllRequests()) {
        // The client stops: no wait brings an answer any more.
        throw ServerProblemError("The request " + description + " was not answered: the client's requests are aborted",
                                 genericHandlerStatus);
    }
    const CdnStallVerdict verdict = m_stalls.failedWithoutAnswer(cdn->endpointName, request, cdns, description);
    if (verdict.counted && ++m_failures[cdn->endpointName] > cdn->maxFails) {
        cdnRemoveFromList(cdn, cdns);
        if (cdns.empty()) {
            throw ServerProblemError("No CDNs left to choose for the request " + description, genericHandlerStatus);
        }
    }
    const auto now = downloader::NetworkWait::Clock::now();
    if (verdict.everyCdnDown && m_networkWait.enter(now)) {
        Logger::Warning("Waiting for the network: no CDN answered the request '{}' for {} ms. It goes on when one "
                        "answers again, and gives up after {} ms without an answer.",
                        description, m_networkWait.withoutAnswer(now).count(), m_networkWait.policy().limit.count());
    }
    if (m_networkWait.exhausted(now)) {
        throw ServerProblemError(fmt::format("No CDN answered the request {} for {} ms: gave up waiting for the "
                                             "network.",
                                             description, m_networkWait.withoutAnswer(now).count()),
                                 genericHandlerStatus);
    }
}

bool GenericMultiCdnHandler::waitForBackOff() const
{
    // Slept in short steps, so that an abort ends the wait at once, and so does the client's stop
    // (its requests aborted), which the next request then fails by.
    constexpr std::chrono::milliseconds step(50);
    for (auto left = m_networkWait.untilNextSend(downloader::NetworkWait::Clock::now()); left.count() > 0;
         left = m_networkWait.untilNextSend(downloader::NetworkWait::Clock::now())) {
        if (m_abort) {
            return false;
        }
        if (m_sender.hasAbortedAllRequests()) {
            break;
        }
        std::this_thread::sleep_for(std::min(left, step));
    }
    return !m_abort;
}

std::uint32_t GenericMultiCdnHandler::failureCount(const std::string& endpointName) const
{
    const auto found = m_failures.find(endpointName);
    return found == m_failures.end() ? 0 : found->second;
}

}  // namespace tolvan::content_system::internals::multi_cdn
