#include "client_application/ExternalUrlHandler.h"

#include "backend_apis/CachedItemsProviders.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Constants.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/StringAlgorithms.h"
#include "games_db/GamesDbReleaseProvider.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "service_library/Logger.h"
#include "user_library/CacheManagement.h"
#include "user_library/internals/HeldReleases.h"
#include "website_data/UserDataMonitor.h"
#include "json/Object.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>

namespace tolvan::client_application {

using service_library::Logger;
namespace {

using fundamentals::Optional;
using fundamentals::ProductId;
namespace string_algorithms = fundamentals::string_algorithms;

constexpr std::string_view unsafeCommandsKey = "enableUnsafeProtocolCommands";

// The value of the switch: a boolean, a number (not zero is on) or the texts "true", "false", "1"
// and "0". The generic conversion would read any object, array or other text as on, which must not
// open the commands that install or start software; those throw.
bool unsafeProtocolCommandsSwitchValue(const Poco::Dynamic::Var& value)
{
    if (value.isBoolean()) {
        return value.extract<bool>();
    }
    if (value.isNumeric()) {
        return value.convert<double>() != 0;
    }
    if (value.isString()) {
        const std::string text = string_algorithms::foldCase(value.extract<std::string>());
        if (text == "true" || text == "1") {
            return true;
        }
        if (text == "false" || text == "0") {
            return false;
        }
    }
    throw error_handling::TracedError("The value is no boolean.");
}

// The switch of "config.json": off unless the file's object holds the key with a value that reads
// as a bool.
bool readUnsafeProtocolCommandsSwitch()
{
    bool enabled = false;
    try {
        const std::string& path = fundamentals::constants::globalConfigurationFilePath;
        if (!std::filesystem::exists(path)) {
            return false;
        }
        std::ifstream stream(path, std::ios::binary);
        if (!stream) {
            throw error_handling::TracedError("The global configuration file cannot be opened.");
        }
        std::ostringstream text;
        text << stream.rdbuf();
        const Optional<json::Object> configuration = json::Object::parse(text.str());
        if (!configuration.hasValue() || !configuration->has(unsafeCommandsKey)) {
            return false;
        }
        enabled = unsafeProtocolCommandsSwitchValue(configuration->underlying().get(std::string(unsafeCommandsKey)));
    } catch (const std::exception&) {
        Logger::Warning("Incorrect value for field 'enableUnsafeProtocolCommands' in config.json");
        return false;
    }
    if (enabled) {
        Logger::Info("Enhanced qovtolvan:// protocol commands enabled");
    }
    return enabled;
}

// A store product id of a link: decimal digits only, so that nothing else of a link is ever used
// as an id.
// A refusal of the link, the link shown on one line.
CommandDecision refusedLink(const std::string& url, const std::string& why)
{
    return CommandDecision::refused(
        fmt::format("the link {} {}", string_algorithms::escapeControlCharacters(url), why));
}

CommandDecision takenLink(const std::string& url, const std::string& what)
{
    return CommandDecision::taken(fmt::format("the link {} {}", string_algorithms::escapeControlCharacters(url), what));
}

ProductId productIdOfLink(const std::string& text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw error_handling::TracedError(fmt::format("'{}' is not a product id.", text));
    }
    return ProductId(text);
}

using LinkedGame = ExternalUrlHandler::LinkedGame;

// What each kind of link needs of the game it names, so what becomes of it:
//
// | link               | installed | in the library only       | library not known yet     | unknown                |
// |--------------------|-----------|---------------------------|---------------------------|------------------------|
// | focusGame          | followed  | followed                  | followed                  | refused: names no game |
// | openGameView       | followed  | followed                  | followed                  | refused: names no game |
// | installationScreen | followed  | followed                  | followed                  | refused: names no game |
// | installGame        | followed  | followed                  | followed                  | that game is left out  |
// | refreshGame        | followed  | followed                  | followed                  | that game is left out  |
// | launchGame         | followed  | refused: is not installed | refused: is not installed | refused: names no game |
// | installDlc         | followed  | refused: is not installed | refused: is not installed | refused: names no game |
// | anything else      | refused   | refused                   | refused                   | refused                |
//
// While the library is not known (a link that started the client comes as its page loads, often
// before the library service has answered) the client cannot tell a game of the user's from no
// game, and follows such a link as it did; the game's view or the install then says what it finds.
// A value that is no game (malformed) is refused by each command as it reads it, before this.
// openStoreUrl names no game: its address decides.
struct LinkGameNeed {
    std::string_view command;
    // The least the client must know of the game.
    LinkedGame least;
};

constexpr LinkGameNeed linkGameNeeds[] = {
    {"focusGame", LinkedGame::LibraryNotKnown},
    {"openGameView", LinkedGame::LibraryNotKnown},
    {"installationScreen", LinkedGame::LibraryNotKnown},
    {"installGame", LinkedGame::LibraryNotKnown},
    {"refreshGame", LinkedGame::LibraryNotKnown},
    {"launchGame", LinkedGame::Installed},
    {"installDlc", LinkedGame::Installed},
};

// Why a link of the command is not followed for a game the client knows this well; empty when it is.
Optional<std::string> linkGameRefusalReason(std::string_view command, LinkedGame game)
{
    const auto* need = std::find_if(std::begin(linkGameNeeds), std::end(linkGameNeeds),
                                    [command](const LinkGameNeed& row) { return row.command == command; });
    if (need == std::end(linkGameNeeds)) {
        return std::string("names no game this client follows such a link for");
    }
    if (game >= need->least) {
        return fundamentals::nullOpt;
    }
    if (game != LinkedGame::Unknown) {
        return std::string("names a game that is not installed");
    }
    return std::string("names no game");
}

}  // namespace

