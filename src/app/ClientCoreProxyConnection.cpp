#include "app/ClientCoreProxyConnection.h"

#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "communication/Actions.h"
#include "presence/PresenceInformation.h"
#include "process_launching/ProcessInfo.h"
#include "scheduling/SleepController.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "ui/UpdateModeProduct.h"

#include <fmt/ostream.h>

namespace tolvan::client_application {

using service_library::Logger;

namespace {

std::unique_ptr<TolvanClient::ClientCoreProxy> makeClientCoreProxy(const CoreProxyArguments& arguments)
{
    auto currentPresence = arguments.currentPresence;
    return std::make_unique<TolvanClient::ClientCoreProxy>(
        arguments.launcherModeProduct, arguments.updateModeProduct, *arguments.sleepController, arguments.apiStatus,
        arguments.initialView, arguments.singleGameMode, *arguments.commServiceInterface, arguments.streamingPlatform,
        [currentPresence] { return currentPresence ? currentPresence() : presence::PresenceInformation{}; },
        [] { return fundamentals::Optional<website_data::StoreLocale>(); });
}

}  // namespace

ClientCoreProxyConnection::ClientCoreProxyConnection(const CoreProxyArguments& arguments)
    : m_proxy(makeClientCoreProxy(arguments))
{
    auto* proxy = m_proxy.get();
    using TolvanClient::ClientCoreProxy;
    connect(proxy, &ClientCoreProxy::bringMainWindowToFrontRequested, this, &CoreProxyHandle::bringMainWindowToFront,
            Qt::DirectConnection);
    connect(proxy, &ClientCoreProxy::coreInitialized, this, &CoreProxyHandle::coreInitialized, Qt::DirectConnection);
    connect(proxy, &ClientCoreProxy::restartClient, this, &CoreProxyHandle::restartClient, Qt::DirectConnection);
    connect(proxy, &ClientCoreProxy::userErrorNotification, this, &CoreProxyHandle::userErrorNotification,
            Qt::DirectConnection);
    connect(proxy, &ClientCoreProxy::jobQueueBusyStateChanged, this, &CoreProxyHandle::jobQueueBusyStateChanged,
            Qt::DirectConnection);
    connect(
        proxy, &ClientCoreProxy::updateNotifications, this,
        [this](std::uint32_t count) { emit updateNotifications(count); }, Qt::DirectConnection);
    connect(
        proxy, &ClientCoreProxy::openPluginAuthWindow, this,
        [this](fundamentals::SupportedPlatform platform, std::string title, std::uint32_t, std::uint32_t, std::string,
               std::string, fundamentals::Optional<std::string>, std::vector<http::Cookie>,
               std::unordered_multimap<std::string, std::string>, bool) { emit openPluginAuthWindow(platform, title); },
        Qt::DirectConnection);
    connect(proxy, &ClientCoreProxy::closePluginAuthWindow, this, &CoreProxyHandle::closePluginAuthWindow,
            Qt::DirectConnection);
    connect(proxy, &ClientCoreProxy::gameStarted, this, &CoreProxyHandle::gameStarted, Qt::DirectConnection);
    connect(proxy, &ClientCoreProxy::gameFinished, this, &CoreProxyHandle::gameFinished, Qt::DirectConnection);
    connect(proxy, &ClientCoreProxy::gameClosed, this, &CoreProxyHandle::gameClosed, Qt::DirectConnection);
}

void ClientCoreProxyConnection::startClientCore(http::HttpManager& httpManager, fundamentals::PauseSignal& pauseSignal,
                                                TolvanClient::CoreNotificationQueue& queue)
{
    m_proxy->startClientCore(httpManager, pauseSignal, queue);
}

bool ClientCoreProxyConnection::isCoreInitialized() const
{
    return m_proxy->isCoreInitialized();
}

void ClientCoreProxyConnection::handleRequestShutdown()
{
    m_proxy->handleRequestShutdown();
}

void ClientCoreProxyConnection::serviceCalls()
{
    m_proxy->serviceCalls();
}

void ClientCoreProxyConnection::enableDesktopNotifications()
{
    m_proxy->enableDesktopNotifications();
}

bool ClientCoreProxyConnection::isTrackingGame() const
{
    return m_proxy->isTrackingGame();
}

bool ClientCoreProxyConnection::isTrackingGame(const fundamentals::GameReleaseKey& key) const
{
    return m_proxy->isTrackingGame(key);
}

fundamentals::Optional<std::vector<std::uint32_t>>
ClientCoreProxyConnection::processesForGame(const fundamentals::GameReleaseKey& key) const
{
    const auto processes = m_proxy->processesForGame(key);
    if (processes.empty()) {
        return fundamentals::nullOpt;
    }
    std::vector<std::uint32_t> pids;
    pids.reserve(processes.size());
    for (const auto& process : processes) {
        pids.push_back(static_cast<std::uint32_t>(process.pid().value()));
    }
    return pids;
}

void ClientCoreProxyConnection::scheduleLaunchGameRequest(const fundamentals::GameReleaseKey& key,
                                                          fundamentals::Optional<std::uint32_t> playTaskId,
                                                          bool showGameViewFirst,
                                                          fundamentals::Optional<std::string> extraArguments)
{
    m_proxy->scheduleLaunchGameRequest(key, playTaskId, showGameViewFirst, extraArguments);
}

void ClientCoreProxyConnection::handleInstallationScreenRequest(const fundamentals::ProductId& productId,
                                                                frontend_communication::LoginTypes loginType)
{
    m_proxy->handleInstallationScreenRequest(productId, loginType);
}

void ClientCoreProxyConnection::handleInstallProductRequest(const ui::ProductSyncRequest& request)
{
    auto* core = m_proxy->core();
    if (core == nullptr) {
        Logger::Warning("Cannot install '{}': the client core does not exist.", fmt::streamed(request.productId()));
        return;
    }
    core->fetchProductDetailsAndScheduleInstallJobAsync(request);
}

void ClientCoreProxyConnection::handleTolvanProtocolGameViewRequest(const fundamentals::GameReleaseKey& key)
{
    m_proxy->handleTolvanProtocolGameViewRequest(key);
}

void ClientCoreProxyConnection::handleOpenStoreUrlRequest(const std::string& url)
{
    m_proxy->handleOpenStoreUrlRequest(url);
}

void ClientCoreProxyConnection::scanAndImport(const fundamentals::Optional<std::string>& folder)
{
    if (folder) {
        m_proxy->scanAndImport(file_system::Path(*folder));
    } else {
        m_proxy->scanAndImport(fundamentals::nullOpt);
    }
}

void ClientCoreProxyConnection::handleLanguageChanged(const fundamentals::language::Language& language)
{
    m_proxy->handleLanguageChanged(language);
}

void ClientCoreProxyConnection::installGameInSelectedLocation(const std::string& path,
                                                              const fundamentals::ProductId& productId,
                                                              const std::string& gameTitle)
{
    m_proxy->installGameInSelectedLocation(path, productId, gameTitle);
}

void ClientCoreProxyConnection::onPlayTaskExecutableFound(const fundamentals::GameReleaseKey& key,
                                                          const fundamentals::Optional<unsigned int>& playTaskId,
                                                          const fundamentals::Optional<std::string>& executablePath)
{
    m_proxy->onPlayTaskExecutableFound(key, playTaskId, executablePath);
}

void ClientCoreProxyConnection::onUserLibraryChanged()
{
    m_proxy->onUserLibraryChanged();
}

void ClientCoreProxyConnection::onUserChangedReleaseData(const fundamentals::GameReleaseKey& key)
{
    m_proxy->onUserChangedReleaseData(key);
}

void ClientCoreProxyConnection::showEulaScreen(const fundamentals::GameReleaseKey& key)
{
    Logger::Warning("The licence agreement of '{}' cannot be shown by this client.", fmt::streamed(key));
}

void ClientCoreProxyConnection::scheduleSingleGameModeLaunch(const fundamentals::GameReleaseKey& key,
                                                             const sql_fundamentals::PlayTask& playTask,
                                                             const fundamentals::Optional<std::string>& arguments)
{
    m_proxy->scheduleSingleGameModeLaunch(key, playTask, arguments);
}

}  // namespace tolvan::client_application
