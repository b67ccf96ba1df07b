#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "frontend_communication/CommandHandler.h"

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

namespace tolvan::frontend_communication {

// The pages' management of other platforms' plug-ins: start and stop a plug-in, import a platform's
// games or library settings, the steps of a platform login and its abort, disconnecting a platform;
// and "PlatformLoginConflict", "ExternalAccounts" and "PluginsDetails" to the pages. Typed login
// credentials are passed on, never logged. Main thread only; no state of its own.
class PluginPlatformMessageHandler : public CommandHandler,
                                     public communication::ActionPublisher,
                                     public communication::ActionMonitor,
                                     public communication::ActionVisitor {
public:
    explicit PluginPlatformMessageHandler(MessageSender& messageSender);
    ~PluginPlatformMessageHandler() override;

    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;
    void handleAction(const communication::Action& action) override;
    void visit(const external_platforms::ExternalAccountConflictAction& action) override;
    void visit(const external_platforms::ExternalAccountsUpdatedAction& action) override;
    void visit(const external_platforms::SendPluginsDetailsAction& action) override;

    // "pluginId" and "pluginPlatform"; null arguments throw Poco's null-pointer error.
    static external_platforms_fundamentals::PluginId
    parsePluginId(const Poco::SharedPtr<Poco::JSON::Object>& arguments);

    // Failures are Error lines here.
    void onStartPlugin(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onStopPlugin(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onStartPlatformImport(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onPlatformLoginAbort(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onPlatformLoginCredentials(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    // Refused for the store's own platform.
    void onDisconnectPlatform(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onImportGameLibrarySettings(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

}  // namespace tolvan::frontend_communication