ExternalUrlHandler::ExternalUrlHandler(std::string initialUrl, GameQuery games)
    : m_initialUrl(std::move(initialUrl)), m_unsafeCommandsEnabled(readUnsafeProtocolCommandsSwitch()),
      m_games(games ? std::move(games) : GameQuery(&ExternalUrlHandler::gameOfTheClient)),
      m_commands{
          {"focusGame", {&ExternalUrlHandler::handleFocusGameCommand, false}},
          {"installDlc", {&ExternalUrlHandler::handleInstallDlcCommand, true}},
          {"installGame", {&ExternalUrlHandler::handleInstallGameCommand, true}},
          {"launchGame", {&ExternalUrlHandler::handleLaunchGameCommand, true}},
          {"openGameView", {&ExternalUrlHandler::handleOpenGameViewCommand, false}},
          {"openStoreUrl", {&ExternalUrlHandler::handleOpenStoreUrlCommand, false}},
          {"refreshGame", {&ExternalUrlHandler::handleRefreshGameCommand, false}},
          {"installationScreen", {&ExternalUrlHandler::handleInstallationScreenCommand, false}},
      }
{
}

ExternalUrlHandler::~ExternalUrlHandler() = default;

ExternalUrlHandler::LinkedGame ExternalUrlHandler::gameOfTheClient(const fundamentals::GameReleaseKey& key)
{
    if (const auto productId = fundamentals::tryToProductId(key);
        productId.hasValue() && product_management::InstalledProducts::Instance().hasProduct(*productId)) {
        return LinkedGame::Installed;
    }
    const unsigned long long userId = website_data::UserDataMonitor::Instance().userId();
    const auto& held = user_library::internals::HeldReleases::Instance();
    // A library announced without a single game is known: a game not in it is no game of the user's.
    if (userId == 0 || !held.announcedFor(userId)) {
        return LinkedGame::LibraryNotKnown;
    }
    return held.find(userId, key).hasValue() ? LinkedGame::InLibrary : LinkedGame::Unknown;
}

Optional<std::string> ExternalUrlHandler::gameRefusalReason(const std::string& url, std::string_view command,
                                                            const fundamentals::GameReleaseKey& key) const
{
    auto reason = linkGameRefusalReason(command, m_games(key));
    if (reason.hasValue()) {
        Logger::Warning("The link {} is not followed for {}: it {}.", string_algorithms::escapeControlCharacters(url),
                        key.str(), *reason);
    }
    return reason;
}

Optional<CommandDecision> ExternalUrlHandler::gameRefusal(const std::string& url, std::string_view command,
                                                          const fundamentals::GameReleaseKey& key) const
{
    const auto reason = gameRefusalReason(url, command, key);
    if (!reason.hasValue()) {
        return fundamentals::nullOpt;
    }
    return refusedLink(url, *reason);
}

void ExternalUrlHandler::handleInitialUrl()
{
    if (!m_initialUrl.empty()) {
        static_cast<void>(handleExternalUrl(m_initialUrl));
    }
}

