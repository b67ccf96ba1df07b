#include "external_platforms/internals/ImportationController.h"

#include "client_base/GameDataChangedReason.h"
#include "communication/Actions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platform_actions/LibraryDataActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/internals/PlatformOperationFailureReport.h"
#include "external_platforms/internals/PlatformsSyncScheduler.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::ImportedGame;
using external_platforms_fundamentals::LocalGameState;
using external_platforms_fundamentals::PlatformInterface;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using service_library::Logger;

namespace {

using ImportationActions = std::vector<std::unique_ptr<communication::Action>>;

constexpr auto importationGameDataReason = client_base::GameDataChangedReason::ExternalPlatform;

std::string importationStateText(LocalGameState state)
{
    return fundamentals::enum_traits::EnumTraits<LocalGameState>::toValueName(state);
}

bool importationIsInstalled(LocalGameState state)
{
    return external_platforms_fundamentals::hasLocalGameStateFlag(state, LocalGameState::Installed);
}

bool importationIsRunning(LocalGameState state)
{
    return external_platforms_fundamentals::hasLocalGameStateFlag(state, LocalGameState::Running);
}

std::string importationJoinedKeys(const std::vector<GameReleaseKey>& keys)
{
    std::string text;
    for (const auto& key : keys) {
        text += (text.empty() ? "" : ", ") + key.str();
    }
    return text;
}

std::unique_ptr<communication::Action> importationInstalledAction(const GameReleaseKey& key)
{
    return std::make_unique<communication::NotifyGameInstalledAction>(key, communication::GameReleaseKeys{key});
}

std::unique_ptr<communication::Action> importationUninstalledAction(const GameReleaseKey& key)
{
    return std::make_unique<communication::NotifyGameUninstalledAction>(key, communication::GameReleaseKeys{key});
}

// Runs the writes of one handler as one group under the session's write lock: a savepoint undoes
// them all when one fails, and the commit at the end throws when it does not reach the file. The
// lock begins a transaction of its own, which the group then is: an import of thousands of games
// would otherwise keep a copy of every page its rows change.
template <typename Writes>
void importationWriteTogether(sql_fundamentals::DatabaseSession& session, const std::string& name, Writes&& writes)
{
    sql_fundamentals::DatabaseSessionLockGuard lock(name, session);
    {
        sql_fundamentals::internals::Savepoint savepoint(
            session, "importation_controller", sql_fundamentals::internals::Savepoint::Scope::TransactionWhenUnwritten);
        writes();
        savepoint.release();
    }
    lock.release();
}

// The game's own play task and its installed row go together: a game left without its row keeps
// no launcher the library would still offer.
void importationForgetInstalledGame(sql_fundamentals::DatabaseSession& session, const GameReleaseKey& key,
                                    unsigned long long userId)
{
    sql_fundamentals::deleteEntry(session, sql_fundamentals::UserPlayTasks(key, userId));
    sql_fundamentals::deleteEntry(session, external_platforms_fundamentals::InstalledExternalProduct(key));
}

// The launcher of a game installed through its own platform: the platform starts it, so the task
// names no executable. A shared task of the first slot, from an earlier import or a migration,
// stays as it is; a user's own task of that slot does not count, as it is not the game's.
void storeDefaultPlayTask(sql_fundamentals::DatabaseSession& session, const GameReleaseKey& key)
{
    // Who holds the first slot, if anyone: a shared task there is kept as it is. The database holds
    // one task per slot of a game, shared or a user's, so a user's own task there refuses the
    // shared one too, and with it every other game of the import: it is kept as well.
    // Asked for every game an import adds: a query compiled once per session.
    bool isHeld = false;
    bool isShared = false;
    {
        static const std::string sql =
            "SELECT userId IS NULL AS shared FROM PlayTasks WHERE gameReleaseKey = ? AND \"order\" = 1;";
        auto& query = session.preparedQuery(sql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, key.str());
        const auto shared = query.column("shared");
        while (query.step()) {
            isHeld = true;
            isShared = isShared || query.readBool(shared);
        }
    }
    if (isHeld) {
        if (!isShared) {
            Logger::Info("The first play task of {} is a user's own; no default play task is stored for it.", key);
        }
        return;
    }
    session << sql_fundamentals::PlayTask(key, fundamentals::nullOpt, 1, fundamentals::nullOpt, fundamentals::nullOpt,
                                          fundamentals::nullOpt, sql_fundamentals::PlayTaskType::BuiltInPrimary, true);
}

void importationStoreInstalledGame(sql_fundamentals::DatabaseSession& session, const GameReleaseKey& key)
{
    session << external_platforms_fundamentals::InstalledExternalProduct(key);
    storeDefaultPlayTask(session, key);
}

}  // namespace

