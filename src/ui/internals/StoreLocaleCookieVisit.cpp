/*
 * Searches a list of cookies for the store-locale cookie and answers a promise with the country
 * and currency read from it. Cookies go to Visit one by one until it returns false; the
 * retriever's destructor then calls finish, which offers an empty answer. The promise keeps only
 * its first answer, so that closing call changes nothing once a locale was found, and otherwise
 * ends the wait.
 */
#include "ui/internals/StoreLocaleCookieVisit.h"

#include "browser/TCefIPC.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/Logger.h"

namespace tolvan::ui::internals {

namespace {

using service_library::Logger;

constexpr std::string_view storeLocaleCookieName = "qov_lc";

}  // namespace

bool StoreLocaleRetriever::Visit(const http::Cookie& cookie, std::size_t count, std::size_t total)
{
    // Whether the channel writes anywhere is asked once per visit, not three times per cookie: the
    // mirror holds hundreds of them.
    if (!m_channelKnown) {
        m_channelKnown = true;
        m_channelEnabled = Logger::IsChannelEnabled(browser::browserChannel);
    }
    if (m_channelEnabled) {
        Logger::ChannelTrace(browser::browserChannel, "Visiting cookie {} of {}.", count + 1, total);
        Logger::ChannelTrace(browser::browserChannel, "Visiting cookie '{}'.", cookie.name);
    }
    if (cookie.name != storeLocaleCookieName) {
        if (m_channelEnabled) {
            Logger::ChannelDebug(browser::browserChannel, "Cookie '{}' != '{}'. Skipping.", cookie.name,
                                 storeLocaleCookieName);
        }
        return true;
    }
    // Set before the value is parsed, so that a malformed cookie is not also reported as missing
    // by finish.
    m_seen = true;
    const std::vector<std::string> fields = fundamentals::string_algorithms::split(cookie.value, '_', true);
    // "DE_EUR_en" yields country DE and currency EUR, while "DE_EUR" is refused for having two
    // fields. The third field counts toward the length but is not used.
    if (fields.size() < 3) {
        Logger::Error("Cookie '{}' value doesn't conform to the expected format: "
                      "'<geolocation>_<currency>_<language>'. Value: {}.",
                      storeLocaleCookieName, cookie.value);
    } else if (fields[0].empty()) {
        Logger::Error("Cookie '{}' has an empty country code. Value: {}.", storeLocaleCookieName, cookie.value);
    } else if (fields[1].empty()) {
        Logger::Error("Cookie '{}' has an empty currency code. Value: {}.", storeLocaleCookieName, cookie.value);
    } else {
        m_promise->set(
            website_data::StoreLocale{website_data::CountryCode(fields[0]), website_data::CurrencyCode(fields[1])});
    }
    // The visit ends here for a malformed value too: a later cookie of the same name is not tried,
    // and finish gives no locale.
    return false;
}

void StoreLocaleRetriever::finish()
{
    // The pointer is null after the first finish, so the destructor's call after an explicit one
    // does nothing.
    if (!m_promise) {
        return;
    }
    if (!m_seen) {
        Logger::Warning("Could not find the '{}' cookie.", storeLocaleCookieName);
    }
    m_promise->set(fundamentals::nullOpt);
    m_promise.reset();
}

void visitStoreLocaleCookies(const std::vector<http::Cookie>& cookies, std::shared_ptr<StoreLocalePromise> promise)
{
    // The retriever is destroyed on return, which gives the answer even when the list is empty.
    StoreLocaleRetriever retriever(std::move(promise));
    for (std::size_t index = 0; index < cookies.size(); ++index) {
        if (!retriever.Visit(cookies[index], index, cookies.size())) {
            break;
        }
    }
}

}  // namespace tolvan::ui::internals
