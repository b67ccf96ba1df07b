/*
 * Splits a Base64 JSON payload into log-in parameters and campaign, and posts a campaign to the
 * events endpoint as an event of the user. Both extractors share one decoder and throw on bad
 * input, while campaignPayload wraps the log-in one and turns a failure into an empty result.
 * sendCampaign gets its request from campaignBiRequest, blocks until the outcome is known and
 * throws unless it was accepted or aborted. The functions share no state, so a caller may use
 * either half alone.
 */
#include "website_data/CampaignParameters.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/StringAlgorithms.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/Logger.h"
#include "json/Escaping.h"
#include "json/Object.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <exception>

namespace tolvan::website_data {

using fundamentals::Optional;

namespace {

// An empty result means the decoded text gave no JSON object. Each extractor turns that into its
// own TracedError, so the message tells which part was being read.
Optional<json::Object> decodedCampaignPayload(const std::string& payload)
{
    return json::Object::parse(fundamentals::string_algorithms::fromBase64(payload));
}

}  // namespace

std::string extractCampaignLogInPayload(const std::string& payload)
{
    const Optional<json::Object> document = decodedCampaignPayload(payload);
    if (!document.hasValue()) {
        throw error_handling::TracedError(fmt::format("Failed to extract payload out of '{}'.", payload));
    }
    return document->get<std::string>("login_parameters", "extractCampaignLogInPayload");
}

std::string extractCampaign(const std::string& payload)
{
    const Optional<json::Object> document = decodedCampaignPayload(payload);
    if (!document.hasValue()) {
        throw error_handling::TracedError(fmt::format("Failed to extract campaign data object out of '{}'.", payload));
    }
    // The object is serialized again here, so the text may differ from the payload's own in
    // spacing or member order.
    return document->get<json::Object>("campaign", "extractCampaign").stringify();
}

Optional<std::string> campaignPayload(const Optional<std::string>& payload)
{
    // A missing payload is an ordinary case and returns before the try block, so it is neither
    // logged nor reported.
    if (!payload.hasValue()) {
        return {};
    }
    try {
        return extractCampaignLogInPayload(*payload);
    } catch (const std::exception& error) {
        // One handler covers undecodable text as well as a missing member, and the error's own
        // text goes to the log only. Both reporters below get the same shorter message, which
        // still holds the whole payload.
        service_library::Logger::Error("Failed reading campaign payload, {}. {}", *payload, error.what());
        const std::string message = fmt::format("Failed reading campaign payload: {}", *payload);
        problem_reporter::legacy::ProblemReporter::Instance().campaignPayloadFailure(message);
        problem_reports::ProblemReportSender::instance().send<CampaignPayloadFailure>(message);
        return {};
    }
}

namespace internal {

http::HttpRequest campaignBiRequest(const std::string& userId, const std::string& campaign,
                                    const std::chrono::seconds& timeout)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Post;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint = backend_apis::http_request::backendEndpoint(
        preferences::ConfigurationProvider::instance().biCollectorHost(false));
    request.path = QStringLiteral("namespaces/tolvan-client/events");
    // Written by hand to keep the members in the order the service documents them.
    const std::string body = fmt::format(R"([{{"user_id":"{}","type":"poked","meta":{{"campaign":"{}"}}}}])",
                                         json::escapeJson(userId), json::escapeJson(campaign));
    // The doubled braces in the format come out as single ones. User 42 with campaign {"id":"x"}
    // gives [{"user_id":"42","type":"poked","meta":{"campaign":"{\"id\":\"x\"}"}}]. Without the
    // escaping, the quotes inside the campaign would end the string value early.
    request.content = QByteArray::fromStdString(body);
    request.useETagCache = false;
    request.timeout = timeout;
    return request;
}

}  // namespace internal

void sendCampaign(http::AuthenticatedRequestSender& sender, const std::string& campaign,
                  const fundamentals::AbortSignal& abort, const std::chrono::seconds& timeout)
{
    http::HttpRequest request = internal::campaignBiRequest(std::to_string(sender.userId()), campaign, timeout);
    http::HttpResponse response;
    const http::synchronous_request::RequestState state = http::synchronous_request::makeRequest(
        sender, request, response, http::synchronous_request::RetryPolicy::FewAttempts, abort,
        fundamentals::stdChronoClock);
    // The abort signal is tested first, so a request that failed because of the abort, or just
    // before it, ends quietly. Otherwise both conditions must hold: a finished exchange with an
    // error status is still a failure.
    if (static_cast<bool>(abort) ||
        (state == http::synchronous_request::RequestState::Ready && response.isStatusInRange(200, 299))) {
        return;
    }
    // A request that ended without a response has no status code, and dereferencing the empty
    // Optional must be avoided.
    const std::string status =
        response.statusCode.hasValue() ? std::to_string(http::toInt(*response.statusCode)) : "none";
    throw error_handling::TracedError(
        fmt::format("Failed to send campaign request: {}, result: {}, response code: '{}', response content {}.",
                    campaign, fmt::streamed(state), status, response.content.toStdString()));
}

CampaignPayloadFailure::CampaignPayloadFailure(std::string message)
    : InitializationFailedType("campaign_payload_failure", fundamentals::nullOpt, std::move(message),
                               fundamentals::nullOpt)
{
}

}  // namespace tolvan::website_data
