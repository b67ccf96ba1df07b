/*
 * Sends usage events to the insights collector, one blocking POST per call. Both send methods
 * first check that a user is signed in when the event asks for it, then have the request built and
 * pass it to one shared posting step that fetches the response and judges its status. Refusals and
 * bad statuses reach the caller as exceptions, so a normal return means the event was accepted.
 */
#include "metrics/MetricsApi.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "http/HttpStatusCode.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "metrics/internals/InsightsEventMissingAuthReport.h"
#include "metrics/internals/MetricsRequests.h"
#include "problem_reports/ProblemReportSender.h"

#include <fmt/format.h>

namespace tolvan::metrics {

Payload createPayload(const std::string& type, const std::string& date, const std::string& uuid)
{
    return Payload{{std::string(eventTypeKey), type}, {"date", date}, {"uuid", uuid}};
}

// Without a visit id the header is left out altogether instead of being sent empty.
Headers createHeadersData(const std::string& clientInstanceId, const fundamentals::Optional<std::string>& visitId)
{
    Headers headers{{std::string(constants::header_names::instance), clientInstanceId}};
    if (visitId.hasValue()) {
        headers.emplace(std::string(constants::header_names::visit), *visitId);
    }
    return headers;
}

// The client id is kept as a view, so the text behind it must stay in place for as long as this
// object is used.
MetricsApi::MetricsApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender,
                       std::string_view clientId)
    : ResponseFetcher(sender, abort), m_clientId(clientId)
{
}

MetricsApi::~MetricsApi() = default;

// A user id of 0 is how the sender says that nobody is signed in.
bool MetricsApi::canAuthorizeRequests() const
{
    return m_sender.userId() != 0;
}

void MetricsApi::verifyAuthorization(const fundamentals::Optional<std::string>& eventType) const
{
    if (canAuthorizeRequests()) {
        return;
    }
    auto& reports = problem_reports::ProblemReportSender::instance();
    // The report is an extra: with an uninitialised sender it is skipped, and the refusal below is
    // thrown all the same.
    if (reports.isInitialised()) {
        reports.send<internals::InsightsEventMissingAuthReport>(eventType);
    }
    throw error_handling::TracedError(
        fmt::format("Event {} requires authorization, but user is logged out.", eventType));
}

void MetricsApi::sendNativeMetrics(bool authorize, std::chrono::seconds timeout, const Payload& payload,
                                   const fundamentals::Optional<Headers>& headers,
                                   const fundamentals::Optional<Poco::JSON::Object>& data,
                                   const fundamentals::Optional<Meta>& meta,
                                   const Poco::SharedPtr<Poco::JSON::Object>& campaign)
{
    // The check comes before the request is built, so a refused event causes no traffic. A payload
    // without a type is still checked, with an empty optional as its name.
    if (authorize) {
        const auto type = payload.find(std::string(eventTypeKey));
        verifyAuthorization(type == payload.end() ? fundamentals::Optional<std::string>()
                                                  : fundamentals::Optional<std::string>(type->second));
    }
    http::HttpRequest request = internals::requests::createNativeMetricsPostRequest(
        m_clientId, authorize, timeout, payload, headers, data, meta, campaign);
    post(request);
}

void MetricsApi::sendFrontendMetrics(bool authorize, const std::string& type, const std::string& date,
                                     const std::string& uuid, const fundamentals::Optional<Poco::JSON::Object>& data)
{
    if (authorize) {
        verifyAuthorization(type);
    }
    http::HttpRequest request = internals::requests::createFrontendMetricsPostRequest(
        m_clientId, authorize, timeouts::requestTimeout, createPayload(type, date, uuid), data);
    post(request);
}

void MetricsApi::post(http::HttpRequest& request)
{
    // A transport failure leaves fetchResponse as an exception and does not reach the status
    // check.
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::FewAttempts);
    constexpr auto expected = http::HttpStatusCode::NoContent;
    // A response without a status counts as a failure too, and so do other success codes: a 200
    // throws just as a 500 does. The body goes into the message.
    if (!response.statusCode.hasValue() || *response.statusCode != expected) {
        throw http::synchronous_request::UnexpectedHttpStatus(
            fmt::format("HTTP status is not {}. Error content: '{}', response code: {}.", http::toInt(expected),
                        response.content.toStdString(), response.statusCode),
            response.statusCode);
    }
}

}  // namespace tolvan::metrics
