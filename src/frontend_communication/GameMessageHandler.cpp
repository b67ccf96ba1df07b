/*
 * Turns the game commands of a page into actions. registerMessageFromBrowserCallbacks() ties
 * command names to methods; a method reads the release key from the JSON arguments, in many cases
 * tests its platform, and publishes an action with what it read. Uninstalling and the installation
 * flow have a separate action for external platforms, while several other commands log such a key
 * and stop. InstallGame and EulaResponse publish nothing themselves but go to handlers registered
 * by name, which have to be in place before the command comes. Member names are case-sensitive,
 * and the key is "GameReleaseKey" in some commands and "gameReleaseKey" in others.
 */
#include "frontend_communication/GameMessageHandler.h"

#include "client_base/ExtrasId.h"
#include "client_base/FolderType.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/InstallationActions.h"
#include "frontend_communication/DownloadGoodiesAction.h"
#include "frontend_communication/internals/CommandCallbacks.h"
#include "frontend_communication/internals/GameCommandArguments.h"
#include "fundamentals/PlayTaskId.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <fmt/format.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tolvan::frontend_communication {

namespace {

using ArgumentsPtr = Poco::SharedPtr<Poco::JSON::Object>;
using fundamentals::GameReleaseKey;
using internals::plainReleaseKey;
using internals::requiredArguments;

// Looks at the platform part of the key alone; the product id is not examined. The handlers use it
// to keep keys of other platforms out of the Qov actions.
bool isStoreRelease(const GameReleaseKey& key)
{
    return key.platform() == fundamentals::known_platform::Qov;
}

// The guarded read: a missing "GameReleaseKey" is a Warning and ends the command.
bool hasGuardedReleaseKey(const Poco::JSON::Object& arguments)
{
    // has() asks whether the member exists, not what it holds: a key that is present but null
    // passes here and is left to the read that follows.
    if (!arguments.has("GameReleaseKey")) {
        service_library::Logger::Warning("Received malformed JSON (no '{}' object).", "GameReleaseKey");
        return false;
    }
    return true;
}

// Reads the member as text and lets GameReleaseKey parse it. The context names the reading step to
// the field reader, which is why callers pass different ones.
GameReleaseKey fieldReleaseKey(std::string_view context, const Poco::JSON::Object& arguments, const std::string& member)
{
    return GameReleaseKey(json::extractField<std::string, error_handling::TracedError>(context, arguments, member));
}

// Poco exceptions need their own branch: their what() gives just the name of the exception class,
// while displayText() adds the message with the actual cause.
std::string gameCommandErrorText(const std::exception& error)
{
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error)) {
        return poco->displayText();
    }
    return error_handling::shortErrorMessage(error);
}

// A decimal product id, as the store's product ids are.
fundamentals::ProductId decimalProductId(const GameReleaseKey& key)
{
    const std::string& id = key.platformProductId();
    (void)internals::decimalBuildId(id);
    // Built from the key's own text and not from the converted number, so the id keeps its
    // spelling; the conversion above serves as a check alone.
    return fundamentals::ProductId(id);
}

}  // namespace

GameMessageHandler::GameMessageHandler(MessageSender& messageSender, UserIdProvider userIdProvider)
    : CommandHandler(messageSender), m_userIdProvider(std::move(userIdProvider))
{
    // Tests the member, because the parameter has already been moved from. An empty provider is
    // refused at construction and not at its first use.
    if (!m_userIdProvider) {
        throw std::logic_error("The game command handler needs a provider of the signed-in user's id.");
    }
}

GameMessageHandler::~GameMessageHandler() = default;

void GameMessageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    using H = GameMessageHandler;
    // The names are the protocol with the page and must match its spelling exactly. A new command
    // needs a row here as well as its method, or it will not reach this handler.
    internals::enterCommandCallbacks<H>(callbacks, *this,
                                        {{"AbortCurrentTask", &H::onAbortCurrentTask},
                                         {"ApplyGameSettings", &H::onApplyGameSettings},
                                         {"CloudSyncAbort", &H::onCloudSyncAbort},
                                         {"DownloadGoodies", &H::onDownloadGoodies},
                                         {"LaunchPlayTask", &H::onLaunchPlayTask},
                                         {"ImportFolder", &H::onImportFolder},
                                         {"InstallGame", &H::onInstallGame},
                                         {"EulaResponse", &H::onEulaResponse},
                                         {"PreviewBuild", &H::onPreviewBuild},
                                         {"PreviewBuildsList", &H::onPreviewBuildsList},
                                         {"RetryFailedTask", &H::onRetryFailedTask},
                                         {"RetryCloudSync", &H::onRetryCloudSync},
                                         {"ShowFolder", &H::onShowFolder},
                                         {"StartInstallationFlow", &H::onStartInstallationFlow},
                                         {"UninstallGame", &H::onUninstallGame},
                                         {"Verify", &H::onVerify},
                                         {"CheckForUpdates", &H::onCheckForUpdates},
                                         {"StartGameUpdate", &H::onStartGameUpdate},
                                         {"DownloadCloudSaves", &H::onDownloadCloudSaves},
                                         {"GameFocused", &H::onGameFocused}});
}

