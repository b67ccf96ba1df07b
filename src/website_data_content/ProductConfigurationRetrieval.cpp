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
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(m_clock.now());
    try {
        const auto override = preferences::config_preferences::overrideProductConfiguration(productId);
        if (!override.configuration.isNull()) {
            fundamentals::Optional<product_management::InstallationConfiguration> installation;
            if (override.installation.hasValue()) {
                installation =
                    product_management::InstallationConfiguration::fromJson(productId, *override.installation);
            }
            ProductConfiguration configuration(productId, override.configuration, installation, now);
            Logger::Info("Using local override of product configuration for '{}'.", productId.str());
            return configuration;
        }
    } catch (const std::exception& error) {
        Logger::Warning("Invalid local override of product configuration for '{}': {}.", productId.str(), error.what());
    }

    ProductConfiguration stored(productId);
    std::chrono::microseconds interval{};
    try {
        if (!sql_fundamentals::hasEntry(session, stored)) {
            Logger::Info("No product configuration for '{}' was found in database.", productId.str());
            return fetchAndSerialize(session, productId, clientId, clientSecret);
        }
        session >> stored;
        interval = std::chrono::minutes(preferences::ConfigurationProvider::instance().productConfigurationInterval(
            preferences::ConfigurationProvider::TimeIntervalResolution::Minutes));
    } catch (const std::exception& error) {
        Logger::Error("Cannot deserialize/parse product configuration for '{}': {}", productId.str(), error.what());
        return fetchAndSerialize(session, productId, clientId, clientSecret);
    }

    // A copy from the future (a clock set back, a copied database) cannot prove its age: it is
    // fetched again like an old one.
    const auto age = now - stored.createdAt;
    if (age >= std::chrono::microseconds::zero() && age < interval) {
        Logger::Info("Retrieved valid product configuration for '{}' from database.", productId.str());
        return stored;
    }
    Logger::Info("Expired product configuration for '{}' found in database.", productId.str());
    try {
        return fetchAndSerialize(session, productId, clientId, clientSecret);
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
    backend_apis::RemoteConfigApi api(m_abort, m_sender);
    ProductConfiguration configuration =
        api.fetchConfiguration(productId, clientId, clientSecret, fundamentals::platform::operatingSystem());
    if (m_abort) {
        return configuration;
    }
    Logger::Info("Serializing product configuration (cloud saves configuration is {}, overlay configuration is {}) "
                 "for '{}'.",
                 configurationPart(configuration.cloudSaves().hasValue()),
                 configurationPart(configuration.overlay().hasValue()), productId.str());
    try {
        session << configuration;
    } catch (const std::exception& error) {
        Logger::Error("Cannot serialize product configuration for '{}'. Error: {}", productId.str(), error.what());
    }
    return configuration;
}

}  // namespace tolvan::website_data
