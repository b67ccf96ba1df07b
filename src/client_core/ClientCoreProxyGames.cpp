#include "client_core/ClientCoreProxy.h"

#include "authentication/OnlineStateMonitor.h"
#include "client/app/QovActionReceiver.h"
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreGames.h"
#include "client_core/SettingsChangedReceiver.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/GameViewTabId.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/Utilities.h"
#include "game_tracking/GamePlay.h"
#include "game_tracking/GameTrackingReports.h"
#include "game_tracking/LaunchRequest.h"
#include "http/RequestSender.h"
#include "offline_products/MiniManifestContents.h"
#include "operating_system/ProcessListings.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "preferences/ProductConfigurationOverride.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/GameIssue.h"
#include "problem_reports/ProblemReportSender.h"
#include "process_launching/DocumentLauncher.h"
#include "process_launching/ProcessInformation.h"
#include "process_launching/StartInfo.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstallationConfiguration.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/PlayTask.h"
#include "ui/MultiplayerSessionInfo.h"
#include "user_library/PlayTaskManager.h"
#include "user_library/ScreenshotLocation.h"
#include "website_data/ProductAuthorization.h"
#include "website_data/UserDataMonitor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace TolvanClient {

namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::offline_products::LaunchType;
using tolvan::process_launching::ProcessType;
using tolvan::service_library::Logger;

bool isStoreGameKey(const GameReleaseKey& key)
{
    return key.platform() == tolvan::fundamentals::known_platform::Qov;
}

std::string launchLowerCased(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return lowered;
}

// Capture and streaming programs that hook the same graphics calls as the overlay; with one of
// them running the overlay would crash the game.
const std::array<std::string_view, 13>& overlayConflictingExecutables()
{
    static const std::array<std::string_view, 13> names{"obs32.exe",
                                                        "obs64.exe",
                                                        "oCam.exe",
                                                        "oCamTask.exe",
                                                        "XSplit.Core.exe",
                                                        "XSplit.xbcbp.exe",
                                                        "XSplit.xgcbp.exe",
                                                        "XSplit.Gamecaster.exe",
                                                        "XSplit.Gamecaster.GS32.exe",
                                                        "XSplit.Gamecaster.GS64.exe",
                                                        "RTSS.exe",
                                                        "RTSSHooksLoader64.exe",
                                                        "RTSSHooksLoader.exe"};
    return names;
}

bool isOverlayConflictingSoftwareRunning(tolvan::operating_system::ProcessElevator& elevator)
{
    try {
        for (const auto& process : tolvan::operating_system::processListings(elevator)) {
            const auto command = launchLowerCased(process.command());
            for (const auto name : overlayConflictingExecutables()) {
                if (command.ends_with(launchLowerCased(name))) {
                    Logger::Warning("Found process matching Overlay-conflicting software: {}. Overlay will be "
                                    "disabled (unless force-enabled).",
                                    process.toString());
                    return true;
                }
            }
        }
    } catch (const std::exception& error) {
        Logger::Error("Conflicting software detection failed. {}", tolvan::error_handling::shortErrorMessage(error));
    }
    return false;
}

tolvan::problem_reports::GameIssue launchIssue(const tolvan::game_tracking::LaunchRequest& request)
{
    return tolvan::problem_reports::GameIssue(request.releaseKey, tolvan::fundamentals::nullOpt, request.buildId,
                                              tolvan::fundamentals::nullOpt, request.language.code());
}

bool launchPathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

