#pragma once

#include "app/NativePanels.h"
#include "client_application/ExternalEvents.h"
#include "frontend_communication/BrowsePathRequest.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::error_handling {
class NonRecoverableErrorNotification;
}
namespace tolvan::operating_system {
class FileSystemNotifier;
}

namespace tolvan::client_application {

class CoreProxyHandle;

// The native application object's work for the client core: the open panels (through the
// panels it is given), showing a game's folder, watching the installed games' folders for removal,
// the application's game requests and the error window. There is no window list or Launch
// Services here: focusing a game only says so, an installed folder is only watched. Main thread.
class NativeEventHandlers {
public:
    struct Partners {
        // The core's proxy, or null while there is none.
        std::function<CoreProxyHandle*()> proxy;
        // Where a removed game folder goes (the native object's handleExternalEvent).
        std::function<void(std::unique_ptr<ExternalEvent>)> externalEvent;
    };

    NativeEventHandlers(NativePanels& panels, Partners partners);
    ~NativeEventHandlers();
    NativeEventHandlers(const NativeEventHandlers&) = delete;
    NativeEventHandlers& operator=(const NativeEventHandlers&) = delete;

    // The panels.
    void onAddOfflineGame();
    void onInstallGameBrowsePath(const std::shared_ptr<frontend_communication::BrowsePathRequest>& request);
    void onImportFolderEvent(const fundamentals::ProductId& productId, const std::string& gameTitle);
    void onFindExecutableEvent(const fundamentals::GameReleaseKey& key,
                               const fundamentals::Optional<unsigned int>& playTaskId);
    void addOfflineProduct(const fundamentals::Optional<std::string>& path);
    void tryToImportOfflineProductWithPath(const std::string& path, const fundamentals::ProductId& productId,
                                           const std::string& gameTitle);

    // A game's folder or file: an existing folder is opened, anything else shown in its folder.
    void onGoToLocationRequestedEvent(const std::string& path);
    // Bundles do not exist on this platform.
    static bool isAppBundle(const std::string&) { return false; }

    // The installed games' folders.
    void onGameInstalled(const std::string& folder);
    void onApplicationInitialized();
    void fileSystemEventReceivedWithPath(const std::string& path, const std::string& event);
    // Ends the watch (the shut-down).
    void destroyNotifier();
    const operating_system::FileSystemNotifier* notifier() const { return m_notifier.get(); }

    // The application's game requests.
    void onOpenGameView(const fundamentals::GameReleaseKey& key);
    void publishOpenGameView(const std::string& key);
    void onInstallGame(const fundamentals::ProductId& productId, const fundamentals::language::Language& language);
    void onInstallDlcs(const fundamentals::ProductId& productId, const std::set<fundamentals::ProductId>& dlcs);
    void onOpenStoreUrl(const std::string& url);
    void onFocusGame(const fundamentals::GameReleaseKey& key, const std::vector<std::uint32_t>& processes);
    void setLanguage(unsigned char language);

    void showErrorModalWindow(const error_handling::NonRecoverableErrorNotification& notification);

private:
    CoreProxyHandle* proxy() const;
    void activate() const;

    NativePanels& m_panels;
    Partners m_partners;
    std::unique_ptr<operating_system::FileSystemNotifier> m_notifier;
    // The context of the calls deferred to a later turn of the main loop; they end with it.
    QObject m_deferred;
};

}  // namespace tolvan::client_application
