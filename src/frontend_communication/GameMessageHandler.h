#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "frontend_communication/CommandHandler.h"

#include <Poco/SharedPtr.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Poco::JSON {
class Object;
}

namespace tolvan::frontend_communication {

// The game commands of the main window's pages: install, uninstall, launch, verify, update, show or
// import a folder, download extras or cloud saves, preview builds, answer a licence, abort or retry
// a task, a game focused, and the game's settings. Each names its game inside "Arguments"; commands
// that exist only for the store's own releases only log for another platform's key. Argument errors
// are left to the dispatcher, which logs and reports them, unless a command says otherwise; a
// branch password never reaches a log. Never answers the page. Main thread only.
class GameMessageHandler : public CommandHandler,
                           public communication::ActionPublisher,
                           public communication::ActionMonitor,
                           public communication::ActionVisitor {
public:
    using UserIdProvider = std::function<std::uint64_t()>;

    // The provider must not be empty; the settings command asks it for the signed-in user.
    GameMessageHandler(MessageSender& messageSender, UserIdProvider userIdProvider);
    ~GameMessageHandler() override;

    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;
    void handleAction(const communication::Action& action) override;

    // The window controller's own handling of a command ("InstallGame", "EulaResponse"), replacing
    // an earlier one of the name.
    void registerCommandHandlerForQovProducts(const std::string& name, const MessageFromBrowserCallback& callback);
    // Nothing, silently, when no callback is registered under the name.
    void callRegisteredHandler(const std::string& name, const Poco::SharedPtr<Poco::JSON::Object>& arguments);

    void onAbortCurrentTask(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onApplyGameSettings(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onCloudSyncAbort(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    // Any platform's key; each goody is taken only for the store's own releases, and a bad entry
    // is logged and skipped alone.
    void onDownloadGoodies(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    // Any failure is an Error line here.
    void onLaunchPlayTask(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onImportFolder(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onInstallGame(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onEulaResponse(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onPreviewBuild(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onPreviewBuildsList(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onRetryFailedTask(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onRetryCloudSync(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onShowFolder(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onStartInstallationFlow(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onUninstallGame(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onVerify(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onCheckForUpdates(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onStartGameUpdate(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onDownloadCloudSaves(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onGameFocused(const Poco::SharedPtr<Poco::JSON::Object>& arguments);

private:
    UserIdProvider m_userIdProvider;
    std::map<std::string, MessageFromBrowserCallback> m_registeredHandlers;
};

}  // namespace tolvan::frontend_communication