ImportationController::ImportationController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                             http::RequestSender& requestSender, const fundamentals::AbortSignal& abort,
                                             unsigned long long userId,
                                             const PluginInformationProvider& pluginInformation)
    : FeatureController("Import", publisher, platforms),
      m_syncScheduler(std::make_unique<PlatformsSyncScheduler>(platforms, static_cast<FeatureController&>(*this),
                                                               requestSender, abort)),
      m_userId(userId), m_pluginInformation(pluginInformation)
{
}

ImportationController::~ImportationController() = default;

void ImportationController::publishAll(ImportationActions actions)
{
    for (auto& action : actions) {
        publishAction(std::move(action));
    }
}

template <typename A>
void ImportationController::tryToImportGames(const SupportedPlatform& platform, const A& action,
                                             const std::string& checkText, bool isSilent)
{
    const auto running = platformCheck(platform, checkText);
    if (!running) {
        return;
    }
    if (doesPlatformSupportFeature(*running, Feature::ImportOwnedGames) &&
        postponeIfNotAuthenticated(*running, action, checkText, isSilent)) {
        importOwnedGames(*running);
    }
    if (doesPlatformSupportFeature(*running, Feature::ImportInstalledGames)) {
        importInstalledGames(*running);
    }
}

void ImportationController::visit(const StartPlatformImportAction& action)
{
    tryToImportGames(action.platform(), action, "start platform import", action.silent());
}

void ImportationController::visit(const StartPlatformSyncAction& action)
{
    tryToImportGames(action.platform(), action, "sync platform data", true);
}

void ImportationController::visit(const LinkAccountSuccessAction& action)
{
    m_linkedPlatforms.insert(action.platform());
    tryToImportGames(action.platform(), action, "start platform import", false);
}

void ImportationController::visit(const ShowLoginSuccessAction& action)
{
    m_linkedPlatforms.insert(action.platform());
}

void ImportationController::visit(const DisconnectPlatformRequestFailedAction& action)
{
    m_linkedPlatforms.insert(action.platform());
}

void ImportationController::visit(const DisconnectPlatformAction& action)
{
    m_linkedPlatforms.erase(action.platform());
}

void ImportationController::visit(const ExternalAccountDisconnectedAction& action)
{
    m_linkedPlatforms.erase(action.platform());
    Logger::Info("Attempting to wipe library releases for external platform {} because of a global disconnect.",
                 action.platform());
    publishAction(std::make_unique<PruneLibraryReleasesAction>(action.platform(), m_userId));
}

void ImportationController::visit(const communication::RemoteConfigRetrievedAction& action)
{
    m_syncScheduler->applyConfiguration(action.configuration());
}

void ImportationController::visit(const RemoveLocallyImportedAction& action)
{
    std::vector<GameReleaseKey> removed;
    try {
        product_storage::tolvan_db::TolvanDb database("ImportationController::RemoveLocallyImportedAction");
        importationWriteTogether(database.session(), "RemoveLocallyImportedAction", [&] {
            removed = external_platforms_fundamentals::removeInstalledExternalProductsFor(database.session(),
                                                                                          action.platform());
        });
        database.release();
    } catch (const std::exception& error) {
        Logger::Error("Failed to remove the locally imported games of platform '{}'. Error: {}", action.platform(),
                      error.what());
        return;
    }
    for (const auto& key : removed) {
        publishAction(importationUninstalledAction(key));
    }
}

void ImportationController::onGameInstallationStarted(const GameReleaseKey& key)
{
    m_installationStartedGames.insert(key);
}

void ImportationController::onGameLaunchStarted(const GameReleaseKey& key)
{
    m_launchStartedGames.insert(key);
}

