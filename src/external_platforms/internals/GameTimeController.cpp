/*
 * Starts a plug-in's game time import for the games named in an action, and publishes each time
 * that comes back as a GameTimesUpdatedAction. Handlers connected when the platform starts receive
 * the results: times go through publishTime, while failures are logged, reported unless they are
 * network errors, and emitted as signals. When an account is disconnected, the user's stored times
 * for that platform are wiped in a locked database session, and the duration is recorded as an
 * analytics sample.
 */
#include "external_platforms/internals/GameTimeController.h"

#include "analytics/Analytics.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/ToString.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/GameTimesUpdatedAction.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"

#include <chrono>
#include <exception>
#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::GameTimeImporter;
using external_platforms_fundamentals::ImportedGameTime;
using external_platforms_fundamentals::PlatformGameTimeImportErrorReason;
using external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason;
using external_platforms_fundamentals::PluginErrorText;
using service_library::Logger;

// The user id comes as a function and is called during each wipe, so the wipe uses the id that is
// current then, not the one at construction.
GameTimeController::GameTimeController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                       std::function<unsigned long long()> userId,
                                       const PluginInformationProvider& provider)
    : FeatureController("GameTime", publisher, platforms), m_userId(std::move(userId)), m_provider(provider)
{
}

GameTimeController::~GameTimeController() = default;

void GameTimeController::visit(const UpdateExternalPlatformGameTimeAction& action)
{
    const auto platform = platformCheck(action.platform(), "UpdateExternalPlatformGameTimeAction");
    // The order matters. The null check guards the two dereferences after it, and the login check
    // comes last because it has side effects: it queues a copy of the action and may start a
    // login. A platform without the feature therefore never causes a login. The false makes that
    // login not silent, unlike the one for library settings.
    if (!platform || !doesPlatformSupportFeature(*platform, Feature::ImportGameTime) ||
        !postponeIfNotAuthenticated(*platform, action, "updating game time", false)) {
        return;
    }
    // Tested after the login check, so an empty request for a platform that isn't logged in is
    // still queued; it is skipped here once it comes back after the login.
    if (action.games().empty()) {
        Logger::Info("Skipping import of 0 external games times for platform '{}'.", action.platform());
        return;
    }
    Logger::Info("Attempting to get/update GameTimes from external platform {}.", action.platform());
    // Only a TracedError is turned into a warning; an exception of another type leaves this
    // method.
    try {
        platform->gameTimeImporter().startGameTimesImport(action.games());
    } catch (const error_handling::TracedError& error) {
        Logger::Warning("Unable to get data about game time from external platform {}, error: {}", action.platform(),
                        error.message());
    }
}

void GameTimeController::visit(const ExternalAccountDisconnectedAction& action)
{
    Logger::Info("Attempting to wipe GameTimes from external platform {} because of Global disconnect.",
                 action.platform());
    // Taken before the database is opened, so the recorded duration covers opening it and taking
    // the session lock as well as the wipe.
    const auto started = std::chrono::system_clock::now();
    // The database and the lock are set up outside the try, so a failure in either reaches the
    // caller and is not logged here. The guard works on the database's session and is declared
    // after it, so it is destroyed first.
    product_storage::tolvan_db::TolvanDb database("GameTimeController::ExternalAccountDisconnectedAction");
    sql_fundamentals::DatabaseSessionLockGuard guard("Unlock DB session ExternalAccountDisconnectedAction",
                                                     database.session());
    try {
        // The user id is fetched inside the try, so a standard exception from that function is
        // logged like one from the wipe. Either of them skips the sample below, so only completed
        // wipes are measured.
        game_tracking::wipeGameTimes(database.session(), m_userId(), action.platform());
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - started);
        // Integer division turns microseconds into whole milliseconds and drops the rest: 2750
        // becomes 2, and 999 becomes 0.
        analytics::registerSample<long long>("gameTimeControllerWipeGameTime",
                                             static_cast<long long>(elapsed.count() / 1000), {});
    } catch (const std::exception& error) {
        Logger::Error("Failure while handling ExternalAccountDisconnectedAction within GameTimeController. Error {}.",
                      error.what());
    }
    // Releasing the lock commits; a commit that fails is no wipe and goes on to the caller.
    guard.release();
    // Follows the guard's release, so the session's lock is given up before the database itself.
    // If the commit throws, this line is skipped.
    database.release();
}

