#pragma once

#include "app/CoreProxyHandle.h"

#include <memory>

namespace TolvanClient {
class ClientCoreProxy;
}
namespace tolvan::client_application {
class ExternalEventProcessor;
}

namespace tolvan::client_application {

// The client core's proxy behind the application's view of it: calls go to the proxy or its core,
// and the proxy's signals leave as this object's. What the proxy does not offer yet is answered as
// "nothing there" (no game tracked, no processes) and logged once where it is asked for.
class ClientCoreProxyConnection : public CoreProxyHandle {
    Q_OBJECT

public:
    explicit ClientCoreProxyConnection(const CoreProxyArguments& arguments);
    ~ClientCoreProxyConnection() override;

    TolvanClient::ClientCoreProxy& proxy() { return *m_proxy; }

    void startClientCore(http::HttpManager& httpManager, fundamentals::PauseSignal& pauseSignal,
                         TolvanClient::CoreNotificationQueue& queue) override;
    bool isCoreInitialized() const override;
    bool isCoreConstructed() const override;
    void handleExternalEvent(std::unique_ptr<ExternalEvent> event) override;
    void handleRequestShutdown() override;
    void serviceCalls() override;
    void enableDesktopNotifications() override;
    bool isTrackingGame() const override;
    bool isTrackingGame(const fundamentals::GameReleaseKey& key) const override;
    fundamentals::Optional<std::vector<std::uint32_t>>
    processesForGame(const fundamentals::GameReleaseKey& key) const override;
    void scheduleLaunchGameRequest(const fundamentals::GameReleaseKey& key,
                                   fundamentals::Optional<std::uint32_t> playTaskId, bool showGameViewFirst,
                                   fundamentals::Optional<std::string> extraArguments) override;
    void handleInstallationScreenRequest(const fundamentals::ProductId& productId,
                                         frontend_communication::LoginTypes loginType) override;
    void handleInstallProductRequest(const ui::ProductSyncRequest& request) override;
    void handleTolvanProtocolGameViewRequest(const fundamentals::GameReleaseKey& key) override;
    void handleOpenStoreUrlRequest(const std::string& url) override;
    void scanAndImport(const fundamentals::Optional<std::string>& folder) override;
    void installGameInSelectedLocation(const std::string& path, const fundamentals::ProductId& productId,
                                       const std::string& gameTitle) override;
    void onPlayTaskExecutableFound(const fundamentals::GameReleaseKey& key,
                                   const fundamentals::Optional<unsigned int>& playTaskId,
                                   const fundamentals::Optional<std::string>& executablePath) override;
    void handleLanguageChanged(const fundamentals::language::Language& language) override;
    void onUserLibraryChanged() override;
    void onUserChangedReleaseData(const fundamentals::GameReleaseKey& key) override;
    void showEulaScreen(const fundamentals::GameReleaseKey& key) override;
    void scheduleSingleGameModeLaunch(const fundamentals::GameReleaseKey& key,
                                      const sql_fundamentals::PlayTask& playTask,
                                      const fundamentals::Optional<std::string>& gameParameters) override;

private:
    std::unique_ptr<TolvanClient::ClientCoreProxy> m_proxy;
};

}  // namespace tolvan::client_application