CommandDecision ExternalUrlHandler::handleExternalUrl(const std::string& url)
{
    const Tokens tokens = string_algorithms::split(url, '/', false);
    if (tokens.size() < 3) {
        Logger::Error("Received external command from URL, but in the wrong format: {}.", url);
        return refusedLink(url, "is not in the form qovtolvan://<command>/<value>");
    }
    const auto command = m_commands.find(tokens[1]);
    if (command == m_commands.end()) {
        Logger::Error("No handler for protocol command: {}", url);
        return refusedLink(url, "names no command this client knows");
    }
    if (command->second.needsUnsafeCommands && !m_unsafeCommandsEnabled) {
        Logger::Warning("Received command '{}', but enhanced protocol commands are disabled.", url);
        return refusedLink(url, fmt::format("is refused: links that install or start software are off (\"{}\" in the "
                                            "machine's config.json)",
                                            unsafeCommandsKey));
    }
    Logger::Info("Handling protocol command: '{}'.", url);
    try {
        return (this->*(command->second.operation))(url, tokens);
    } catch (const std::exception& error) {
        const std::string reason = error_handling::shortErrorMessage(error);
        Logger::Error("An error has occurred while handling '{}': {}", url, reason);
        return refusedLink(url, "is not valid: " + string_algorithms::escapeControlCharacters(reason));
    }
}

CommandDecision ExternalUrlHandler::handleFocusGameCommand(const std::string& url, const Tokens& tokens)
{
    // A value that is no release key throws: the link is refused with the reason.
    const fundamentals::GameReleaseKey key(tokens.at(2));
    if (auto refusal = gameRefusal(url, "focusGame", key)) {
        return std::move(*refusal);
    }
    emit focusGame(key);
    return takenLink(url, "shows the game");
}

CommandDecision ExternalUrlHandler::handleInstallDlcCommand(const std::string& url, const Tokens& tokens)
{
    if (tokens.size() < 4) {
        Logger::Error("Received external command from url, but in the wrong format: {}.", url);
        return refusedLink(url, "is not in the form qovtolvan://installDlc/<game id>/<DLC ids>");
    }
    const ProductId productId = productIdOfLink(tokens[2]);
    std::set<ProductId> dlcIds;
    for (const std::string& piece : string_algorithms::split(tokens[3], ',', false)) {
        dlcIds.insert(productIdOfLink(piece));
    }
    if (auto refusal = gameRefusal(url, "installDlc", fundamentals::GameReleaseKey(productId))) {
        return std::move(*refusal);
    }
    emit installDlcs(productId, dlcIds);
    return takenLink(url, "asks for the install of the downloadable content");
}

CommandDecision ExternalUrlHandler::handleInstallGameCommand(const std::string& url, const Tokens& tokens)
{
    std::size_t asked = 0;
    std::string invalid;
    for (auto segment = std::next(tokens.begin(), 2); segment != tokens.end(); ++segment) {
        try {
            const std::vector<std::string> pieces = string_algorithms::split(*segment, ',', false);
            if (pieces.empty()) {
                throw error_handling::TracedError("The segment names no product.");
            }
            const ProductId productId = productIdOfLink(pieces[0]);
            const fundamentals::language::Language language = pieces.size() > 1
                                                                  ? fundamentals::language::Language(pieces[1])
                                                                  : fundamentals::language::defaultClientLanguage;
            if (const auto reason = gameRefusalReason(url, "installGame", fundamentals::GameReleaseKey(productId))) {
                invalid = fmt::format("product {} {}", productId.str(), *reason);
                continue;
            }
            emit installGame(productId, language);
            ++asked;
        } catch (const std::exception& error) {
            Logger::Warning("Provided urlProtocol parameters are invalid {}; error: {}", url, error.what());
            invalid = error_handling::shortErrorMessage(error);
        }
    }
    if (asked == 0) {
        return refusedLink(
            url, "names no game to install" +
                     (invalid.empty() ? std::string() : ": " + string_algorithms::escapeControlCharacters(invalid)));
    }
    return takenLink(url, "opens the install of the game");
}

CommandDecision ExternalUrlHandler::handleLaunchGameCommand(const std::string& url, const Tokens& tokens)
{
    const ProductId productId = productIdOfLink(tokens.at(2));
    if (auto refusal = gameRefusal(url, "launchGame", fundamentals::GameReleaseKey(productId))) {
        return std::move(*refusal);
    }
    emit launchGame(productId);
    return takenLink(url, "starts the game");
}

CommandDecision ExternalUrlHandler::handleOpenGameViewCommand(const std::string& url, const Tokens& tokens)
{
    const Optional<fundamentals::GameReleaseKey> releaseKey = fundamentals::tryToGameReleaseKey(tokens.at(2));
    if (!releaseKey.hasValue()) {
        Logger::Error("Open game view command failed to convert '{}' to a GRK.", tokens.at(2));
        return refusedLink(url, "names no game");
    }
    if (auto refusal = gameRefusal(url, "openGameView", *releaseKey)) {
        return std::move(*refusal);
    }
    emit openGameView(*releaseKey);
    return takenLink(url, "shows the game's view");
}

