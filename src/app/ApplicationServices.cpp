#include "app/ApplicationServices.h"

#include "authentication/TokenGrants.h"
#include "backend_apis/ClientConventions.h"

#include "client_application/BandwidthLimitScheduler.h"
#include "error_handling/TracedError.h"
#include "experiments/UserExperiment.h"
#include "fundamentals/Constants.h"
#include "http/HttpClientManager.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseSession.h"

#include <Poco/Exception.h>

#include <QTime>

namespace tolvan::client_application::application_services {

using preferences::Preferences;
using service_library::Logger;

unsigned long configuredDownloadProcessorCount()
{
    return preferences::config_preferences::httpManagerParallelizationFactorDownloadPriority().valueOr(32);
}

fundamentals::Optional<http::BytesPerSecond> currentBandwidthLimit()
{
    auto& settings = Preferences::Instance();
    return calculateBandwidthLimit(settings.limitBandwidth(), settings.scheduleBandwidthLimit(),
                                   settings.bandwidthLimitValue(), settings.bandwidthLimitScheduleStart(),
                                   settings.bandwidthLimitScheduleStop(), QTime::currentTime());
}

http::HttpClientManager makeClientHttpManager(const fundamentals::PauseSignal& pauseSignal,
                                              const scheduling::SleepController& sleepController)
{
    return http::HttpClientManager(fundamentals::constants::environment::tolvanClientClientId(),
                                   fundamentals::constants::environment::tolvanClientClientSecret(),
                                   configuredDownloadProcessorCount(), currentBandwidthLimit(), pauseSignal,
                                   sleepController,
                                   preferences::config_preferences::httpManagerParallelizationFactorRegularPriority(),
                                   fundamentals::constants::clientETagsDbFilenameSuffix, backend_apis::qovUserAgent(),
                                   &authentication::refreshAccessToken);
}

void compactMainDatabaseAtShutdown()
{
    Logger::Info("VACUUMing Tolvan DB.");
    try {
        product_storage::tolvan_db::TolvanDb db("VACUUM at shutdown");
        auto& session = db.session();
        if (!session) {
            throw error_handling::TracedError("The main database session is not open.");
        }
        if (session.isTransaction()) {
            session.commit();
        }
        sql_fundamentals::vacuum(session);
        session.close();
    } catch (const Poco::Exception& error) {
        Logger::Error("Error while VACUUMing Tolvan DB: {} ({})", error.name(), error.message());
    } catch (const std::exception& error) {
        Logger::Error("Error while VACUUMing Tolvan DB: {}", error.what());
    }
}

void recordExperimentsAfterSignIn(std::uint64_t userId)
{
    const bool experimentsEnabled = preferences::config_preferences::insertOrUpdateUserExperimentsOnSignIn();
    if (userId != 0 && experimentsEnabled) {
        try {
            product_storage::tolvan_db::TolvanDb db("onSignInFinished - insertOrUpdateAutoAssignedUserExperiments");
            experiments::insertOrUpdateAutoAssignedUserExperiments(db.session(), userId);
        } catch (const std::exception& error) {
            Logger::Error("Failed to insert or update auto-assigned user experiments for user {}: {}", userId,
                          error.what());
        }
    } else {
        Logger::Info("Skipping inserting or updating auto-assigned user experiments: empty user ID={}, disabled in "
                     "config={}",
                     userId == 0, !experimentsEnabled);
    }
}

}  // namespace tolvan::client_application::application_services