void ClientCoreProxy::connectGamePlay()
{
    connect(m_gamePlay.get(), &tolvan::game_tracking::GamePlay::gameStarted, this,
            &ClientCoreProxy::onGameSessionStarted, Qt::DirectConnection);
    connect(m_gamePlay.get(), &tolvan::game_tracking::GamePlay::gameClosed, this,
            &ClientCoreProxy::onPlayTaskLauncherGameClosed, Qt::DirectConnection);
    connect(m_gamePlay.get(), &tolvan::game_tracking::GamePlay::gameSessionFinished, this,
            &ClientCoreProxy::onFinishedGameSession, Qt::DirectConnection);
    connect(
        m_gamePlay.get(), &tolvan::game_tracking::GamePlay::cloudSyncProgressUpdate, this,
        [this](const tolvan::fundamentals::ProductId& productId, unsigned int progress) {
            if (m_core) {
                m_core->games().notifyGameViewCloudSyncProgressUpdate(productId, progress);
            }
        },
        Qt::DirectConnection);
    connect(
        m_gamePlay.get(), &tolvan::game_tracking::GamePlay::cloudSyncFinished, this,
        [this](const tolvan::fundamentals::ProductId& productId) {
            if (m_core) {
                m_core->games().notifyGameViewCloudSyncFinished(productId);
            }
        },
        Qt::DirectConnection);
    // The notice names the game from its details, which the core fetches first.
    connect(
        m_gamePlay.get(), &tolvan::game_tracking::GamePlay::sendCloudStorageSyncResultNotification, this,
        [this](const tolvan::fundamentals::ProductId& productId, const std::string& title, bool success) {
            if (m_core) {
                m_core->fetchProductDetailsForCloudStorageSyncFinished(productId, title, success);
            }
        },
        Qt::DirectConnection);
    connect(m_settingsChangedReceiver.get(), &SettingsChangedReceiver::featureCloudSavesChanged, this,
            &ClientCoreProxy::handleFeatureCloudSavesChanged, Qt::DirectConnection);
    // A page's launch request: a play task that cannot be read is the user's to see, not the
    // signal's emitter's.
    connect(
        m_actionReceiver.get(), &tolvan::client::app::QovActionReceiver::launchQovGame, this,
        [this](const tolvan::fundamentals::ProductId& productId,
               tolvan::fundamentals::Optional<tolvan::fundamentals::PlayTaskId> playTaskId, bool openGameView,
               tolvan::fundamentals::Optional<std::string> launchParameters) {
            const GameReleaseKey key(productId);
            tolvan::fundamentals::Optional<std::uint32_t> number;
            if (playTaskId) {
                number = playTaskId->value();
            }
            try {
                scheduleLaunchGameRequest(key, number, openGameView, launchParameters);
            } catch (const std::exception& error) {
                Logger::Error("The launch of '{}' was not requested: {}", key.str(),
                              tolvan::error_handling::shortErrorMessage(error));
                showGameView(key);
            }
        },
        Qt::DirectConnection);
}

void ClientCoreProxy::showGameView(const GameReleaseKey& releaseKey)
{
    handleShowGameViewRequest(releaseKey, tolvan::frontend_communication::GameViewTabId::Activity);
}

void ClientCoreProxy::scheduleLaunchGameRequest(const GameReleaseKey& releaseKey,
                                                const tolvan::fundamentals::Optional<std::uint32_t>& playTaskNumber,
                                                bool showGameView,
                                                const tolvan::fundamentals::Optional<std::string>& extraArguments)
{
    if (showGameView) {
        publishAction<tolvan::frontend_communication::ShowGameViewAction>(
            releaseKey, tolvan::frontend_communication::GameViewTabId::Activity);
    }
    if (m_gamePlay->isTrackingGame(releaseKey)) {
        Logger::Warning("Won't request launch of '{}' because it is already running.", releaseKey.str());
        return;
    }
    const auto userId = tolvan::website_data::UserDataMonitor::Instance().userId();
    auto playTask = [&] {
        tolvan::product_storage::tolvan_db::TolvanDb database(
            "ClientCore::scheduleLaunchGameRequest -- read play task");
        if (playTaskNumber) {
            tolvan::sql_fundamentals::PlayTask task(releaseKey, userId, *playTaskNumber);
            database.session() >> task;
            return task;
        }
        return tolvan::sql_fundamentals::primaryPlayTask(database.session(), releaseKey, userId);
    }();
    if (!isStoreGameKey(releaseKey) || playTask.type() == tolvan::sql_fundamentals::PlayTaskType::Custom) {
        publishAction<tolvan::communication::LaunchPlayTaskAction>(
            releaseKey, tolvan::fundamentals::PlayTaskId(playTask.order()), extraArguments);
        return;
    }
    if (m_requestedGameLaunches.contains(releaseKey)) {
        Logger::Warning("Won't request launch of '{}' because it has already been requested.", releaseKey.str());
        return;
    }
    if (m_singleGameMode.enabled) {
        emit singleGameModePlayTaskNeedsHandling(playTask);
        return;
    }
    m_requestedGameLaunches.insert(releaseKey);
    if (m_core) {
        m_core->scheduleLaunchGame(tolvan::fundamentals::ProductId(releaseKey), playTask, extraArguments);
    }
}

