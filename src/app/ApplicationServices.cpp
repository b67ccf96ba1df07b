/*
 * Builds the HTTP manager and the communication service's launcher from the settings, and does the
 * main database's work after a sign-in and at shutdown. The functions are free and keep no state
 * of their own; settings are read at the moment of the call. Errors met while the database is
 * worked on are logged, so they stop neither the sign-in nor the shutdown. The communication
 * service takes two steps in order: the endpoint is parsed first, and its result then decides
 * which controller the launcher gets.
 */
#include "app/ApplicationServices.h"

#include "authentication/TokenGrants.h"
#include "backend_apis/ClientConventions.h"

#include "client_application/BandwidthLimitScheduler.h"
#include "error_handling/TracedError.h"
#include "experiments/UserExperiment.h"
#include "fundamentals/Constants.h"
#include "http/HttpClientManager.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/EnvironmentPreferences.h"
#include "preferences/Preferences.h"
#include "product_storage/TolvanDb.h"
#include "service_library/CommServiceController.h"
#include "service_library/Logger.h"
#include "service_library/StopSteps.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseWaits.h"

#include <Poco/Exception.h>

#include <QTime>

#include <charconv>
#include <filesystem>

namespace tolvan::client_application::application_services {

using preferences::Preferences;
using service_library::Logger;

unsigned long configuredDownloadProcessorCount()
{
    return preferences::config_preferences::httpManagerParallelizationFactorDownloadPriority().valueOr(32);
}

fundamentals::Optional<http::BytesPerSecond> currentBandwidthLimit()
{
    // A snapshot for the current local time: makeClientHttpManager takes it once, so a schedule
    // boundary passed later has no effect until this is called again.
    auto& settings = Preferences::Instance();
    return calculateBandwidthLimit(settings.limitBandwidth(), settings.scheduleBandwidthLimit(),
                                   settings.bandwidthLimitValue(), settings.bandwidthLimitScheduleStart(),
                                   settings.bandwidthLimitScheduleStop(), QTime::currentTime());
}

http::HttpClientManager makeClientHttpManager(const fundamentals::PauseSignal& pauseSignal,
                                              const scheduling::SleepController& sleepController)
{
    // Returning the new object directly constructs it in the caller's storage, so no copy or move
    // is needed; a named local would require one to exist. The last argument is the function's
    // address: no token is refreshed here.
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
    const service_library::StopStep compacting("the main database's compaction");
    Logger::Info("VACUUMing Tolvan DB.");
    // The compaction is worth no wait: beside another program holding the file it gives up within a
    // tenth of the stop's bound. It comes last, once the core (which lifts the stop's bound for a
    // later core of the process) has gone, so its bound is one of its own.
    sql_fundamentals::boundDatabaseWaitsForTheStop(sql_fundamentals::stopDatabaseWaitBound / 10);
    try {
        product_storage::tolvan_db::TolvanDb db("VACUUM at shutdown");
        auto& session = db.session();
        if (!session) {
            throw error_handling::TracedError("The main database session is not open.");
        }
        // VACUUM cannot run inside a transaction, so an open one is committed first.
        if (session.isTransaction()) {
            session.commit();
        }
        // The compaction is the stop's own work on the disk: it is given a share of the stop's bound,
        // and one that needs longer (a large file, a busy disk) is left for a later stop.
        if (!sql_fundamentals::vacuum(session, mainDatabaseCompactionBound)) {
            Logger::Info("The compaction of the main database is left for a later stop: it did not end within {} ms.",
                         mainDatabaseCompactionBound.count());
        }
        session.close();
    } catch (const Poco::Exception& error) {
        // Poco::Exception derives from std::exception, so its handler must stand first; it logs
        // the name and the message apart.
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
        // The two values tell which condition stopped the work: user ID 0 with the setting on logs
        // true and false, a known user with the setting off logs false and true.
        Logger::Info("Skipping inserting or updating auto-assigned user experiments: empty user ID={}, disabled in "
                     "config={}",
                     userId == 0, !experimentsEnabled);
    }
}

CommServiceEndpoint commServiceEndpoint()
{
    CommServiceEndpoint endpoint;
    const auto configured = preferences::environment_preferences::endpointOverride("communication");
    if (!configured) {
        return endpoint;
    }
    // The link reaches the service on loopback only: another host is refused, not half-used.
    constexpr std::string_view loopback = "127.0.0.1:";
    const std::string& text = *configured;
    unsigned port = 0;
    const char* end = text.data() + text.size();
    const bool loopbackHost = text.compare(0, loopback.size(), loopback) == 0;
    // For another host the parse gets the empty range at the end, because skipping the prefix's
    // length in a shorter text would point past its data. An empty range yields an error and
    // leaves port at 0.
    const auto [rest, error] =
        loopbackHost ? std::from_chars(text.data() + loopback.size(), end, port) : std::from_chars(end, end, port);
    if (!loopbackHost || error != std::errc() || rest != end || port == 0 || port > 65535) {
        Logger::Warning("The communication endpoint '{}' is not 127.0.0.1:PORT; port {} is used.", text, endpoint.port);
        return endpoint;
    }
    endpoint.port = static_cast<std::uint16_t>(port);
    endpoint.configured = true;
    return endpoint;
}

std::unique_ptr<service_message_interchange::internals::ServiceLauncher>
makeCommServiceLauncher(const CommServiceEndpoint& endpoint)
{
    using service_message_interchange::CommServiceLauncher;
    if (endpoint.configured) {
        Logger::Info("The Communication Service runs at 127.0.0.1:{}.", endpoint.port);
        return std::make_unique<CommServiceLauncher>(
            std::make_unique<service_library::EndpointCommServiceController>());
    }
    auto controller = std::make_unique<service_library::CommServiceController>();
    std::error_code error;
    // The error_code overload returns false for a missing path instead of throwing. isRunning is
    // asked only when no program file is found, so a service that already runs still gets a
    // launcher. Null is a normal outcome that callers must test for.
    if (!std::filesystem::is_regular_file(controller->programPath(), error) && !controller->isRunning()) {
        return nullptr;
    }
    return std::make_unique<CommServiceLauncher>(std::move(controller));
}

}  // namespace tolvan::client_application::application_services
