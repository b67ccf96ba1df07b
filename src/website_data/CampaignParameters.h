#pragma once

#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"
#include "problem_reports/InitializationFailedType.h"

#include <chrono>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::website_data {

// A campaign payload is the Base64 text of a JSON object with a `campaign` object and the
// `login_parameters` the log-in page takes. It comes from outside the client: every reader of it
// throws the project's own errors or reports, never anything else.

// The `login_parameters` member as text; TracedError when the decoded text is no JSON object,
// JsonError when the member is missing or not text-like.
std::string extractCampaignLogInPayload(const std::string& payload);
// The `campaign` object as JSON text; TracedError or JsonError as above.
std::string extractCampaign(const std::string& payload);
// The log-in parameters, or empty without a payload or for one that cannot be read (logged and
// reported). Never throws.
fundamentals::Optional<std::string> campaignPayload(const fundamentals::Optional<std::string>& payload);

// Reports the campaign to the events service for the signed-in user; returns once it was accepted
// or the abort signal was raised, throws TracedError on any other outcome.
void sendCampaign(http::AuthenticatedRequestSender& sender, const std::string& campaign,
                  const fundamentals::AbortSignal& abort, const std::chrono::seconds& timeout);

namespace internal {

// The event of `campaign` for the user; the campaign text goes in as a JSON string value, as the
// events service reads it.
http::HttpRequest campaignBiRequest(const std::string& userId, const std::string& campaign,
                                    const std::chrono::seconds& timeout);

}  // namespace internal

// The report of a campaign payload that could not be read.
class CampaignPayloadFailure : public problem_reports::InitializationFailedType {
public:
    explicit CampaignPayloadFailure(std::string message);
};

}  // namespace tolvan::website_data