void ImportationController::connectPlatformToSignals(PlatformInterface& platform)
{
    if (platform.hasFeature(Feature::ImportOwnedGames)) {
        connectImportOwnedGamesSignals(platform);
    }
    if (platform.hasFeature(Feature::ImportInstalledGames)) {
        connectImportInstalledGamesSignals(platform);
    }
}

void ImportationController::connectImportOwnedGamesSignals(PlatformInterface& platform)
{
    using external_platforms_fundamentals::OwnedGamesImporter;
    auto& importer = platform.ownedGamesImporter();
    const SupportedPlatform name = platform.platform();
    connect(
        &importer, &OwnedGamesImporter::importSuccess, this,
        [this, name](const std::vector<ImportedGame>& games) { ownedGamesImported(name, games); },
        Qt::DirectConnection);
    connect(
        &importer, &OwnedGamesImporter::importError, this,
        [this, name](const external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason& reason,
                     const PluginErrorText& internalType,
                     const PluginErrorText& message) { ownedGamesImportFailed(name, reason, internalType, message); },
        Qt::DirectConnection);
    connect(
        &importer, &OwnedGamesImporter::gameAdded, this,
        [this, name](const ImportedGame& game) { gameAdded(name, game); }, Qt::DirectConnection);
    connect(
        &importer, &OwnedGamesImporter::gameRemoved, this,
        [this, name](const GameReleaseKey& key) { gameRemoved(name, key); }, Qt::DirectConnection);
    connect(
        &importer, &OwnedGamesImporter::gameUpdated, this,
        [this, name](const ImportedGame& game) { gameUpdated(name, game); }, Qt::DirectConnection);
}

void ImportationController::connectImportInstalledGamesSignals(PlatformInterface& platform)
{
    using external_platforms_fundamentals::LocalGamesImporter;
    auto& importer = platform.localGamesImporter();
    const SupportedPlatform name = platform.platform();
    connect(
        &importer, &LocalGamesImporter::gameStatusChanged, this,
        [this, name](const GameReleaseKey& key, LocalGameState state) { gameStatusChanged(name, key, state); },
        Qt::DirectConnection);
    connect(
        &importer, &LocalGamesImporter::importSuccess, this,
        [this, name](const external_platforms_fundamentals::LocalGameStateMap& games) {
            installedGamesImported(name, games);
        },
        Qt::DirectConnection);
    connect(
        &importer, &LocalGamesImporter::importError, this,
        [this, name](const external_platforms_fundamentals::PlatformLocalGamesImportErrorReason& reason,
                     const PluginErrorText& internalType, const PluginErrorText& message) {
            installedGamesImportFailed(name, reason, internalType, message);
        },
        Qt::DirectConnection);
}

void ImportationController::importOwnedGames(PlatformInterface& platform)
{
    if (!m_linkedPlatforms.contains(platform.platform())) {
        Logger::Info("Importation cannot start, as Platform '{}' was not linked.", platform.name());
        publishAction(std::make_unique<InitAuthenticationAction>(platform.platform(), true));
        return;
    }
    Logger::Info("Starting to import owned games for platform '{}'.", platform.name());
    try {
        platform.ownedGamesImporter().importOwnedGames();
    } catch (const std::exception& error) {
        Logger::Error("Error while importing owned games for platform '{}'. Error: {}.", platform.name(), error.what());
    }
}

void ImportationController::importInstalledGames(PlatformInterface& platform)
{
    Logger::Info("Starting to import installed games for platform {}.", platform.name());
    try {
        platform.localGamesImporter().importLocalGames();
    } catch (const external_platforms_fundamentals::LocalGamesImporterError& error) {
        Logger::Error("Error while importing installed games for platform '{}'. Error: {}.", platform.name(),
                      error.what());
    }
}

void ImportationController::ownedGamesImported(const SupportedPlatform& platform,
                                               const std::vector<ImportedGame>& games)
{
    const auto keys = external_platforms_fundamentals::toGameReleaseKeys(games);
    Logger::Info("Successfully imported {} games for platform {} with GRKs: {}.", games.size(), platform,
                 importationJoinedKeys(keys));
    publishAction(std::make_unique<OwnedGamesImportedAction>(platform, games));
    publishAction(std::make_unique<ImportAchievementsAction>(platform, keys));
    publishAction(std::make_unique<UpdateExternalPlatformGameTimeAction>(platform, keys));
    publishAction(std::make_unique<ImportExternalGameCompatibilitiesAction>(platform, keys));
    publishAction(std::make_unique<ImportSubscriptionsAction>(platform));
    communication::message_queues::pushAvailableOperationsGameDataChangedForGrk(
        communication::message_queues::GameReleaseKeys(keys.begin(), keys.end()));
}