void GameMessageHandler::handleAction(const communication::Action& action)
{
    // The handler is its own visitor: execute() calls back the visit() overload that fits the
    // action's concrete type.
    action.execute(*this);
}

void GameMessageHandler::registerCommandHandlerForQovProducts(const std::string& name,
                                                              const MessageFromBrowserCallback& callback)
{
    // Assignment through operator[] replaces an earlier callback of the same name, so there is one
    // handler for a name and the last registration counts.
    m_registeredHandlers[name] = callback;
}

void GameMessageHandler::callRegisteredHandler(const std::string& name, const ArgumentsPtr& arguments)
{
    // A name without a handler is passed over without a log line, so a command sent before its
    // registration has no effect.
    if (const auto found = m_registeredHandlers.find(name); found != m_registeredHandlers.end()) {
        found->second(arguments);
    }
}

// Reads the key without the guard that other commands put first, so a message without one is left
// to plainReleaseKey(). The early return matters: without it a key of another platform would go
// out in a Qov action. The next three handlers follow the same pattern.
void GameMessageHandler::onAbortCurrentTask(const ArgumentsPtr& arguments)
{
    const auto key = plainReleaseKey(requiredArguments(arguments), "GameReleaseKey");
    if (!isStoreRelease(key)) {
        service_library::Logger::Error("'AbortCurrentTask' is not support for non-QOV releases. GameReleaseKey: {}",
                                       key.str());
        return;
    }
    publishAction<communication::QovAbortCurrentTaskAction>(key);
}

void GameMessageHandler::onCloudSyncAbort(const ArgumentsPtr& arguments)
{
    const auto key = plainReleaseKey(requiredArguments(arguments), "GameReleaseKey");
    if (!isStoreRelease(key)) {
        service_library::Logger::Error("'CloudSyncAbort' is not support for non-QOV releases. GameReleaseKey: {}",
                                       key.str());
        return;
    }
    // The key is all the action carries, so the receiver has to find the running synchronisation
    // by it.
    publishAction<communication::QovCloudSyncAbortAction>(key);
}

void GameMessageHandler::onRetryFailedTask(const ArgumentsPtr& arguments)
{
    const auto key = plainReleaseKey(requiredArguments(arguments), "GameReleaseKey");
    if (!isStoreRelease(key)) {
        service_library::Logger::Error("'RetryFailedTask' is not support for non-QOV releases. GameReleaseKey: {}",
                                       key.str());
        return;
    }
    // Nothing in the message says which task failed; the action names just the game.
    publishAction<communication::QovRetryFailedTaskAction>(key);
}

void GameMessageHandler::onRetryCloudSync(const ArgumentsPtr& arguments)
{
    const auto key = plainReleaseKey(requiredArguments(arguments), "GameReleaseKey");
    if (!isStoreRelease(key)) {
        service_library::Logger::Error("'RetryCloudSync' is not support for non-QOV releases. GameReleaseKey: {}",
                                       key.str());
        return;
    }
    publishAction<communication::QovRetryCloudSyncAction>(key);
}

void GameMessageHandler::onInstallGame(const ArgumentsPtr& arguments)
{
    // Tests that the key is there but does not parse it. The handler gets the whole arguments
    // object and reads the key and its other members itself.
    if (hasGuardedReleaseKey(requiredArguments(arguments))) {
        callRegisteredHandler("InstallGame", arguments);
    }
}

void GameMessageHandler::onEulaResponse(const ArgumentsPtr& arguments)
{
    // Forwarded like InstallGame, under its own name, so the two can be registered separately.
    if (hasGuardedReleaseKey(requiredArguments(arguments))) {
        callRegisteredHandler("EulaResponse", arguments);
    }
}

