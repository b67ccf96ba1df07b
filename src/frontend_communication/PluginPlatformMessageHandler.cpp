#include "frontend_communication/PluginPlatformMessageHandler.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "external_platforms/SendPluginsDetailsAction.h"
#include "external_platforms_fundamentals/FeatureNames.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/internals/CommandCallbacks.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestHeaders.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::frontend_communication {

namespace {

using ArgumentsPtr = Poco::SharedPtr<Poco::JSON::Object>;
using Builder = fundamentals::JsonMessageBuilder;
using external_platforms_fundamentals::SubscriptionDiscovery;
using fundamentals::SupportedPlatform;

std::string pluginCommandErrorText(const std::exception& error)
{
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error)) {
        return poco->displayText();
    }
    return error_handling::shortErrorMessage(error);
}

SupportedPlatform platformMember(const Poco::JSON::Object& arguments)
{
    return SupportedPlatform(arguments.get("Platform").convert<std::string>());
}

}  // namespace

PluginPlatformMessageHandler::PluginPlatformMessageHandler(MessageSender& messageSender) : CommandHandler(messageSender)
{
}

PluginPlatformMessageHandler::~PluginPlatformMessageHandler() = default;

void PluginPlatformMessageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    using H = PluginPlatformMessageHandler;
    internals::enterCommandCallbacks<H>(callbacks, *this,
                                        {{"StartPlugin", &H::onStartPlugin},
                                         {"StopPlugin", &H::onStopPlugin},
                                         {"StartPlatformImport", &H::onStartPlatformImport},
                                         {"PlatformLoginAbort", &H::onPlatformLoginAbort},
                                         {"PlatformLoginCredentials", &H::onPlatformLoginCredentials},
                                         {"DisconnectPlatform", &H::onDisconnectPlatform},
                                         {"ImportGameLibrarySettings", &H::onImportGameLibrarySettings}});
}

void PluginPlatformMessageHandler::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

external_platforms_fundamentals::PluginId PluginPlatformMessageHandler::parsePluginId(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    using Err = error_handling::TracedError;
    auto id = json::extractField<std::string, Err>("extracting pluginId", object, "pluginId");
    SupportedPlatform platform(
        json::extractField<std::string, Err>("extracting pluginPlatform", object, "pluginPlatform"));
    return external_platforms_fundamentals::PluginId(std::move(platform), std::move(id));
}

void PluginPlatformMessageHandler::onStartPlugin(const ArgumentsPtr& arguments)
{
    try {
        publishAction<external_platforms::StartPluginAction>(parsePluginId(arguments));
    } catch (const std::exception& error) {
        logCommandFailure(
            fmt::format("Failed to parse 'StartPlugin' message from frontend. {}", pluginCommandErrorText(error)));
    }
}

void PluginPlatformMessageHandler::onStopPlugin(const ArgumentsPtr& arguments)
{
    try {
        publishAction<external_platforms::StopPluginAction>(parsePluginId(arguments), true);
    } catch (const std::exception& error) {
        logCommandFailure(
            fmt::format("Failed to parse 'StopPlugin' message from frontend. {}", pluginCommandErrorText(error)));
    }
}

void PluginPlatformMessageHandler::onStartPlatformImport(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    if (!object.has("Platform")) {
        service_library::Logger::Error("Message 'StartPlatformImport' does not contain 'Arguments' object.");
        return;
    }
    auto platform = platformMember(object);
    service_library::Logger::Debug("'StartPlatformImport' command handling for Platform '{}'.", platform.str());
    publishAction<external_platforms::StartPlatformImportAction>(std::move(platform), false);
}

void PluginPlatformMessageHandler::onPlatformLoginAbort(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    if (!object.has("Platform")) {
        service_library::Logger::Error("Message 'PlatformLoginAbort' does not contain 'Platform' object.");
        return;
    }
    auto platform = platformMember(object);
    service_library::Logger::Debug("'PlatformLoginAbort' command handling for Platform '{}'.", platform.str());
    publishAction<external_platforms::PlatformLoginAbortAction>(std::move(platform));
}

void PluginPlatformMessageHandler::onPlatformLoginCredentials(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    if (!object.has("Platform")) {
        service_library::Logger::Error("Message 'PlatformLoginCredentials' does not contain 'Platform' object.");
        return;
    }
    if (!object.has("Step")) {
        service_library::Logger::Error("Message 'PlatformLoginCredentials' does not contain 'Step' object.");
        return;
    }
    std::map<std::string, std::string> credentials;
    std::vector<std::string> names;
    object.getNames(names);
    for (const auto& name : names) {
        if (name != "Platform" && name != "Step") {
            credentials.emplace(name, object.get(name).convert<std::string>());
        }
    }
    auto platform = platformMember(object);
    auto step = object.get("Step").convert<std::string>();
    service_library::Logger::Debug("'PlatformLoginCredentials' command handling for Platform '{}' with step '{}'.",
                                   platform.str(), step);
    publishAction<external_platforms::PlatformLoginCredentialsAction>(
        std::move(platform), std::move(step), std::move(credentials), std::vector<http::Cookie>());
}