void ImportationController::ownedGamesImportFailed(
    const SupportedPlatform& platform, external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason reason,
    const PluginErrorText& pluginErrorInternalType, const PluginErrorText& pluginErrorMessage)
{
    using Reason = external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason;
    Logger::Warning("Failed to import owned games from platform '{}', reason '{}'.", platform,
                    fundamentals::string_algorithms::toString(reason));
    reportPlatformOperationFailure(m_pluginInformation, platform, "Owned games import - {}", reason,
                                   fundamentals::Optional<Reason>(Reason::NetworkError), pluginErrorInternalType,
                                   pluginErrorMessage);
    emit ownedGamesImportError(platform, reason);
}

void ImportationController::gameAdded(const SupportedPlatform& platform, const ImportedGame& game)
{
    Logger::Info("New game added for platform '{}', GRK {}", platform, game.releaseKey);
    publishAction(std::make_unique<ExternalGameAddedAction>(platform, game));
    publishAction(std::make_unique<ImportAchievementsAction>(platform, std::vector<GameReleaseKey>{game.releaseKey}));
    publishAction(
        std::make_unique<UpdateExternalPlatformGameTimeAction>(platform, std::vector<GameReleaseKey>{game.releaseKey}));
}

void ImportationController::gameRemoved(const SupportedPlatform& platform, const GameReleaseKey& key)
{
    Logger::Info("Remove game from platform {} with GRK: {}.", platform, key);
    publishAction(std::make_unique<GameOwnershipRemovedAction>(key));
}

void ImportationController::gameUpdated(const SupportedPlatform& platform, const ImportedGame& game)
{
    Logger::Info("Updated game for platform {} with GRK: {}.", platform, game.releaseKey);
    publishAction(std::make_unique<GameOwnershipUpdatedAction>(game));
}

void ImportationController::installedGamesImported(const SupportedPlatform& platform,
                                                   const external_platforms_fundamentals::LocalGameStateMap& games)
{
    std::string identifiers;
    for (const auto& [key, state] : games) {
        identifiers += fmt::format("{}{}({})", identifiers.empty() ? "" : ", ", key.platformProductId(),
                                   importationStateText(state));
    }
    Logger::Info("Successfully imported {} local games for platform '{}' with identifiers: {}", games.size(), platform,
                 identifiers);

    std::set<GameReleaseKey> noLongerInstalled;
    std::set<GameReleaseKey> newlyInstalled;
    std::vector<GameReleaseKey> installed;
    ImportationActions uninstalledActions;
    try {
        product_storage::tolvan_db::TolvanDb database("ImportationController::installedGamesImported");
        auto& session = database.session();
        importationWriteTogether(session, "installedGamesImported", [&] {
            const auto stored = external_platforms_fundamentals::allInstalledExternalProductsFor(session, platform);
            for (const auto& row : stored) {
                const auto entry = games.find(row.key());
                if (entry == games.end() || !importationIsInstalled(entry->second)) {
                    noLongerInstalled.insert(row.key());
                }
            }
            Logger::Info("'{}' local games no longer installed: {}", platform, noLongerInstalled.size());
            for (const auto& key : noLongerInstalled) {
                importationForgetInstalledGame(session, key, m_userId);
                uninstalledActions.push_back(importationUninstalledAction(key));
            }
            std::set<GameReleaseKey> storedKeys;
            for (const auto& row : stored) {
                storedKeys.insert(row.key());
            }
            for (const auto& [gameKey, state] : games) {
                if (!importationIsInstalled(state)) {
                    continue;
                }
                const GameReleaseKey& key = gameKey;
                installed.push_back(key);
                if (!storedKeys.contains(key)) {
                    newlyInstalled.insert(key);
                }
            }
            Logger::Info("'{}' new installed local games: {}", platform, newlyInstalled.size());
            for (const auto& key : newlyInstalled) {
                importationStoreInstalledGame(session, key);
            }
        });
        database.release();
    } catch (const std::exception& error) {
        Logger::Error("Failed to store the installed games of platform '{}'; nothing of this import was kept. "
                      "Error: {}",
                      platform, error.what());
        return;
    }
    publishAll(std::move(uninstalledActions));
    communication::message_queues::pushGameDataChangedForGrks(importationGameDataReason, noLongerInstalled);
    communication::message_queues::pushGameDataChangedForGrks(importationGameDataReason, newlyInstalled);
    Logger::Info("'{}' total installed local games: {}", platform, installed.size());
    if (installed.empty()) {
        return;
    }
    for (const auto& key : installed) {
        publishAction(importationInstalledAction(key));
    }
    publishAction(std::make_unique<ImportExternalGameLocalSizesAction>(platform, installed));
}