void GameMessageHandler::onUninstallGame(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    if (!hasGuardedReleaseKey(object)) {
        return;
    }
    const auto key = plainReleaseKey(object, "GameReleaseKey");
    service_library::Logger::Debug("'UninstallGame' command handling for GameReleaseKey '{}'.", key.str());
    // Decided before "RemoveSaves" is read: the external action has no such choice, and the member
    // is ignored for these games.
    if (!isStoreRelease(key)) {
        publishAction<external_platforms::ExternalUninstallGameAction>(key);
        return;
    }
    // Deleting saves can't be undone, so the flag starts as false and only a successful conversion
    // can change it. A missing or null member gives an empty value that passes none of the three
    // type tests, and the saves stay. The number 1 converts to true, 0 to false.
    bool removeSaves = false;
    // A value that is no flag (an object, an array, a text that names none) keeps the saves.
    if (const Poco::Dynamic::Var value = object.get("RemoveSaves");
        value.isBoolean() || value.isNumeric() || value.isString()) {
        try {
            removeSaves = value.convert<bool>();
        } catch (const std::exception&) {
            // A conversion that throws falls back to keeping the saves and does not stop the
            // uninstall, which is published either way.
            removeSaves = false;
        }
    }
    publishAction<communication::QovUninstallGameAction>(key, removeSaves);
}

void GameMessageHandler::onStartInstallationFlow(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    if (!hasGuardedReleaseKey(object)) {
        return;
    }
    const auto key = plainReleaseKey(object, "GameReleaseKey");
    service_library::Logger::Debug("'StartInstallationFlow' command handling for game '{}'.", key.str());
    // Both platform kinds are served here, each by its own action type, so no key is turned away.
    if (isStoreRelease(key)) {
        publishAction<communication::QovStartInstallationFlowAction>(key);
    } else {
        publishAction<external_platforms::ExternalStartInstallationFlowAction>(key);
    }
}

void GameMessageHandler::onLaunchPlayTask(const ArgumentsPtr& arguments)
{
    // The try spans reading and publishing, so a standard exception from either ends in the log
    // entry below and does not reach the caller.
    try {
        const Poco::JSON::Object& object = requiredArguments(arguments);
        const auto key = plainReleaseKey(object, "GameReleaseKey");
        fundamentals::Optional<fundamentals::PlayTaskId> playTaskId;
        // Both tests are needed: has() is true for a null member, and converting null would throw.
        // Absent and null thus mean the same, a launch without a chosen task. A number that
        // doesn't fit 32 unsigned bits, such as -1, makes convert() throw, and nothing is
        // launched.
        if (object.has("PlayTaskId") && !object.isNull("PlayTaskId")) {
            playTaskId = fundamentals::PlayTaskId(object.get("PlayTaskId").convert<std::uint32_t>());
        }
        service_library::Logger::Debug("'LaunchPlayTask' command handling for game '{}'.", key.str());
        // Published for any platform, unlike most commands here. The last argument stays empty, as
        // no member of the message is read for it.
        publishAction<communication::LaunchPlayTaskAction>(key, playTaskId, fundamentals::nullOpt);
    } catch (const std::exception& error) {
        logCommandFailure(
            fmt::format("Failed to parse 'LaunchPlayTask' message, error {}.", gameCommandErrorText(error)));
    }
}

void GameMessageHandler::onGameFocused(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    // Has its own test because hasGuardedReleaseKey() looks for "GameReleaseKey" with a capital G,
    // which this message does not use.
    if (!object.has("gameReleaseKey")) {
        service_library::Logger::Warning(
            "Received malformed JSON for GameFocused command (no 'gameReleaseKey' object).");
        return;
    }
    publishAction<communication::GameFocusedAction>(fieldReleaseKey("GameFocused", object, "gameReleaseKey"));
}

void GameMessageHandler::onVerify(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    if (!hasGuardedReleaseKey(object)) {
        return;
    }
    const auto key = fieldReleaseKey("Verify", object, "GameReleaseKey");
    // Tested after the key is parsed, since the platform is part of the key's text.
    if (!isStoreRelease(key)) {
        service_library::Logger::Error("Message 'Verify' does not support other platforms than QOV!");
        return;
    }
    publishAction<communication::QovVerifyGameAction>(key);
}