void PluginPlatformMessageHandler::onDisconnectPlatform(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    if (!object.has("Platform")) {
        service_library::Logger::Error("Message 'DisconnectPlatform' does not contain 'Platform' object.");
        return;
    }
    auto platform = platformMember(object);
    if (platform == fundamentals::known_platform::Qov) {
        service_library::Logger::Error("Unable to 'DisconnectPlatform' from QOV platform.");
        return;
    }
    service_library::Logger::Debug("'DisconnectPlatform' command handling for '{}' platform.", platform.str());
    publishAction<external_platforms::DisconnectPlatformAction>(std::move(platform));
}

void PluginPlatformMessageHandler::onImportGameLibrarySettings(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = internals::requiredArguments(arguments);
    if (!object.has("Platform")) {
        service_library::Logger::Error("Message 'ImportGameLibrarySettings' does not contain 'Platform' object.");
        return;
    }
    auto platform = platformMember(object);
    service_library::Logger::Debug("'ImportGameLibrarySettings' command handler for platform '{}'.", platform.str());
    publishAction<external_platforms::PlatformImportLibrarySettingsAction>(std::move(platform));
}

void PluginPlatformMessageHandler::visit(const external_platforms::ExternalAccountConflictAction& action)
{
    Builder message;
    message.makeCommand("PlatformLoginConflict")
        .addStringProperty("Platform", action.platform().str())
        .addNullableStringProperty("AttemptedExternalUserName", action.attemptedExternalUserName())
        .addNullableStringProperty("LinkedExternalUserName", action.linkedExternalUserName());
    messageSender().publishToJs(message.toString());
}

void PluginPlatformMessageHandler::visit(const external_platforms::ExternalAccountsUpdatedAction& action)
{
    std::vector<std::shared_ptr<Builder::JsonVar>> accounts;
    for (const auto& account : action.accounts()) {
        auto object = std::make_shared<Builder::JsonObject>();
        object->addStringProperty("platformId", account.externalUserId().platform().str());
        object->addStringProperty("userId", fmt::format("{}", account.externalUserId()));
        object->addStringProperty("loggedInAt",
                                  fundamentals::chrono_algorithms::asIso8601(
                                      std::chrono::time_point_cast<std::chrono::microseconds>(account.loginDate())));
        object->addNullableStringProperty("userName", account.userName());
        accounts.push_back(std::move(object));
    }
    Builder message;
    message.makeCommand("ExternalAccounts").addArrayProperty("externalAccounts", accounts);
    messageSender().publishToJs(message.toString());
}

void PluginPlatformMessageHandler::visit(const external_platforms::SendPluginsDetailsAction& action)
{
    std::vector<std::shared_ptr<Builder::JsonVar>> plugins;
    for (const auto& plugin : action.details()) {
        auto object = std::make_shared<Builder::JsonObject>();
        object->addStringProperty("pluginId", plugin.pluginId);
        object->addStringProperty("pluginPlatform", plugin.pluginPlatform.str());
        object->addStringProperty(
            "pluginState",
            fundamentals::enum_traits::EnumTraits<external_platforms::PluginState>::toValueName(plugin.pluginState));
        object->addStringProperty("supportType", external_platforms_fundamentals::toString(plugin.supportType));
        object->addBoolProperty("installed", plugin.installedVersion.hasValue());
        object->addNullableStringProperty("installedVersion",
                                          plugin.installedVersion.hasValue()
                                              ? fundamentals::Optional<std::string>(plugin.installedVersion->str(true))
                                              : fundamentals::Optional<std::string>());
        object->addNullableStringProperty("pluginName", plugin.pluginName);
        object->addNullableStringProperty("userName", plugin.userName);
        object->addNullableStringProperty("userId", plugin.userId);
        if (plugin.supportedFeatures.hasValue()) {
            object->addStringArrayProperty(
                "supportedFeatures",
                external_platforms_fundamentals::featureNames(
                    static_cast<external_platforms_fundamentals::Features>(*plugin.supportedFeatures)));
        } else {
            object->addNull("supportedFeatures");
        }
        std::vector<std::shared_ptr<Builder::JsonVar>> subscriptions;
        for (const auto& subscription : plugin.subscriptions) {
            auto entry = std::make_shared<Builder::JsonObject>();
            entry->addStringProperty("name", subscription.name.str());
            entry->addNullableBoolProperty("isOwned", subscription.isOwned);
            const auto discovery = static_cast<std::uint32_t>(subscription.subscriptionDiscovery);
            std::vector<std::string> discoverability;
            if ((discovery & static_cast<std::uint32_t>(SubscriptionDiscovery::Automatic)) != 0) {
                discoverability.emplace_back("automatic");
            }
            if ((discovery & static_cast<std::uint32_t>(SubscriptionDiscovery::UserEnabled)) != 0) {
                discoverability.emplace_back("userEnabled");
            }
            entry->addStringArrayProperty("discoverability", discoverability);
            subscriptions.push_back(std::move(entry));
        }
        object->addArrayProperty("subscriptions", subscriptions);
        plugins.push_back(std::move(object));
    }
    Builder message;
    message.makeCommand("PluginsDetails").addArrayProperty("availablePlugins", plugins);
    messageSender().publishToJs(message.toString());
}

}  // namespace tolvan::frontend_communication