void ImportationController::installedGamesImportFailed(
    const SupportedPlatform& platform, external_platforms_fundamentals::PlatformLocalGamesImportErrorReason reason,
    const PluginErrorText& pluginErrorInternalType, const PluginErrorText& pluginErrorMessage)
{
    using Reason = external_platforms_fundamentals::PlatformLocalGamesImportErrorReason;
    Logger::Warning("Failed to import local games from platform '{}', reason '{}'.", platform,
                    fundamentals::string_algorithms::toString(reason));
    reportPlatformOperationFailure(m_pluginInformation, platform, "Local games import - {}", reason,
                                   fundamentals::Optional<Reason>(), pluginErrorInternalType, pluginErrorMessage);
    emit installedGamesImportError(platform, reason);
}

void ImportationController::gameStatusChanged(const SupportedPlatform& platform, const GameReleaseKey& key,
                                              LocalGameState state)
{
    Logger::Info("Game {} on platform {} changed the status to {}.", key, platform, importationStateText(state));
    const bool isInstalled = importationIsInstalled(state);
    const bool isRunning = importationIsRunning(state);

    ImportationActions stored;
    bool becameInstalled = false;
    try {
        product_storage::tolvan_db::TolvanDb database("ImportationController::gameStatusChanged");
        auto& session = database.session();
        importationWriteTogether(session, "gameStatusChanged", [&] {
            const bool isRecorded =
                sql_fundamentals::hasEntry(session, external_platforms_fundamentals::InstalledExternalProduct(key));
            if (!isInstalled && isRecorded) {
                importationForgetInstalledGame(session, key, m_userId);
                stored.push_back(importationUninstalledAction(key));
            } else if (isInstalled && !isRecorded) {
                importationStoreInstalledGame(session, key);
                stored.push_back(importationInstalledAction(key));
                stored.push_back(
                    std::make_unique<ImportExternalGameLocalSizesAction>(platform, std::vector<GameReleaseKey>{key}));
                becameInstalled = true;
            }
        });
        database.release();
    } catch (const std::exception& error) {
        // The session and launch tracking below does not depend on the stored rows; the next status
        // or import of the game stores them again.
        Logger::Error("Failed to store the status of game {} of platform '{}'; nothing of it was kept. Error: {}", key,
                      platform, error.what());
        stored.clear();
        becameInstalled = false;
    }
    publishAll(std::move(stored));
    if (becameInstalled && m_installationStartedGames.erase(key) != 0) {
        publishAction(std::make_unique<communication::GameInstalledMetricsAction>(key, true, fundamentals::nullOpt));
    }

    publishAction(std::make_unique<communication::SendGameSessionAction>(key, isRunning));
    if (isRunning && m_launchStartedGames.erase(key) != 0) {
        m_runningGames.insert(key);
        publishAction(std::make_unique<communication::GameLaunchedAction>(key));
    }
    if (isInstalled && !isRunning && m_runningGames.erase(key) != 0) {
        emit gameClosed(key, m_runningGames);
    }
    if (const auto running = platformCheck(platform, "local game state change game time update");
        running && running->authentication().isAuthenticated()) {
        publishAction(
            std::make_unique<UpdateExternalPlatformGameTimeAction>(platform, std::vector<GameReleaseKey>{key}));
    }
    communication::message_queues::pushGameDataChangedForGrk(importationGameDataReason, key);
}

}  // namespace tolvan::external_platforms::internals