void ClientCoreProxy::scheduleSingleGameModeLaunch(const GameReleaseKey& releaseKey,
                                                   const tolvan::sql_fundamentals::PlayTask& playTask,
                                                   const tolvan::fundamentals::Optional<std::string>& launchArguments)
{
    Logger::Info("Scheduling game launch for GameReleaseKey '{}'.", releaseKey.str());
    m_requestedGameLaunches.insert(releaseKey);
    if (m_core) {
        m_core->scheduleLaunchGame(tolvan::fundamentals::ProductId(releaseKey), playTask, launchArguments);
    }
}

bool ClientCoreProxy::isTrackingGame() const
{
    return m_gamePlay->isTrackingGame();
}

bool ClientCoreProxy::isTrackingGame(const GameReleaseKey& releaseKey) const
{
    return m_gamePlay->isTrackingGame(releaseKey);
}

std::vector<tolvan::process_launching::ProcessInfo>
ClientCoreProxy::processesForGame(const GameReleaseKey& releaseKey) const
{
    auto processes = m_gamePlay->processesForGame(releaseKey);
    return processes ? std::move(*processes) : std::vector<tolvan::process_launching::ProcessInfo>{};
}

void ClientCoreProxy::startSession(const tolvan::game_tracking::LaunchRequest& request,
                                   const tolvan::offline_products::MiniManifestContents& miniManifest, bool flag)
{
    m_requestedGameLaunches.erase(request.releaseKey);
    handlePlayTaskLaunchRequest(request, miniManifest, flag);
}

void ClientCoreProxy::startSessionFailed(const tolvan::fundamentals::ProductId& productId)
{
    tolvan::product_management::GameFileWriters::Instance().launchEnded(productId);
    const GameReleaseKey key(productId);
    m_requestedGameLaunches.erase(key);
    showGameView(key);
}