void GameTimeController::connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform)
{
    if (!doesPlatformSupportFeature(platform, Feature::ImportGameTime)) {
        return;
    }
    GameTimeImporter& importer = platform.gameTimeImporter();
    // A copy for the two start handlers, whose signals don't say which platform they come from.
    // They run after this method has returned, so they must not hold a reference to a local
    // variable.
    const fundamentals::SupportedPlatform from = platform.platform();
    connect(
        &importer, &GameTimeImporter::startImportSuccess, this,
        [from] { Logger::Info("Importing GameTime for platform '{}' started.", from); }, Qt::DirectConnection);
    connect(
        &importer, &GameTimeImporter::startImportFailure, this,
        [this, from](const PlatformStartGameTimeImportErrorReason& reason, const PluginErrorText& internalType,
                     const PluginErrorText& message) { onStartImportFailure(from, reason, internalType, message); },
        Qt::DirectConnection);
    // The remaining signals carry the game's key, so they connect straight to methods. Being
    // direct, these run on the thread that emits, before the emit returns.
    connect(&importer, &GameTimeImporter::gameTimeImportSuccess, this, &GameTimeController::onGameTimeImportSuccess,
            Qt::DirectConnection);
    connect(&importer, &GameTimeImporter::gameTimeImportFailure, this, &GameTimeController::onGameTimeImportFailure,
            Qt::DirectConnection);
    // Times the plug-in sends outside an import skip the import's log line and go directly to
    // publishTime, so both ways end in the same kind of action.
    connect(&importer, &GameTimeImporter::gameTimeUpdated, this, &GameTimeController::publishTime,
            Qt::DirectConnection);
}

void GameTimeController::onGameTimeImportSuccess(const fundamentals::GameReleaseKey& key, const ImportedGameTime& time)
{
    Logger::Info("Importing GameTime for grk '{}' (time: '{}') is successful.", key, time.timePlayed);
    publishTime(key, time);
}

void GameTimeController::onGameTimeImportFailure(const fundamentals::GameReleaseKey& key,
                                                 PlatformGameTimeImportErrorReason reason,
                                                 const PluginErrorText& pluginErrorInternalType,
                                                 const PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Error("There was a problem while getting play time from external grk '{}': {}.", key, reasonName);
    // A network error gets no failure report, but the log line above and the signal below cover
    // every reason.
    if (reason != PlatformGameTimeImportErrorReason::NetworkError) {
        reportPlatformOperationFailure(m_provider, key.platform(), "Game time import - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
    emit gameTimeImportError(key, reason);
}

// The import didn't begin, so there is no game key to name; the platform comes from the copy
// captured at connection time. Reporting follows the same rule as for a single game.
void GameTimeController::onStartImportFailure(const fundamentals::SupportedPlatform& platform,
                                              PlatformStartGameTimeImportErrorReason reason,
                                              const PluginErrorText& pluginErrorInternalType,
                                              const PluginErrorText& pluginErrorMessage)
{
    const std::string reasonName = fundamentals::string_algorithms::toString(reason);
    Logger::Error("Importing GameTime for platform '{}' failed with error '{}'.", platform, reasonName);
    if (reason != PlatformStartGameTimeImportErrorReason::NetworkError) {
        reportPlatformOperationFailure(m_provider, platform, "Game time import start - {}", reasonName,
                                       pluginErrorInternalType, pluginErrorMessage);
    }
    emit gameTimeStartImportError(platform, reason);
}

void GameTimeController::publishTime(const fundamentals::GameReleaseKey& key, const ImportedGameTime& time)
{
    // The action takes a collection of times, and here it holds exactly one entry. An import that
    // yields times for three games therefore publishes three actions, each as its result arrives.
    publishAction(std::make_unique<game_tracking::GameTimesUpdatedAction>(
        external_platforms_fundamentals::ImportedGameTimes{{key, time}}));
}

}  // namespace tolvan::external_platforms::internals
