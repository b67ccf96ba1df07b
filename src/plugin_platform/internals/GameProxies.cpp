/*
 * Turns a plug-in's JSON about games into typed values and signals, and the client's game commands
 * into JSON-RPC messages. An import queues a call on the dispatcher; its answer comes back through
 * a weak listener to responseSuccess() or responseError(), which emit one import signal.
 * Notifications reach the same element parsers through callbacks registered in the constructors. A
 * list is parsed whole or refused, apart from games without a usable id, which are left out. Only
 * the local games proxy keeps state of its own: a map of the last reported states, guarded by a
 * mutex and updated before a signal is emitted.
 */
#include "plugin_platform/internals/GameProxies.h"

#include "fundamentals/StringAlgorithms.h"
#include "plugin_platform/internals/FromJsonArray.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <chrono>
#include <stdexcept>

namespace tolvan::plugin_platform::internals {
namespace {

using error_handling::TracedError;
using external_platforms_fundamentals::ImportedDlc;
using external_platforms_fundamentals::ImportedGame;
using external_platforms_fundamentals::LicenseInfo;
using external_platforms_fundamentals::LicenseType;
using external_platforms_fundamentals::LocalGameState;
using external_platforms_fundamentals::PlatformLocalGamesImportErrorReason;
using external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason;
using service_library::Logger;

// Two minutes, counted by the dispatcher from the moment the call is sent, not from when it is
// queued. When they run out the proxy gets timeoutCode, which both reason functions map to
// Timeout.
constexpr std::chrono::milliseconds gameImportTimeout(120000);

// An owner takes precedence over a type: with "license_owner" "42" and "license_type" "x" the
// result is OtherUserLicense with the external id "42" of this platform, and "x" is not read.
// Without an owner, the text must be one that toLicenseType() accepts.
LicenseInfo parseLicenseInfo(const Poco::JSON::Object::Ptr& licence, const fundamentals::SupportedPlatform& platform)
{
    if (licence->has("license_owner")) {
        return {LicenseType::OtherUserLicense, external_platforms_fundamentals::ExternalUserId(
                                                   platform, json::extractField<std::string, TracedError>(
                                                                 "License owner", *licence, "license_owner"))};
    }
    const std::string type = json::extractField<std::string, TracedError>("License type", *licence, "license_type");
    try {
        // An unknown text arrives here as std::logic_error and leaves as TracedError, the type the
        // response and notification handlers catch.
        return {external_platforms_fundamentals::toLicenseType(type), {}};
    } catch (const std::logic_error& error) {
        // A type another store added later is a field this client cannot read: the game goes the
        // way of any unreadable field (the import refused, the notification ignored), with the
        // proxy's own error line.
        Logger::Warning("Unknown licence type '{}' in a game of platform '{}'.", type, platform);
        throw TracedError("Unreadable licence of a game", error);
    }
}

// A game whose "game_id" is missing, null or blank cannot be named in the library: it is left out,
// logged, and the rest of the list goes on. Anything else malformed still refuses the whole list.
Poco::JSON::Array::Ptr gameProxiesWithUsableIds(const Poco::JSON::Array::Ptr& games,
                                                const fundamentals::SupportedPlatform& platform)
{
    // A null array is handed on as it is, so that fromJsonArray() throws on it instead of an
    // absent list passing for an empty one.
    if (games.isNull()) {
        return games;
    }
    Poco::JSON::Array::Ptr usable(new Poco::JSON::Array);
    for (std::size_t index = 0; index < games->size(); ++index) {
        const auto game = games->getObject(static_cast<unsigned>(index));
        if (!game.isNull()) {
            const Poco::Dynamic::Var id = game->has("game_id") ? game->get("game_id") : Poco::Dynamic::Var();
            // Of three games with the ids "a", "  " and null, only the first is kept. An id that
            // is neither null nor text, such as 42, is kept too and left to the parser to judge.
            if (id.isEmpty() ||
                (id.isString() && fundamentals::string_algorithms::trim(id.extract<std::string>()).empty())) {
                Logger::Warning("Skipping a game of platform '{}' that has no usable id.", platform);
                continue;
            }
        }
        // The raw element is copied, not the object read above, so an element that is no object
        // stays in the list and makes fromJsonArray() refuse it.
        usable->add(games->get(static_cast<unsigned>(index)));
    }
    return usable;
}

// The reverse of what the parsers do: they add the platform to the id the plug-in sent, and here
// only the platform's own product id goes back.
Poco::JSON::Object::Ptr gameIdParams(const fundamentals::GameReleaseKey& key)
{
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    params->set("game_id", key.platformProductId());
    return params;
}

}  // namespace

// Any required field that cannot be read ends the parse by exception, so a caller gets a complete
// game or none. The platform is not in the JSON; it comes from the proxy and goes into the key of
// the game and of each DLC.
ImportedGame parseImportedGame(const Poco::JSON::Object::Ptr& game, const fundamentals::SupportedPlatform& platform)
{
    fundamentals::GameReleaseKey key(platform,
                                     json::extractField<std::string, TracedError>("Game id", *game, "game_id"));
    auto title = json::extractOptionalField<std::string, TracedError>("Game title", *game, "game_title");
    fundamentals::Optional<std::vector<ImportedDlc>> dlcs;
    // The optional stays unset when there is no array, while an empty array sets it to an empty
    // vector, so "not told" and "no DLCs" remain distinct for the receiver.
    if (const auto array = arrayMember(game, "dlcs"); !array.isNull()) {
        std::vector<ImportedDlc> parsed;
        for (std::size_t index = 0; index < array->size(); ++index) {
            const Poco::JSON::Object::Ptr dlc = array->getObject(static_cast<unsigned>(index));
            if (dlc.isNull()) {
                // One broken DLC refuses the whole game; a DLC is not skipped the way a game
                // without an id is.
                throw Poco::NullPointerException("a DLC that is no object");
            }
            fundamentals::GameReleaseKey dlcKey(
                platform, json::extractField<std::string, TracedError>("Game platform id", *dlc, "dlc_id"));
            auto dlcTitle = json::extractOptionalField<std::string, TracedError>("DLC title", *dlc, "dlc_title");
            LicenseInfo licence =
                parseLicenseInfo(json::extractObject<TracedError>("DLC license info", *dlc, "license_info"), platform);
            parsed.emplace_back(std::move(dlcKey), std::move(dlcTitle), std::move(licence));
        }
        dlcs = std::move(parsed);
    }
    LicenseInfo licence =
        parseLicenseInfo(json::extractObject<TracedError>("Game license info", *game, "license_info"), platform);
    return ImportedGame(std::move(key), std::move(title), std::move(dlcs), std::move(licence));
}

// Filtering comes first, so a missing id costs one game, while any other unreadable field in a
// remaining game fails the complete import. The wrapper gives the errors raised inside a common
// message for the proxy's catch.
std::vector<ImportedGame> parseImportedGames(const Poco::JSON::Array::Ptr& games,
                                             const fundamentals::SupportedPlatform& platform)
{
    return wrappingLogicErrors("error parsing ImportedGames", [&] {
        return fromJsonArray<ImportedGame>(
            gameProxiesWithUsableIds(games, platform),
            [&](const Poco::JSON::Object::Ptr& game) { return parseImportedGame(game, platform); });
    });
}

// Used both for the elements of an import and for a single status notification, so the two accept
// the same forms of a state: an integer or a text.
LocalGame parseLocalGame(const Poco::JSON::Object::Ptr& game, const fundamentals::SupportedPlatform& platform)
{
    return wrappingLogicErrors("error parsing Local Game", [&] {
        fundamentals::GameReleaseKey key(platform,
                                         json::extractField<std::string, TracedError>("Game ID", *game, "game_id"));
        // A missing state becomes an empty value, which is neither integer nor text and so ends at
        // the throw below.
        const Poco::Dynamic::Var state =
            game->has("local_game_state") ? game->get("local_game_state") : Poco::Dynamic::Var();
        // Poco counts a boolean as an integer, so without the second test a state of true would be
        // taken as the number 1. An integer is used directly as the enum's value; only a text goes
        // through toLocalGameState().
        if (state.isInteger() && !state.isBoolean()) {
            return LocalGame{std::move(key), static_cast<LocalGameState>(state.convert<std::uint32_t>())};
        }
        if (state.isString()) {
            return LocalGame{std::move(key),
                             external_platforms_fundamentals::toLocalGameState(state.extract<std::string>())};
        }
        throw std::logic_error("Local game state is neither int nor string");
    });
}

std::vector<LocalGame> parseLocalGames(const Poco::JSON::Array::Ptr& games,
                                       const fundamentals::SupportedPlatform& platform)
{
    return wrappingLogicErrors("error parsing LocalGames", [&] {
        return fromJsonArray<LocalGame>(
            gameProxiesWithUsableIds(games, platform),
            [&](const Poco::JSON::Object::Ptr& game) { return parseLocalGame(game, platform); });
    });
}

// Maps the error code of a failed import to the reason shown to the importer's user. Timeout and
// Aborted stand for the codes the dispatcher itself sets in its sweep; the small positive codes
// come from the plug-in.
PlatformOwnedGamesImportErrorReason ownedGamesImportReason(long long code)
{
    switch (code) {
    case 1:
        return PlatformOwnedGamesImportErrorReason::AuthenticationRequiredError;
    // The three backend failures share one reason. Code 3, logged by the dispatcher as "Backend
    // timeout", is therefore BackendError and not Timeout.
    case 2:
    case 3:
    case 4:
        return PlatformOwnedGamesImportErrorReason::BackendError;
    case 5:
        return PlatformOwnedGamesImportErrorReason::BackendTooManyRequests;
    case 6:
        return PlatformOwnedGamesImportErrorReason::BackendUnknownResponse;
    case 101:
        return PlatformOwnedGamesImportErrorReason::NetworkError;
    case JsonRpcDispatcher::timeoutCode:
        return PlatformOwnedGamesImportErrorReason::Timeout;
    case JsonRpcDispatcher::abortedCode:
        return PlatformOwnedGamesImportErrorReason::Aborted;
    default:
        return PlatformOwnedGamesImportErrorReason::UnknownError;
    }
}

// Only the dispatcher's own two codes are told apart. Code 101, a NetworkError for owned games, is
// UnknownError here.
PlatformLocalGamesImportErrorReason localGamesImportReason(long long code)
{
    switch (code) {
    case JsonRpcDispatcher::timeoutCode:
        return PlatformLocalGamesImportErrorReason::Timeout;
    case JsonRpcDispatcher::abortedCode:
        return PlatformLocalGamesImportErrorReason::Aborted;
    default:
        return PlatformLocalGamesImportErrorReason::UnknownError;
    }
}

// The callbacks hold a bare this and are not taken back by the proxy, so the proxy must live for
// as long as the dispatcher may deliver these notifications. shared_from_this() cannot be used yet
// at this point, as no shared_ptr owns the object during construction.
PluginOwnedGamesProxy::PluginOwnedGamesProxy(JsonRpcDispatcher& dispatcher,
                                             const fundamentals::SupportedPlatform& platform)
    : m_dispatcher(dispatcher), m_platform(platform)
{
    m_dispatcher.registerOnNotificationCallback(
        "owned_game_added", [this](const Poco::JSON::Object::Ptr& params) { onGameAddedOrUpdated(params, true); });
    m_dispatcher.registerOnNotificationCallback(
        "owned_game_updated", [this](const Poco::JSON::Object::Ptr& params) { onGameAddedOrUpdated(params, false); });
    m_dispatcher.registerOnNotificationCallback(
        "owned_game_removed", [this](const Poco::JSON::Object::Ptr& params) { onGameRemoved(params); });
}

// Returns at once with the call merely queued; the result arrives later as importSuccess or
// importError. The proxy must be owned by a shared_ptr, or shared_from_this() throws
// std::bad_weak_ptr.
void PluginOwnedGamesProxy::importOwnedGames()
{
    m_dispatcher.callMethod("import_owned_games", {}, std::make_shared<ImportOwnedGamesListener>(shared_from_this()),
                            gameImportTimeout, false);
}

// Emits exactly one signal on each path: importSuccess with the parsed list, or importError when
// the list is absent or refused. An empty array is a success with no games.
void PluginOwnedGamesProxy::responseSuccess(const Poco::JSON::Object::Ptr& result)
{
    const auto games = arrayMember(result, "owned_games");
    if (games.isNull()) {
        Logger::Error("responseSuccess: no 'owned_games' in response");
        emit importError(PlatformOwnedGamesImportErrorReason::UnknownError, {}, {});
        return;
    }
    std::vector<ImportedGame> parsed;
    try {
        parsed = parseImportedGames(games, m_platform);
    } catch (const TracedError& error) {
        Logger::Error("parseImportedGames error: {}", error.what());
        emit importError(PlatformOwnedGamesImportErrorReason::UnknownError, {}, {});
        return;
    }
    // Reached only after the whole list was read, so receivers do not see part of an import.
    emit importSuccess(parsed);
}

// The code alone decides the reason; type and text are passed along for the receiver, and the
// error's data is not used.
void PluginOwnedGamesProxy::responseError(long long code, const JsonRpcErrorInternalType& internalType,
                                          const JsonRpcErrorMessage& message, const Poco::JSON::Object::Ptr&)
{
    const auto [type, text] = pluginErrorTexts(internalType, message);
    emit importError(ownedGamesImportReason(code), type, text);
}

// Both notifications carry the same "owned_game" object, so they share the parsing and differ only
// in the signal and the log text. A game that cannot be read is logged and dropped without a
// signal.
void PluginOwnedGamesProxy::onGameAddedOrUpdated(const Poco::JSON::Object::Ptr& params, bool added)
{
    const auto game = objectMember(params, "owned_game");
    if (game.isNull()) {
        if (added) {
            Logger::Warning("No game for added owned game. Ignoring notification.");
        } else {
            Logger::Warning("No game for updated owned game. Ignoring notification.");
        }
        return;
    }
    fundamentals::Optional<ImportedGame> parsed;
    try {
        parsed = parseImportedGame(game, m_platform);
    } catch (const TracedError& error) {
        Logger::Error("parseOwnedGame error: {}", error.what());
        return;
    }
    if (added) {
        emit gameAdded(*parsed);
    } else {
        emit gameUpdated(*parsed);
    }
}

void PluginOwnedGamesProxy::onGameRemoved(const Poco::JSON::Object::Ptr& params)
{
    const std::string id = json::extractField<std::string, TracedError>("Removed game id", *params, "game_id");
    if (id.empty()) {
        Logger::Warning("No game id for removed owned game. Ignoring notification.");
        return;
    }
    // The plug-in names just its own id, and the proxy's platform completes the key, which makes
    // it equal to the key built when the game was imported.
    emit gameRemoved(fundamentals::GameReleaseKey(m_platform, id));
}

// As with the owned games, the registered callback keeps a bare this, and both the dispatcher and
// the platform are held by reference and must outlive the proxy.
PluginLocalGamesProxy::PluginLocalGamesProxy(JsonRpcDispatcher& dispatcher,
                                             const fundamentals::SupportedPlatform& platform)
    : m_dispatcher(dispatcher), m_platform(platform)
{
    m_dispatcher.registerOnNotificationCallback(
        "local_game_status_changed", [this](const Poco::JSON::Object::Ptr& params) { onStatusChanged(params); });
}

void PluginLocalGamesProxy::importLocalGames()
{
    m_dispatcher.callMethod("import_local_games", {}, std::make_shared<ImportLocalGamesListener>(shared_from_this()),
                            gameImportTimeout, false);
}

// Takes the mutex because the dispatcher's thread may be rewriting the map at the same moment. The
// state is returned by value, so the caller keeps nothing that points into the map.
LocalGameState PluginLocalGamesProxy::gameStatus(const fundamentals::GameReleaseKey& game) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_states.find(game);
    // find() and not operator[], which would add an entry for each game merely asked about.
    return found == m_states.end() ? LocalGameState::None : found->second;
}

