/*
 * Turns the game view's page commands into publish calls. Registration fills the callback map with
 * lambdas that lead to the private handlers, or with an empty one for commands that need no work.
 * A handler unwraps its arguments with requiredPageArguments, reads the product with
 * pageGameIdText and publishes the change. Missing required fields leave as exceptions before
 * anything is published.
 */
#include "ui/internals/GameViewJsHandler.h"

#include "communication/Actions.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductId.h"
#include "service_library/Logger.h"
#include "ui/internals/PageArguments.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <memory>
#include <string>

namespace tolvan::ui::internals {

using frontend_communication::BrowserMessageFilter;
using frontend_communication::MessageFromBrowserCallbacks;
using fundamentals::ProductId;
using JsonObjectPtr = Poco::SharedPtr<Poco::JSON::Object>;
using service_library::Logger;

// The returned reference points into the object that the shared pointer owns, so it must not
// outlive the caller's arguments. The command name serves the exception text alone.
const Poco::JSON::Object& requiredPageArguments(const JsonObjectPtr& arguments, const std::string& command)
{
    if (arguments.isNull()) {
        throw Poco::NullPointerException("The command " + command + " came without its arguments");
    }
    return *arguments;
}

std::string pageGameIdText(const Poco::JSON::Object& arguments)
{
    // Converting instead of extracting a string accepts both forms of id: 42 and "42" give "42". A
    // missing or null GameId is an empty value, and converting that throws.
    return arguments.get("GameId").convert<std::string>();
}

GameViewJsHandler::GameViewJsHandler(frontend_communication::MessageSender& messageSender)
    : CommandHandler(messageSender)
{
}

GameViewJsHandler::~GameViewJsHandler() = default;

void GameViewJsHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    // These commands get a callback that does not look at its arguments, so even null ones pass
    // without an exception. The other lambdas capture this and must not be called once the handler
    // is destroyed.
    const auto ignored = [](const JsonObjectPtr&) {};
    callbacks[BrowserMessageFilter::ForCommand("ChannelTimestampChange")] = ignored;
    callbacks[BrowserMessageFilter::ForCommand("PrivateChannelsPasswordChange")] =
        [this](const JsonObjectPtr& arguments) { onPrivateChannelsPasswordChange(arguments); };
    callbacks[BrowserMessageFilter::ForCommand("UpdateGameViewInformation")] = [this](const JsonObjectPtr& arguments) {
        onUpdateGameViewInformation(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("MoreOptionOther")] = ignored;
    callbacks[BrowserMessageFilter::ForCommand("MoreOptionCommon")] = [this](const JsonObjectPtr& arguments) {
        onMoreOptionCommon(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("LanguageChange")] = ignored;
    callbacks[BrowserMessageFilter::ForCommand("AutoUpdateChange")] = [this](const JsonObjectPtr& arguments) {
        onAutoUpdateChange(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("CloudStorageChange")] = [this](const JsonObjectPtr& arguments) {
        onCloudStorageChange(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("OverlayChange")] = [this](const JsonObjectPtr& arguments) {
        onOverlayChange(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("RevisionChange")] = ignored;
}

void GameViewJsHandler::onPrivateChannelsPasswordChange(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "PrivateChannelsPasswordChange");
    const ProductId productId(pageGameIdText(object));
    fundamentals::Optional<std::string> password;
    // A missing, null or empty NewValue leaves the optional unset, and the change is still
    // published, without a password. The null test has to come before the conversion, which would
    // throw on null.
    if (object.has("NewValue") && !object.isNull("NewValue")) {
        std::string value = object.get("NewValue").convert<std::string>();
        if (!value.empty()) {
            password = std::move(value);
        }
    }
    publishPrivateChannelPasswordChange(productId, password);
}

void GameViewJsHandler::onUpdateGameViewInformation(const JsonObjectPtr& arguments)
{
    publishUpdateGameViewInformation(
        ProductId(pageGameIdText(requiredPageArguments(arguments, "UpdateGameViewInformation"))));
}

void GameViewJsHandler::onMoreOptionCommon(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "MoreOptionCommon");
    const std::string commonId = object.getValue<std::string>("CommonId");
    if (commonId == more_list_common::uninstall) {
        // Saves are removed unless the page says otherwise: leaving out "Properties" or
        // "RemoveSaves" has the same effect as sending true. To keep them the page must send
        // RemoveSaves as false.
        bool removeSaves = true;
        if (object.has("Properties")) {
            const auto properties = object.getObject("Properties");
            // getObject gives a null pointer when the value is of another type, so this must be
            // tested before the pointer is used.
            if (properties.isNull()) {
                throw Poco::NullPointerException("MoreOptionCommon: \"Properties\" is no object");
            }
            if (properties->has("RemoveSaves")) {
                removeSaves = properties->getValue<bool>("RemoveSaves");
            }
        }
        const fundamentals::GameReleaseKey key(ProductId(pageGameIdText(object)));
        publishAction(std::make_unique<communication::QovUninstallGameAction>(key, removeSaves));
    } else if (commonId == more_list_common::showScreenshots) {
        Logger::Warning("Called deprecated frontend command ID: {}. Nothing will happen.", commonId);
    } else {
        // Entries of more_list_common that have no branch above, such as "Repair", end here as
        // well.
        Logger::Error("Received unknown MORE list command: {}", commonId);
    }
}

void GameViewJsHandler::onAutoUpdateChange(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "AutoUpdateChange");
    // Unlike the password, NewValue is required: if it is missing or null, getValue throws and no
    // change is published. The two setting handlers below work the same way.
    publishAutoUpdateSettingChange(ProductId(pageGameIdText(object)), object.getValue<bool>("NewValue"));
}

void GameViewJsHandler::onCloudStorageChange(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "CloudStorageChange");
    publishCloudStorageSettingChange(ProductId(pageGameIdText(object)), object.getValue<bool>("NewValue"));
}

void GameViewJsHandler::onOverlayChange(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "OverlayChange");
    publishOverlaySettingChange(ProductId(pageGameIdText(object)), object.getValue<bool>("NewValue"));
}

}  // namespace tolvan::ui::internals
