#pragma once

#include "service_library/LogCapture.h"
#include "website_data_legacy/ProductDetails.h"

#include <chrono>
#include <string>

namespace tolvan::website_data_legacy::testing_support {

// Set in the child process that runs a test again as a client of the development environment.
inline constexpr const char* developmentChildMarker = "TOLVAN_PRODUCT_DETAILS_DEVELOPMENT_CHILD";

// 12:00:59.9 on a day in 2026.
inline std::chrono::system_clock::time_point noonAndAlmostAMinute()
{
    using namespace std::chrono;
    return sys_days(year(2026) / December / 17) + hours(12) + seconds(59) + milliseconds(900);
}

// A game record with title, links, images and every section that has a column.
inline ProductDetails fullProductDetails(const std::string& productId, std::chrono::system_clock::time_point storedAt)
{
    ProductDetails details(fundamentals::ProductId(productId), fundamentals::language::Language("en-US"), storedAt);
    details.title = "Tolvan " + productId;
    details.links = R"({"store":"/game/)" + productId + R"("})";
    details.images = R"({"logo":"https://images.example/logo.png"})";
    details.availableLanguages = R"({"en-US":"English","de-DE":"Deutsch"})";
    details.downloads = R"({"installers":[]})";
    details.dlcDownloads = "[]";
    details.description = R"({"lead":"A game"})";
    details.relatedProducts = "[]";
    details.dlcs = R"({"products":[]})";
    details.screenshots = "[]";
    details.videos = "[]";
    details.changelog = "Fixed it";
    details.inDevelopment = R"({"active":false})";
    details.isPreorder = false;
    details.releaseDate = "2026-12-17T00:00:00+0000";
    details.slug = "tolvan";
    details.contentSystemCompatibility = R"({"osx":true})";
    return details;
}

// Whether a line of exactly this priority holds the text.
inline bool loggedAt(const service_library::LogCapture& capture, int priority, const std::string& text)
{
    for (const service_library::LogRecord& record : capture.records()) {
        if (record.priority == priority && record.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace tolvan::website_data_legacy::testing_support
