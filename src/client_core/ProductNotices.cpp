/*
 * Turns product details, operation states and job states into the texts and decisions behind the
 * notices, with functions that keep no state between calls. The event type from overlayEventType,
 * once tested for a value, and the pair from titleAndImage are what gameEventMessage takes for its
 * JSON text. The job list, operation name and link functions stand apart from that path.
 */
#include "client_core/ProductNotices.h"

#include "fundamentals/JsonMessageBuilder.h"
#include "website_data_legacy/ProductDetails.h"
#include "json/Serializer.h"

#include <Poco/JSON/Object.h>

#include <algorithm>
#include <regex>

namespace TolvanClient::product_notices {

using tolvan::product_modification::ProductOperationState;
using tolvan::scheduling::JobState;

std::pair<std::string, std::string>
titleAndImage(const std::string& fallbackTitle,
              const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>& details)
{
    // Starts from the answer for absent or empty details: the fallback title and no icon. What
    // follows replaces a part just when it finds a non-empty value.
    std::pair<std::string, std::string> result{fallbackTitle, {}};
    if (!details || details->empty()) {
        return result;
    }
    // Details without a title keep the fallback, so that a notice never goes without a name.
    if (details->title && !details->title->empty()) {
        result.first = *details->title;
    }
    if (details->images) {
        Poco::JSON::Object::Ptr images;
        // The images come as JSON text inside the details. Text that does not parse, or has no
        // icon, leaves the icon empty and keeps the title found above.
        if (tolvan::json::Serializer::DeserializeFromBuffer(images, *details->images) && images &&
            images->has("icon")) {
            const auto icon = images->get("icon");
            // A JSON null passes has() but gives an empty value, which must not be converted to a
            // string.
            if (!icon.isEmpty()) {
                const auto text = icon.convert<std::string>();
                if (!text.empty()) {
                    result.second = text;
                }
            }
        }
    }
    return result;
}

tolvan::fundamentals::Optional<std::string> overlayEventType(ProductOperationState state, bool success)
{
    switch (state) {
    case ProductOperationState::OfflineGameProcessing:
    case ProductOperationState::Repairing:
        return tolvan::fundamentals::nullOpt;
    case ProductOperationState::Updating:
    case ProductOperationState::DlcChange:
    case ProductOperationState::LanguageChange:
        return std::string(success ? "update_success" : "update_failure");
    // A state without a case above counts as an install, Nothing included, so a new state is
    // announced as one until it gets its own case.
    default:
        return std::string(success ? "install_success" : "install_failure");
    }
}

std::string gameEventMessage(const std::string& eventType, const tolvan::fundamentals::ProductId& productId,
                             const std::pair<std::string, std::string>& titleAndImage)
{
    tolvan::fundamentals::JsonMessageBuilder builder;
    builder.root().addStringProperty("Command", "GameEvent");
    builder.root()
        .addObject("Data")
        .addStringProperty("eventType", eventType)
        .addStringProperty("productId", productId.str())
        .addStringProperty("gameName", titleAndImage.first)
        .addStringProperty("gameIcon", titleAndImage.second);
    return builder.toString();
}

JobListOutcome jobListOutcome(const std::vector<JobState>& states)
{
    JobListOutcome outcome;
    // An empty list counts as idle and lifts the three pauses.
    const bool idle = std::all_of(states.begin(), states.end(), [](JobState state) {
        return state == JobState::Completed || state == JobState::Failed || state == JobState::Deleting ||
               state == JobState::Removed;
    });
    if (idle) {
        outcome.unpause = {tolvan::fundamentals::PauseReason::RequestedByUser,
                           tolvan::fundamentals::PauseReason::ConnectionProblem,
                           tolvan::fundamentals::PauseReason::GameLaunched};
    }
    // Deleting is in both lists: {Completed, Deleting} lifts the pauses and is busy, while
    // {Completed, Running} lifts none and is busy.
    outcome.busy = std::any_of(states.begin(), states.end(), [](JobState state) {
        return state == JobState::Running || state == JobState::Stopping || state == JobState::Deleting;
    });
    return outcome;
}

std::string frontendDetailsOperationName(const std::set<tolvan::fundamentals::ProductId>& productIds,
                                         const tolvan::fundamentals::language::Language& language)
{
    std::string name = "Fetch product details of " + std::to_string(productIds.size()) + " products [";
    if (!productIds.empty()) {
        name += productIds.begin()->str();
        // The set is ordered, so the id shown is its smallest; no ids give "0 products []".
        if (productIds.size() > 1) {
            name += "...";
        }
    }
    return name + "] in language " + language.englishName() + " for frontend request";
}

tolvan::fundamentals::Optional<std::string> gamesApiProductId(const std::string& apiHost, const std::string& href)
{
    // The host comes from the configuration, but its dots must match dots only: "127.0.9.1" must
    // not accept "127x0y9z1", nor "api.example.com" a look-alike host.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    const std::string escaped = std::regex_replace(apiHost, special, R"(\$&)");
    const std::regex pattern(escaped + "/v1/games/([0-9]+)", std::regex::ECMAScript);
    std::smatch match;
    if (std::regex_search(href, match, pattern)) {
        return match[1].str();
    }
    return tolvan::fundamentals::nullOpt;
}

}  // namespace TolvanClient::product_notices