void ClientCoreProxy::handlePlayTaskLaunchRequest(const tolvan::game_tracking::LaunchRequest& request,
                                                  const tolvan::offline_products::MiniManifestContents& contents,
                                                  bool cloudSavesEnabled)
{
    const auto& action = request.launchAction;
    // A link or a document starts no process of the game that its writers would wait for.
    if (action.type != LaunchType::File) {
        if (const auto productId = tolvan::fundamentals::tryToProductId(request.releaseKey)) {
            tolvan::product_management::GameFileWriters::Instance().launchEnded(*productId);
        }
    }
    if (action.type == LaunchType::URL) {
        Logger::Info("Launching URL task for game {} ({}) to URL {}", request.releaseKey.str(), action.name,
                     action.link);
        tolvan::fundamentals::utilities::LoadExternalUrl(action.link);
        return;
    }
    if (action.type != LaunchType::File) {
        Logger::Error("Invalid task to launch!");
        return;
    }
    const auto path = tolvan::fundamentals::path_algorithms::appendPath(request.installFolder, action.path);
    const auto buildId = request.buildId ? *request.buildId : 0ULL;
    if (!launchPathExists(path)) {
        Logger::Error("Game executable doesn't exist: {}", path);
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().playtaskFileDirNotFound(
            request.releaseKey.str(), path, buildId, request.language.englishName());
        static_cast<void>(tolvan::problem_reports::ProblemReportSender::instance()
                              .send<tolvan::game_tracking::PlaytaskFileDirNotFoundReport>(launchIssue(request), path));
    }
    tolvan::process_launching::StartInfo startInfo;
    startInfo.command = path;
    const auto type = tolvan::process_launching::resolveProcessType(startInfo);
    if (type == ProcessType::Normal || type == ProcessType::Shell) {
        const auto key = request.releaseKey;
        m_genericExecutor.runProducer<bool>(
            "Run Play-task launch request for " + key.str(),
            [](const tolvan::fundamentals::AbortSignal&) { return true; },
            [this, request, contents, cloudSavesEnabled](bool&&) {
                continuePlayTaskLaunch(request, contents, cloudSavesEnabled);
            },
            [path = action.path, key](const std::exception& error) {
                if (const auto productId = tolvan::fundamentals::tryToProductId(key)) {
                    tolvan::product_management::GameFileWriters::Instance().launchEnded(*productId);
                }
                Logger::Error("Error during launching process {} for {}. {}", path, key.str(),
                              tolvan::error_handling::shortErrorMessage(error));
            });
        return;
    }
    if (type == ProcessType::Document) {
        const auto directory = request.absoluteWorkingDirectory();
        if (!launchPathExists(directory)) {
            Logger::Error("Game working directory doesn't exist: {}", directory);
            tolvan::problem_reporter::legacy::ProblemReporter::Instance().workingDirNotFound(
                request.releaseKey.str(), directory, buildId, request.language.englishName());
            static_cast<void>(
                tolvan::problem_reports::ProblemReportSender::instance()
                    .send<tolvan::game_tracking::WorkingDirNotFoundReport>(launchIssue(request), directory));
        }
        tolvan::process_launching::DocumentLauncher().open(path, action.arguments, directory);
        return;
    }
    Logger::Error("Not a supported process type, '{}'.", type);
}