void GameMessageHandler::onCheckForUpdates(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    if (!hasGuardedReleaseKey(object)) {
        return;
    }
    const auto key = fieldReleaseKey("CheckForUpdates", object, "GameReleaseKey");
    // Logged at Debug level, where the neighbouring commands use Error, so such a request leaves
    // no error entry.
    if (!isStoreRelease(key)) {
        service_library::Logger::Debug("Received 'CheckForUpdates' message for '{}' but it currently does not support "
                                       "other platforms than QOV.",
                                       key.str());
        return;
    }
    // Read after the platform test, so for a key of another platform it makes no difference
    // whether "Force" is there or valid. For a Qov key it is read as a required field, not an
    // optional one.
    const bool force = json::extractField<bool, error_handling::TracedError>("CheckForUpdates", object, "Force");
    publishAction<communication::QovCheckForGameUpdateAction>(key, force);
}

void GameMessageHandler::onStartGameUpdate(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    if (!hasGuardedReleaseKey(object)) {
        return;
    }
    const auto key = fieldReleaseKey("StartGameUpdate", object, "GameReleaseKey");
    // The log line names the key, so the rejected request can be traced to its game.
    if (!isStoreRelease(key)) {
        service_library::Logger::Error(
            "Received 'StartGameUpdate' for game '{}' but it does not support non-QOV games.", key.str());
        return;
    }
    publishAction<communication::QovUpdateGameAction>(key);
}

void GameMessageHandler::onDownloadCloudSaves(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    if (!hasGuardedReleaseKey(object)) {
        return;
    }
    const auto key = fieldReleaseKey("DownloadCloudSaves", object, "GameReleaseKey");
    if (!isStoreRelease(key)) {
        service_library::Logger::Error(
            "Received 'DownloadCloudSaves' for game '{}' but it does not support non-QOV games.", key.str());
        return;
    }
    // Reached only with a Qov key; both ways out above leave without publishing.
    publishAction<communication::QovDownloadCloudSavesAction>(key);
}

void GameMessageHandler::onShowFolder(const ArgumentsPtr& arguments)
{
    try {
        const Poco::JSON::Object& object = requiredArguments(arguments);
        const auto key = fieldReleaseKey("extracting GRK", object, "gameReleaseKey");
        // Read before the platform test, so a bad folder type is reported as a failure even for a
        // key of another platform. The conversion from text sits inside the try too, and what it
        // throws is logged in the same way.
        const auto folderType = client_base::toFolderType(json::extractField<std::string, error_handling::TracedError>(
            "extracting folder type", object, "folderType"));
        if (!isStoreRelease(key)) {
            service_library::Logger::Error("Message 'ShowFolder' does not support other platforms than qov at the "
                                           "moment.");
            return;
        }
        publishAction<communication::QovShowGameFolderAction>(key, folderType);
    } catch (const std::exception& error) {
        // The appended error text tells which of the two members was at fault, as the fixed part
        // of the message names both.
        logCommandFailure(
            fmt::format("Message 'ShowFolder' does not contain either 'gameReleaseKey' or 'folderType' argument! {}",
                        gameCommandErrorText(error)));
    }
}

void GameMessageHandler::onImportFolder(const ArgumentsPtr& arguments)
{
    try {
        const Poco::JSON::Object& object = requiredArguments(arguments);
        const auto key = fieldReleaseKey("extracting GRK", object, "gameReleaseKey");
        // Not const, so that the title can be moved into the action below; with const the move
        // would quietly become a copy.
        auto title =
            json::extractField<std::string, error_handling::TracedError>("extracting title", object, "gameTitle");
        if (!isStoreRelease(key)) {
            service_library::Logger::Error("Message 'ImportFolder' does not support other platforms than qov!");
            return;
        }
        publishAction<communication::QovImportFolderAction>(key, std::move(title));
    } catch (const std::exception& error) {
        // Reading the title can end here too; the error text at the end shows which read failed.
        logCommandFailure(fmt::format("Message 'ImportFolder' does not contain 'gameReleaseKey' argument! {}",
                                      gameCommandErrorText(error)));
    }
}

