#include "user_library/internals/UpdatedReleasesFetcher.h"

#include "backend_apis/GamesDbRequests.h"
#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string>

namespace tolvan::user_library::internals {

namespace {

constexpr std::string_view updatedReleaseItem = "Updated release item";

std::string updatedReleasesTimeText(std::chrono::sys_seconds time)
{
    return std::to_string(time.time_since_epoch().count());
}

// Only releases of platforms the client knows: it could neither show nor refresh the others.
fundamentals::GameReleaseKey updatedReleaseKey(const Poco::JSON::Object& item)
{
    const fundamentals::SupportedPlatform platform(
        json::extractField<std::string, error_handling::TracedError>(updatedReleaseItem, item, "platform_id"));
    const auto& known = fundamentals::allSupportedPlatforms();
    if (std::find(known.begin(), known.end(), platform) == known.end()) {
        throw error_handling::TracedError(fmt::format("Unknown platform '{}'.", platform.str()));
    }
    return fundamentals::GameReleaseKey(platform, json::extractField<std::string, error_handling::TracedError>(
                                                      updatedReleaseItem, item, "external_id"));
}

}  // namespace

std::chrono::sys_seconds normalizeUpdatedSince(std::chrono::sys_seconds since, std::chrono::seconds step)
{
    const auto count = since.time_since_epoch().count();
    auto remainder = count % step.count();
    if (remainder < 0) {
        remainder += step.count();
    }
    return since - std::chrono::seconds(remainder);
}

UpdatedReleasesFetcher::UpdatedReleasesFetcher(const fundamentals::SimpleClock<std::chrono::system_clock>& clock,
                                               http::AuthenticatedRequestSender& sender,
                                               const fundamentals::AbortSignal& abort)
    : ResponseFetcher(sender, abort), m_clock(clock)
{
}

std::set<fundamentals::GameReleaseKey> UpdatedReleasesFetcher::fetchAllSince(std::chrono::sys_seconds since)
{
    const std::chrono::sys_seconds minimum = std::chrono::floor<std::chrono::seconds>(m_clock.now()) - oldestAccepted;
    if (since < minimum) {
        throw error_handling::TracedError(fmt::format("Passed updated since time point '{}' is smaller than the "
                                                      "minimum '{}'.",
                                                      updatedReleasesTimeText(since),
                                                      updatedReleasesTimeText(minimum)));
    }
    std::chrono::sys_seconds requested = normalizeUpdatedSince(since, roundingStep);
    if (requested < minimum) {
        requested += roundingStep;
    }
    std::set<fundamentals::GameReleaseKey> updated;
    fetchAndParsePaginatedResponse(
        [requested](const fundamentals::Optional<std::string>& pageToken) {
            return backend_apis::createGetUpdatedReleasesRequest(requested, pageToken);
        },
        [&updated, since](const Poco::JSON::Object& item) {
            const std::chrono::sys_seconds dateUpdated(std::chrono::seconds(
                json::extractField<long long, error_handling::TracedError>(updatedReleaseItem, item, "date_updated")));
            if (dateUpdated >= since) {
                // One release the client cannot name (a platform it does not know yet) must not
                // hide the others: the stored refresh time would skip them for good.
                try {
                    updated.insert(updatedReleaseKey(item));
                } catch (const std::exception& error) {
                    service_library::Logger::Debug(
                        "Skipping the item within updated releases, as it cannot be extracted. Error: {}",
                        error.what());
                }
                return true;
            }
            service_library::Logger::Debug(
                "Skipping updated release '{}' because it was updated before the last update time ({} < {}).",
                [&item] {
                    try {
                        return updatedReleaseKey(item).str();
                    } catch (const std::exception&) {
                        return std::string("?");
                    }
                }(),
                updatedReleasesTimeText(dateUpdated), updatedReleasesTimeText(since));
            return false;
        });
    return updated;
}

}  // namespace tolvan::user_library::internals