CommandDecision ExternalUrlHandler::handleOpenStoreUrlCommand(const std::string& url, const Tokens& tokens)
{
    auto first = std::next(tokens.begin(), 2);
    if (first != tokens.end() &&
        (string_algorithms::foldCase(*first) == "https:" || string_algorithms::foldCase(*first) == "http:")) {
        ++first;
    }
    std::string address = "https://";
    for (auto piece = first; piece != tokens.end(); ++piece) {
        address += (piece == first ? "" : "/") + *piece;
    }
    // The host must end where the embed host ends: "https://store.example.evil" is not the store.
    const std::string storeHost = preferences::ConfigurationProvider::instance().embedHost(true);
    const bool allowed = address.size() >= storeHost.size() && string_algorithms::startsWith(address, storeHost) &&
                         (address.size() == storeHost.size() || address[storeHost.size()] == '/');
    if (!allowed) {
        Logger::Warning("Provided URL is not allowed for Store.");
        return refusedLink(url, "names no page of the store");
    }
    Logger::Info("Requested to load URL from protocol {}", address);
    emit openStoreUrl(address);
    return takenLink(url, "opens the store's page");
}

CommandDecision ExternalUrlHandler::handleRefreshGameCommand(const std::string& url, const Tokens& tokens)
{
    const std::string& path = tokens.at(2);
    const std::vector<std::string> pieces = string_algorithms::split(path, '?', false);
    if (pieces.size() > 2) {
        throw error_handling::TracedError(
            fmt::format("Cannot parse '{}' as refresh command path, too many '?' characters.", path));
    }
    Optional<std::string> noCache;
    if (pieces.size() == 2) {
        const std::vector<std::string> parameters = string_algorithms::split(pieces[1], '&', false);
        if (parameters.size() > 1) {
            Logger::Warning("Too many arguments in the tolvan protocol refreshGame command with path '{}'.", path);
        }
        for (const std::string& parameter : parameters) {
            const std::vector<std::string> nameAndValue = string_algorithms::split(parameter, '=', false);
            if (nameAndValue.size() != 2) {
                throw error_handling::TracedError(
                    fmt::format("Invalid parameter of in refreshGame command URL path '{}'.", path));
            }
            if (nameAndValue[0] == "_nocache") {
                noCache = nameAndValue[1];
            }
        }
    }
    std::set<fundamentals::GameReleaseKey> named;
    for (const std::string& key : string_algorithms::split(pieces.at(0), ',', false)) {
        named.insert(fundamentals::toGameReleaseKey(key));
    }
    // Only the games the client knows are refreshed; a link that names none changes nothing.
    std::set<fundamentals::GameReleaseKey> releaseKeys;
    Optional<CommandDecision> refusal;
    for (const auto& key : named) {
        if (auto refused = gameRefusal(url, "refreshGame", key)) {
            refusal = std::move(refused);
        } else {
            releaseKeys.insert(key);
        }
    }
    if (releaseKeys.empty()) {
        return refusal.hasValue() ? std::move(*refusal) : refusedLink(url, "names no game");
    }

    preferences::Preferences& settings = preferences::Preferences::Instance();
    // Before the library has registered its caches there is nothing to empty.
    if (settings.gamesDbNoCacheParam() != noCache &&
        backend_apis::CachedItemsProviders::Instance().hasProvider(
            backend_apis::CachedItemsProviders::RequestIdentifier::GamesDbReleases)) {
        games_db::gamesDbReleaseCachedItemProvider().invalidateAll();
    }
    if (noCache.hasValue()) {
        settings.setGamesDbNoCacheParam(noCache);
    } else {
        settings.removeGamesDbNoCacheParam();
    }
    user_library::cache_management::updateSelectedCacheFromBackends(releaseKeys);
    if (named.size() == 1) {
        emit openGameView(*releaseKeys.begin());
    }
    return takenLink(url, "refreshes the games' data");
}

CommandDecision ExternalUrlHandler::handleInstallationScreenCommand(const std::string& url, const Tokens& tokens)
{
    const ProductId productId = productIdOfLink(tokens.at(2));
    if (auto refusal = gameRefusal(url, "installationScreen", fundamentals::GameReleaseKey(productId))) {
        return std::move(*refusal);
    }
    emit showInstallationScreen(productId);
    return takenLink(url, "shows the game's installation screen");
}

}  // namespace tolvan::client_application