void GameMessageHandler::onPreviewBuild(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    // All reading and publishing happens inside the lambda, so it runs under
    // withBranchPasswordMasked(). A return in the lambda leaves just the lambda. Keep new reads of
    // the arguments inside it as well.
    internals::withBranchPasswordMasked(object, [&] {
        const auto key = plainReleaseKey(object, "gameReleaseKey");
        if (!isStoreRelease(key)) {
            service_library::Logger::Info("'PreviewBuild' command is not supported for non-QOV games.");
            return;
        }
        using Err = error_handling::TracedError;
        const auto buildText = json::extractOptionalField<std::string, Err>("PreviewBuild", object, "buildId");
        fundamentals::Optional<std::uint64_t> buildId;
        // The build id travels as text and becomes a 64-bit number here: "120" gives 120. Text can
        // carry values above 2^53, which a JavaScript number can't hold exactly. Without the
        // member buildId stays empty, which is different from build 0.
        if (buildText.hasValue()) {
            buildId = internals::decimalBuildId(*buildText);
        }
        auto branch = json::extractOptionalField<std::string, Err>("PreviewBuild", object, "branch");
        auto password = json::extractOptionalField<std::string, Err>("PreviewBuild", object, "branchPassword");
        // Logs the key alone; the branch password must stay out of such lines.
        service_library::Logger::Debug("'PreviewBuild' command handling for game '{}'.", key.str());
        publishAction<communication::PreviewBuildAction>(key, buildId, std::move(branch), std::move(password));
    });
}

void GameMessageHandler::onPreviewBuildsList(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    // Wrapped like onPreviewBuild(), since this message can carry a branch password too.
    internals::withBranchPasswordMasked(object, [&] {
        const auto key = plainReleaseKey(object, "gameReleaseKey");
        if (!isStoreRelease(key)) {
            service_library::Logger::Info("'PreviewBuildsList' command is not supported for non-QOV games.");
            return;
        }
        // Optional: without it the action goes out with an empty password field and the list is
        // still requested.
        auto password = json::extractOptionalField<std::string, error_handling::TracedError>("PreviewBuildsList",
                                                                                             object, "branchPassword");
        service_library::Logger::Debug("'PreviewBuildsList' command handling for game '{}'.", key.str());
        publishAction<communication::PreviewBuildsListAction>(key, std::move(password));
    });
}

// Collects the valid entries of "Goodies" and publishes them in one action. The platform test
// applies to the entries and not to the outer key, as each entry names its own product.
void GameMessageHandler::onDownloadGoodies(const ArgumentsPtr& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    if (!hasGuardedReleaseKey(object)) {
        return;
    }
    auto key = fieldReleaseKey("extracting GRK", object, "GameReleaseKey");
    const Poco::JSON::Array::Ptr goodies =
        json::extractArray<error_handling::TracedError>("goodies-ids", object, "Goodies");
    std::vector<client_base::ExtrasId> accepted;
    for (std::size_t index = 0; index < goodies->size(); ++index) {
        // The try sits inside the loop, so a broken entry costs only itself. Of three entries, a
        // valid one, a plain string and one of another platform, the first is accepted, the second
        // logged as an error and the third skipped with a warning.
        try {
            const Poco::JSON::Object::Ptr goody = goodies->getObject(static_cast<unsigned int>(index));
            // getObject() returns a null pointer for an element that is not an object; without
            // this test the dereference below would fail. The throw sends the entry to the catch
            // of this same pass.
            if (goody.isNull()) {
                throw error_handling::TracedError("The goody entry " + std::to_string(index) +
                                                  " is not a JSON object.");
            }
            const auto goodyKey = fieldReleaseKey("downloadGoodies-game", *goody, "GameReleaseKey");
            const auto goodyId =
                json::extractField<std::string, error_handling::TracedError>("downloadGoodies-id", *goody, "GoodyId");
            if (!isStoreRelease(goodyKey)) {
                service_library::Logger::Warning("Skipping goody download request for '{} ({})'.", goodyId,
                                                 goodyKey.str());
                continue;
            }
            // The product id comes from the entry's key, not the outer one. A throw from
            // decimalProductId() drops this entry alone.
            accepted.emplace_back(decimalProductId(goodyKey), goodyId);
        } catch (const std::exception& error) {
            service_library::Logger::Error("Failed to extract download goody information. {}",
                                           gameCommandErrorText(error));
        }
    }
    // Published even when no entry was accepted, so receivers must cope with an empty list. The
    // accepted entries keep the order of the message, and duplicates are not removed.
    publishAction<DownloadGoodiesAction>(std::move(key), std::move(accepted));
}

}  // namespace tolvan::frontend_communication