void ClientCoreProxy::continuePlayTaskLaunch(const tolvan::game_tracking::LaunchRequest& request,
                                             const tolvan::offline_products::MiniManifestContents& contents,
                                             bool cloudSavesEnabled)
{
    if (!m_core) {
        throw tolvan::error_handling::TracedError("There is no client core to launch the game with.");
    }
    const auto userId = m_core->httpRequestSender().userId();
    const auto& key = request.releaseKey;
    const tolvan::fundamentals::ProductId productId(key);
    tolvan::website_data::ProductAuthorization authorization(productId);
    tolvan::product_management::ProductConfiguration configuration(productId);
    const auto readStored = [&](bool withAuthorization) {
        tolvan::product_storage::tolvan_db::TolvanDb database("ClientCoreProxy::handlePlayTaskLaunchRequest");
        if (withAuthorization && tolvan::sql_fundamentals::hasEntry(database.session(), authorization)) {
            database.session() >> authorization;
        }
        if (tolvan::sql_fundamentals::hasEntry(database.session(), configuration)) {
            database.session() >> configuration;
        }
    };
    const auto override = tolvan::preferences::config_preferences::overrideProductConfiguration(productId);
    if (!override.configuration.isNull()) {
        Logger::Info("Using local override of product configuration for '{}'.", key.str());
        try {
            tolvan::fundamentals::Optional<tolvan::product_management::InstallationConfiguration> installation;
            if (override.installation.hasValue()) {
                installation =
                    tolvan::product_management::InstallationConfiguration::fromJson(productId, *override.installation);
            }
            configuration = tolvan::product_management::ProductConfiguration(
                productId, override.configuration, installation,
                std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
        } catch (const std::exception& error) {
            Logger::Warning("Invalid local override of product configuration for '{}': {}. Retrieving from database.",
                            key.str(), tolvan::error_handling::shortErrorMessage(error));
            readStored(false);
        }
    } else {
        Logger::Debug("Retrieving product configuration for '{}' from database.", key.str());
        readStored(true);
    }
    const auto product = tolvan::product_management::InstalledProducts::Instance().product(productId);

    const bool emptyPlayTasks = contents.gamePlayTasks().empty();
    const bool loggedOut = !tolvan::authentication::OnlineStateMonitor::Instance().isUserLoggedIn();
    const bool blocked = emptyPlayTasks || loggedOut;
    const bool forced = tolvan::preferences::config_preferences::forceEnableOverlay();
    const bool conflicting = isOverlayConflictingSoftwareRunning(*m_webCacheClientService);
    const auto& preferences = tolvan::preferences::Preferences::Instance();
    const bool remote = configuration.isOverlaySupported();
    const bool global = preferences.featureOverlay();
    const bool own = product.settings.overlayEnabled;
    const bool supported = remote && global && own && !conflicting;
    using tolvan::fundamentals::OverlaySupport;
    const auto overlay = blocked ? OverlaySupport::NotAvailable
                                 : (forced || supported ? OverlaySupport::Enabled : OverlaySupport::Disabled);
    Logger::Debug("Overlay status while launching '{}': {}. Details: blocked={} (empty game play tasks={}, logged out "
                  "user={}), forced={}, supported={} (enabled in remote config={}, enabled in global settings={}, "
                  "enabled in product settings={}, conflicting software is not running={})",
                  productId.str(), static_cast<int>(overlay), blocked, emptyPlayTasks, loggedOut, forced, supported,
                  remote, global, own, !conflicting);

    const bool cloudSaves = tolvan::cloud_storage::isCloudStorageEnabled(
        configuration.isCloudSavesSupported(), cloudSavesEnabled, preferences.featureCloudSaves());
    m_gamePlay->launchQovGame(request, product.installationId(), overlay, cloudSaves, contents, authorization,
                              configuration, m_commService, m_core->cloudSavesSynchronizer().synchronizer(), userId,
                              tolvan::preferences::ConfigurationProvider::instance().userActionCloudSynchronisation(),
                              preferences.language());
    publishAction<tolvan::communication::GameLaunchedAction>(key, m_streamingPlatform);
    publishAction<tolvan::communication::SendGameSessionAction>(key, true);
    emit gameStarted(key, m_gamePlay->trackedGames());
}

void ClientCoreProxy::scheduleLaunchCustomPlayTaskExecutable(const tolvan::game_tracking::LaunchRequest& request)
{
    const auto& key = request.releaseKey;
    try {
        unsigned long long installationId = 0;
        tolvan::fundamentals::Optional<tolvan::offline_products::MiniManifestContents> contents;
        tolvan::fundamentals::Optional<tolvan::website_data::ProductAuthorization> authorization;
        tolvan::fundamentals::Optional<tolvan::product_management::CloudSavesConfiguration> cloudSaves;
        if (isStoreGameKey(key)) {
            Logger::Debug("Retrieving product configuration for '{}' from database.", key.str());
            tolvan::product_storage::tolvan_db::TolvanDb database(
                "ClientCoreProxy::scheduleLaunchCustomPlayTaskExecutable");
            const tolvan::fundamentals::ProductId productId(key);
            const auto product = tolvan::product_management::InstalledProducts::Instance().product(productId);
            tolvan::website_data::ProductAuthorization stored(productId);
            contents = tolvan::offline_products::MiniManifestContents(product.installPath(), productId, false);
            installationId = product.installationId();
            if (tolvan::sql_fundamentals::hasEntry(database.session(), stored)) {
                database.session() >> stored;
            }
            authorization = stored;
            tolvan::product_management::ProductConfiguration configuration(productId);
            if (tolvan::sql_fundamentals::hasEntry(database.session(), configuration)) {
                database.session() >> configuration;
            }
            if (configuration.cloudSaves()) {
                cloudSaves = *configuration.cloudSaves();
            }
        }
        if (!m_core) {
            throw tolvan::error_handling::TracedError("There is no client core to launch the executable with.");
        }
        m_gamePlay->launchCustomPlayTaskExecutable(
            request, installationId, m_commService, m_core->cloudSavesSynchronizer().synchronizer(), contents,
            authorization, cloudSaves, m_core->httpRequestSender().userId(),
            tolvan::preferences::ConfigurationProvider::instance().userActionCloudSynchronisation());
        publishAction<tolvan::communication::SendGameSessionAction>(key, true);
    } catch (const std::exception& error) {
        Logger::Error("Error launching custom play task executable {} for {}: {}", request.launchAction.path, key.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    }
}

void ClientCoreProxy::findExecutableForPlayTask(const GameReleaseKey& releaseKey,
                                                const tolvan::fundamentals::Optional<unsigned int>& playTaskId)
{
    const FindExecutableArgs args{releaseKey, playTaskId};
    findExecutableEvent.notify(this, args);
}

void ClientCoreProxy::onPlayTaskExecutableFound(const GameReleaseKey& releaseKey,
                                                const tolvan::fundamentals::Optional<unsigned int>& playTaskId,
                                                const tolvan::fundamentals::Optional<std::string>& executablePath)
{
    m_playTaskManager->linkExecutable(releaseKey, playTaskId, executablePath);
}

void ClientCoreProxy::handleJoinMultiplayerMatchRequest(const tolvan::ui::MultiplayerSessionInfo& info)
{
    Logger::Info("Join multiplayer game request received with product ID '{productId}', game client ID"
                 "'{gameClientId}', inviter's user ID '{inviteSenderId}', and connect string '{connect}'.",
                 fmt::arg("productId", info.productId.str()), fmt::arg("gameClientId", info.clientId),
                 fmt::arg("inviteSenderId", info.inviteSenderId), fmt::arg("connect", info.connectionString));
    const GameReleaseKey key(info.productId);
    showGameView(key);
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    if (!installed.hasProduct(info.productId)) {
        Logger::Info("Product '{}' was not found, displaying game view.", info.productId.str());
        return;
    }
    if (m_gamePlay->isTrackingGame(key)) {
        Logger::Info("Product '{}' is already running. Sending join game notification to Comm Service.",
                     info.productId.str());
        m_commService.joinGame(info.inviteSenderId, info.clientId, info.connectionString);
        return;
    }
    const auto product = installed.product(info.productId);
    tolvan::offline_products::MiniManifestContents contents;
    try {
        contents = tolvan::offline_products::MiniManifestContents(product.installPath(), info.productId, false);
    } catch (const std::exception& error) {
        Logger::Error("Product '{}' found, but joining multiplayer match failed because the mini-manifest failed to "
                      "be loaded. {}",
                      info.productId.str(), tolvan::error_handling::shortErrorMessage(error));
        return;
    }
    const auto primary = contents.primaryPlayTask();
    if (!primary) {
        Logger::Info("Product {} found, but joining multiplayer match failed because of lack of primary play task.",
                     info.productId.str());
        return;
    }
    auto action = *primary;
    tolvan::offline_products::concatenateLaunchParameters(action.arguments, info.connectionString);
    const tolvan::game_tracking::LaunchRequest request(
        action, GameReleaseKey(product.productId()), product.installPath(), product.buildIdentification.buildId,
        product.buildIdentification.language, contents.name, tolvan::user_library::screenshotLocation(info.productId));
    handlePlayTaskLaunchRequest(request, contents, product.settings.cloudStorageEnabled);
}

void ClientCoreProxy::visit(const tolvan::communication::GameFocusedAction& action)
{
    const auto key = action.key();
    if (!isStoreGameKey(key)) {
        return;
    }
    const tolvan::fundamentals::ProductId productId(key);
    if (tolvan::product_management::InstalledProducts::Instance().hasProduct(productId)) {
        if (m_core) {
            m_core->scheduleSingleProductCheckTask("GameFocused command", productId,
                                                   tolvan::product_management::UpdateCheckMode::Regular);
        }
        return;
    }
    Logger::Info("Skipping SingleProductCheck for product '{}' as it is not installed.", productId.str());
}

}  // namespace TolvanClient