// An import replaces the known picture of installed games: what it lists is stored, and what it
// leaves out is set to None. If the list is refused, m_states stays as it was.
void PluginLocalGamesProxy::responseSuccess(const Poco::JSON::Object::Ptr& result)
{
    const auto games = arrayMember(result, "local_games");
    if (games.isNull()) {
        Logger::Error("responseSuccess: no 'local_games' in response");
        emit importError(PlatformLocalGamesImportErrorReason::UnknownError, {}, {});
        return;
    }
    std::vector<LocalGame> parsed;
    try {
        parsed = parseLocalGames(games, m_platform);
    } catch (const TracedError& error) {
        Logger::Error("parseLocalGames error: {}", error.what());
        emit importError(PlatformLocalGamesImportErrorReason::UnknownError, {}, {});
        return;
    }
    external_platforms_fundamentals::LocalGameStateMap states;
    for (const LocalGame& game : parsed) {
        // A game listed twice keeps the state of its last entry.
        states[game.key] = game.state;
    }
    {
        // Reset and refill happen under one lock, so gameStatus() cannot catch a listed game at
        // the None in between.
        const std::lock_guard lock(m_mutex);
        // With A and B known and an import that lists only A, B becomes None and its entry stays
        // in the map. The signal below carries the imported states alone, so B is not in it.
        for (auto& [key, state] : m_states) {
            state = LocalGameState::None;
        }
        for (const auto& [key, state] : states) {
            m_states[key] = state;
        }
    }
    // Emitted after the lock is released: m_mutex is not recursive, and a directly called receiver
    // that asks gameStatus() would otherwise block for good.
    emit importSuccess(states);
}

