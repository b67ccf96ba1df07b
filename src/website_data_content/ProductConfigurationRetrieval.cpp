/*
 * Picks the configuration from the first source that yields one: the local override, a fresh
 * stored copy, then the backend. Both retrieve overloads lead into retrieveTaking, which makes the
 * choice, and whatever goes to the backend passes through fetchAndStore, which also writes the
 * answer to the session. needsFetch applies the same freshness test to the stored copy beforehand,
 * so a caller can tell early whether a request is likely. The sender, the abort signal and the
 * clock are held by reference and must outlive the object.
 */
#include "website_data_content/ProductConfigurationRetrieval.h"

#include "backend_apis/RemoteConfigApi.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/ProductConfigurationOverride.h"
#include "product_management/InstallationConfiguration.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"

#include <exception>

namespace tolvan::website_data {

using product_management::ProductConfiguration;
using service_library::Logger;

namespace {

const char* configurationPart(bool present)
{
    return present ? "present" : "missing";
}

}  // namespace

ProductConfigurationRetrieval::ProductConfigurationRetrieval(http::AuthenticatedRequestSender& sender,
                                                             const fundamentals::AbortSignal& abort)
    : ProductConfigurationRetrieval(sender, abort, fundamentals::systemChronoClock)
{
}

ProductConfigurationRetrieval::ProductConfigurationRetrieval(
    http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort,
    const fundamentals::SimpleClock<std::chrono::system_clock>& clock)
    : m_sender(sender), m_abort(abort), m_clock(clock)
{
}

ProductConfiguration ProductConfigurationRetrieval::retrieve(sql_fundamentals::DatabaseSession& session,
                                                             const fundamentals::ProductId& productId,
                                                             const std::string& clientId,
                                                             const std::string& clientSecret)
{
    return retrieveTaking(session, productId, clientId, clientSecret, nullptr);
}

ProductConfiguration ProductConfigurationRetrieval::retrieve(sql_fundamentals::DatabaseSession& session,
                                                             const fundamentals::ProductId& productId,
                                                             const std::string& clientId,
                                                             const std::string& clientSecret,
                                                             backend_apis::ProductConfigurationRequestAhead& ahead)
{
    return retrieveTaking(session, productId, clientId, clientSecret, &ahead);
}

bool ProductConfigurationRetrieval::needsFetch(sql_fundamentals::DatabaseSession& session,
                                               const fundamentals::ProductId& productId)
{
    // Noted before the first read, because afterwards an error of the caller could not be told
    // from one raised here.
    const bool hadFailure = session.errorType() != sql_fundamentals::DatabaseOperationResult::None;
    // Starts as true, so a missing entry and an exception both end in "needed" without a branch of
    // their own.
    bool needed = true;
    try {
        ProductConfiguration stored(productId);
        if (sql_fundamentals::hasEntry(session, stored)) {
            session >> stored;
            needed = !isFresh(stored, std::chrono::time_point_cast<std::chrono::microseconds>(m_clock.now()),
                              refreshInterval());
        }
    } catch (const std::exception&) {
        // Unreadable: retrieve() fetches it again.
    }
    // An error raised by the reads above would otherwise stay in the session for its next user.
    // One that stood there before belongs to the caller and is kept.
    if (!hadFailure) {
        session.reset();
    }
    return needed;
}

std::chrono::microseconds ProductConfigurationRetrieval::refreshInterval() const
{
    // The setting comes in whole minutes, and the conversion to microseconds loses nothing.
    return std::chrono::minutes(preferences::ConfigurationProvider::instance().productConfigurationInterval(
        preferences::ConfigurationProvider::TimeIntervalResolution::Minutes));
}

bool ProductConfigurationRetrieval::isFresh(const ProductConfiguration& stored, Microseconds now,
                                            std::chrono::microseconds interval)
{
    // With an interval of 10080 minutes, an age of 10079 minutes is fresh, 10080 is not, and a
    // copy created 60 seconds ahead has an age of -60 seconds and is not fresh either. An interval
    // of zero makes no copy fresh.
    const auto age = now - stored.createdAt;
    return age >= std::chrono::microseconds::zero() && age < interval;
}

ProductConfiguration ProductConfigurationRetrieval::retrieveTaking(
    sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId, const std::string& clientId,
    const std::string& clientSecret, backend_apis::ProductConfigurationRequestAhead* ahead)
{
    // One reading serves both as the creation time of an override and as the moment the stored
    // copy is judged by.
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(m_clock.now());
    // The block covers reading and parsing the override, so a broken one costs a warning and the
    // retrieval goes on with the database.
    try {
        const auto override = preferences::config_preferences::overrideProductConfiguration(productId);
        if (!override.configuration.isNull()) {
            // Stays empty when the override has no installation part; the override is used all the
            // same.
            fundamentals::Optional<product_management::InstallationConfiguration> installation;
            if (override.installation.hasValue()) {
                installation =
                    product_management::InstallationConfiguration::fromJson(productId, *override.installation);
            }
            // Returned without touching the session, so a stored copy keeps its content and age
            // and counts again once the override is gone.
            ProductConfiguration configuration(productId, override.configuration, installation, now);
            Logger::Info("Using local override of product configuration for '{}'.", productId.str());
            return configuration;
        }
    } catch (const std::exception& error) {
        Logger::Warning("Invalid local override of product configuration for '{}': {}.", productId.str(), error.what());
    }

    // Carries just the product id, by which the entry is looked up and then read into this same
    // object.
    ProductConfiguration stored(productId);
    std::chrono::microseconds interval{};
    try {
        if (!sql_fundamentals::hasEntry(session, stored)) {
            Logger::Info("No product configuration for '{}' was found in database.", productId.str());
            return fetchAndStore(session, productId, clientId, clientSecret, ahead);
        }
        session >> stored;
        interval = refreshInterval();
    } catch (const std::exception& error) {
        Logger::Error("Cannot deserialize/parse product configuration for '{}': {}", productId.str(), error.what());
        return fetchAndStore(session, productId, clientId, clientSecret, ahead);
    }

    if (isFresh(stored, now, interval)) {
        Logger::Info("Retrieved valid product configuration for '{}' from database.", productId.str());
        return stored;
    }
    Logger::Info("Expired product configuration for '{}' found in database.", productId.str());
    // The stored copy has been read completely by now, so it can stand in for a failed fetch. It
    // is not written again: its creation time stays old, and the next retrieval tries the backend
    // once more.
    try {
        return fetchAndStore(session, productId, clientId, clientSecret, ahead);
    } catch (const std::exception& error) {
        Logger::Warning("Fetching product configuration for '{}' failed. Expired version will be used. Error: {}",
                        productId.str(), error.what());
        return stored;
    }
}

ProductConfiguration ProductConfigurationRetrieval::fetchAndSerialize(sql_fundamentals::DatabaseSession& session,
                                                                      const fundamentals::ProductId& productId,
                                                                      const std::string& clientId,
                                                                      const std::string& clientSecret)
{
    // Looks at neither the override nor the age of a stored copy. The null pointer means that no
    // request was sent ahead.
    return fetchAndStore(session, productId, clientId, clientSecret, nullptr);
}

ProductConfiguration ProductConfigurationRetrieval::fetchAndStore(sql_fundamentals::DatabaseSession& session,
                                                                  const fundamentals::ProductId& productId,
                                                                  const std::string& clientId,
                                                                  const std::string& clientSecret,
                                                                  backend_apis::ProductConfigurationRequestAhead* ahead)
{
    backend_apis::RemoteConfigApi api(m_abort, m_sender);
    // Asks for the configuration of the operating system the client runs on. An exception leaves
    // from here, before anything is written, so a failed fetch cannot damage the stored copy.
    ProductConfiguration configuration =
        api.fetchConfiguration(productId, clientId, clientSecret, fundamentals::platform::operatingSystem(), ahead);
    // A fetch cut short by the abort can return normally, so the signal is checked between fetch
    // and write; without this, such a result could replace a good stored copy. The caller has to
    // look at the signal to tell it from a full answer.
    if (m_abort) {
        return configuration;
    }
    Logger::Info("Serializing product configuration (cloud saves configuration is {}, overlay configuration is {}) "
                 "for '{}'.",
                 configurationPart(configuration.cloudSaves().hasValue()),
                 configurationPart(configuration.overlay().hasValue()), productId.str());
    // The fetched configuration is usable even if it cannot be kept, so a failed write ends in the
    // log and not with the caller.
    try {
        session << configuration;
    } catch (const std::exception& error) {
        Logger::Error("Cannot serialize product configuration for '{}'. Error: {}", productId.str(), error.what());
    }
    return configuration;
}

}  // namespace tolvan::website_data
