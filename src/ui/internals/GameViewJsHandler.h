#pragma once

#include "communication/ActionPublisher.h"
#include "frontend_communication/CommandHandler.h"
#include "ui/internals/UiEventsPublisher.h"

#include <string>

namespace tolvan::ui::internals {

// The entries of a game's More menu, as the game view sends them in "CommonId".
namespace more_list_common {
inline constexpr const char* abort = "Abort";
inline constexpr const char* importFolder = "ImportFolder";
inline constexpr const char* repair = "Repair";
inline constexpr const char* showFolder = "ShowFolder";
inline constexpr const char* showScreenshots = "ShowScreenshots";
inline constexpr const char* uninstall = "Uninstall";
inline constexpr const char* update = "Update";
}  // namespace more_list_common

// The game view's commands: the game's switches (automatic updates, cloud saves, overlay), its
// private branch password, a refresh of its data and the uninstall of its More menu. It sends
// nothing back to the page. Main thread only.
class GameViewJsHandler : public frontend_communication::CommandHandler,
                          public communication::ActionPublisher,
                          public UiEventsPublisher,
                          public PrivateChannelPasswordChangePublisher,
                          public PerProductSettingPublisher {
public:
    explicit GameViewJsHandler(frontend_communication::MessageSender& messageSender);
    ~GameViewJsHandler() override;

    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override;

private:
    void onPrivateChannelsPasswordChange(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onUpdateGameViewInformation(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onMoreOptionCommon(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onAutoUpdateChange(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onCloudStorageChange(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onOverlayChange(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

}  // namespace tolvan::ui::internals