void PluginLocalGamesProxy::responseError(long long code, const JsonRpcErrorInternalType& internalType,
                                          const JsonRpcErrorMessage& message, const Poco::JSON::Object::Ptr&)
{
    const auto [type, text] = pluginErrorTexts(internalType, message);
    emit importError(localGamesImportReason(code), type, text);
}

// Changes the one reported game and leaves the others alone, unlike an import. A game not seen
// before gets an entry here.
void PluginLocalGamesProxy::onStatusChanged(const Poco::JSON::Object::Ptr& params)
{
    const auto object = objectMember(params, "local_game");
    if (object.isNull()) {
        Logger::Warning("No local game info for local game state changed. Ignoring notification.");
        return;
    }
    fundamentals::Optional<LocalGame> game;
    try {
        game = parseLocalGame(object, m_platform);
    } catch (const TracedError& error) {
        Logger::Error("parseLocalGame error: {}", error.what());
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_states[game->key] = game->state;
    }
    // The map is already updated and unlocked, so a receiver calling gameStatus() gets the new
    // state.
    emit gameStatusChanged(game->key, game->state);
}

// A notification has no id and so no answer: returning means only that the message was handed to
// the transport, not that the game was installed. The same holds for launching, uninstalling and
// the two client commands below.
void PluginGameInstallerProxy::install(const fundamentals::GameReleaseKey& key)
{
    m_dispatcher.notify("install_game", gameIdParams(key), false);
}

void PluginGameLauncherProxy::launch(const fundamentals::GameReleaseKey& key)
{
    m_dispatcher.notify("launch_game", gameIdParams(key), false);
}

void PluginGameUninstallerProxy::uninstall(const fundamentals::GameReleaseKey& key)
{
    m_dispatcher.notify("uninstall_game", gameIdParams(key), false);
}

std::shared_ptr<PluginPlatformClientKillerProxy> PluginPlatformClientKillerProxy::create(JsonRpcDispatcher& dispatcher)
{
    return std::make_shared<PluginPlatformClientKillerProxy>(dispatcher);
}

void PluginPlatformClientKillerProxy::shutdown()
{
    // The null params go out as an empty object, since notify() replaces them.
    m_dispatcher.notify("shutdown_platform_client", {}, false);
}

std::shared_ptr<PluginPlatformClientLauncherProxy>
PluginPlatformClientLauncherProxy::create(JsonRpcDispatcher& dispatcher)
{
    return std::make_shared<PluginPlatformClientLauncherProxy>(dispatcher);
}

void PluginPlatformClientLauncherProxy::launch()
{
    m_dispatcher.notify("launch_platform_client", {}, false);
}

}  // namespace tolvan::plugin_platform::internals
