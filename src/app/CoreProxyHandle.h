#pragma once

#include "client_application/ExternalEvents.h"
#include "client_application/RestartContext.h"
#include "connectivity/ApiStatus.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/StreamingPlatform.h"
#include "fundamentals/SupportedPlatform.h"
#include "presence/PresenceInformation.h"
#include "sql_fundamentals/PlayTask.h"
#include "ui/LauncherModeProduct.h"
#include "ui/ProductSyncRequest.h"
#include "ui/UpdateModeProduct.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::http {
class HttpManager;
}
namespace tolvan::presence {
enum class Presence : std::int32_t;
}
namespace tolvan::scheduling {
class SleepController;
}
namespace tolvan::service_message_interchange {
class CommServiceInterface;
}
namespace TolvanClient {
class CoreNotificationQueue;
}

namespace tolvan::client_application {

// What the application object needs of the client core's proxy: the operations it calls and the
// signals it connects. The proxy receives the application's sign-in and status news through the
// core-notification queue, as a listener of that queue, not through this interface.
class CoreProxyHandle : public QObject {
    Q_OBJECT

public:
    ~CoreProxyHandle() override = default;

    virtual void startClientCore(http::HttpManager& httpManager, fundamentals::PauseSignal& pauseSignal,
                                 TolvanClient::CoreNotificationQueue& queue) = 0;
    virtual bool isCoreInitialized() const = 0;
    // Whether the core exists (it may still be initialising).
    virtual bool isCoreConstructed() const { return isCoreInitialized(); }
    // Hands a second start's request to the core; without a core able to take it the event is
    // dropped with a warning (a start early in the run can lose its command).
    virtual void handleExternalEvent(std::unique_ptr<ExternalEvent> event);
    // Ends with CoreShutdownCompleteAction.
    virtual void handleRequestShutdown() = 0;
    virtual void serviceCalls() = 0;
    virtual void enableDesktopNotifications() = 0;
    // Whether any game runs, and whether this one runs.
    virtual bool isTrackingGame() const = 0;
    virtual bool isTrackingGame(const fundamentals::GameReleaseKey& key) const = 0;
    // The process ids of the game's processes; empty when none was detected.
    virtual fundamentals::Optional<std::vector<std::uint32_t>>
    processesForGame(const fundamentals::GameReleaseKey& key) const = 0;
    virtual void scheduleLaunchGameRequest(const fundamentals::GameReleaseKey& key,
                                           fundamentals::Optional<std::uint32_t> playTaskId, bool showGameViewFirst,
                                           fundamentals::Optional<std::string> extraArguments) = 0;
    virtual void handleInstallProductRequest(const ui::ProductSyncRequest& request) = 0;
    // Starts a request for the product's installation screen; a signed-out user first gets the
    // given form.
    virtual void handleInstallationScreenRequest(const fundamentals::ProductId& productId,
                                                 frontend_communication::LoginTypes loginType) = 0;
    virtual void handleTolvanProtocolGameViewRequest(const fundamentals::GameReleaseKey& key) = 0;
    virtual void handleOpenStoreUrlRequest(const std::string& url) = 0;
    // The native handlers' answers: the folder chosen to scan (none: cancelled), the folder chosen
    // to import a game from (empty: cancelled), the executable chosen for a play task (none:
    // cancelled) and the client's new language. A core that does not take one logs a Warning.
    virtual void scanAndImport(const fundamentals::Optional<std::string>& folder);
    virtual void installGameInSelectedLocation(const std::string& path, const fundamentals::ProductId& productId,
                                               const std::string& gameTitle);
    virtual void onPlayTaskExecutableFound(const fundamentals::GameReleaseKey& key,
                                           const fundamentals::Optional<unsigned int>& playTaskId,
                                           const fundamentals::Optional<std::string>& executablePath);
    virtual void handleLanguageChanged(const fundamentals::language::Language& language);
    // The single-game mode's partners.
    // The push messages' library and release-data changes; a proxy without a core has nothing to
    // refresh.
    virtual void onUserLibraryChanged() {}
    virtual void onUserChangedReleaseData(const fundamentals::GameReleaseKey&) {}
    virtual void showEulaScreen(const fundamentals::GameReleaseKey& key) = 0;
    virtual void scheduleSingleGameModeLaunch(const fundamentals::GameReleaseKey& key,
                                              const sql_fundamentals::PlayTask& playTask,
                                              const fundamentals::Optional<std::string>& gameParameters) = 0;

signals:
    void jobQueueBusyStateChanged(bool busy);
    void bringMainWindowToFront(bool force);
    void coreInitialized();
    void restartClient(const tolvan::client_application::RestartContext& context);
    void updateNotifications(unsigned count);
    void userErrorNotification(const tolvan::error_handling::NonRecoverableErrorNotification& notification);
    void gameClosed(const tolvan::fundamentals::GameReleaseKey& key);
    void openPluginAuthWindow(const tolvan::fundamentals::SupportedPlatform& platform, const std::string& url);
    void closePluginAuthWindow(const tolvan::fundamentals::SupportedPlatform& platform);
    void gameStarted(const tolvan::fundamentals::GameReleaseKey& key,
                     const std::vector<tolvan::fundamentals::GameReleaseKey>& keys);
    void gameFinished(const tolvan::fundamentals::GameReleaseKey& key,
                      const std::vector<tolvan::fundamentals::GameReleaseKey>& keys);
    void eulaResponseReady(const tolvan::fundamentals::GameReleaseKey& key, bool accepted);
    void singleGameModePlayTaskNeedsHandling(const tolvan::sql_fundamentals::PlayTask& playTask);
};

// What the proxy is built from.
struct CoreProxyArguments {
    fundamentals::Optional<ui::LauncherModeProduct> launcherModeProduct;
    fundamentals::Optional<ui::UpdateModeProduct> updateModeProduct;
    scheduling::SleepController* sleepController = nullptr;
    connectivity::ApiStatus apiStatus{};
    fundamentals::Optional<std::string> initialView;
    fundamentals::SingleGameMode singleGameMode;
    service_message_interchange::CommServiceInterface* commServiceInterface = nullptr;
    fundamentals::Optional<fundamentals::StreamingPlatform> streamingPlatform;
    std::function<presence::PresenceInformation()> currentPresence;
    std::function<std::string()> storeLocale;
};

// Builds the proxy once the user is signed in.
using CoreProxyFactory = std::function<std::unique_ptr<CoreProxyHandle>(const CoreProxyArguments& arguments)>;

}  // namespace tolvan::client_application
