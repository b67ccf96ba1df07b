/*
 * Declares the parsers and the proxies that present a plug-in to the client as importer,
 * installer, launcher and uninstaller of games. The two importing proxies call the plug-in and
 * wait for an answer through the listeners at the end, which forward to their responseSuccess()
 * and responseError(). The other proxies send a notification and keep no record of it. Each proxy
 * refers to a dispatcher it does not own, so the dispatcher must outlive it.
 */
#pragma once

#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/ProxySupport.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The feature objects of a plug-in platform for games: owned and installed games, installing,
// launching and uninstalling them, and the platform's own client. They run on the thread of the
// plug-in's dispatcher, except gameStatus(), which any thread may call.
namespace tolvan::plugin_platform::internals {

// One installed game as the plug-in reports it.
struct LocalGame {
    fundamentals::GameReleaseKey key;
    external_platforms_fundamentals::LocalGameState state = external_platforms_fundamentals::LocalGameState::None;
};

// Throws when a required field cannot be read. It does not wrap errors itself, as the list version
// does.
external_platforms_fundamentals::ImportedGame parseImportedGame(const Poco::JSON::Object::Ptr& game,
                                                                const fundamentals::SupportedPlatform& platform);
// Leaves out games without a usable id and throws for any other element it cannot read.
std::vector<external_platforms_fundamentals::ImportedGame>
parseImportedGames(const Poco::JSON::Array::Ptr& games, const fundamentals::SupportedPlatform& platform);
// Accepts the state as an integer or as a text; a missing state is an error, not None.
LocalGame parseLocalGame(const Poco::JSON::Object::Ptr& game, const fundamentals::SupportedPlatform& platform);
// Keeps the order and the duplicates of the array; the local games proxy merges duplicates
// afterwards.
std::vector<LocalGame> parseLocalGames(const Poco::JSON::Array::Ptr& games,
                                       const fundamentals::SupportedPlatform& platform);

// Total over all codes: one without a case of its own gives UnknownError.
external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason ownedGamesImportReason(long long code);
external_platforms_fundamentals::PlatformLocalGamesImportErrorReason localGamesImportReason(long long code);

// Holds no games itself: each import or notification is parsed and passed on as a signal. It has
// to be created as a shared_ptr, because importOwnedGames() calls shared_from_this().
class PluginOwnedGamesProxy : public external_platforms_fundamentals::OwnedGamesImporter,
                              public std::enable_shared_from_this<PluginOwnedGamesProxy> {
public:
    PluginOwnedGamesProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform);

    // Logging in or out has no effect on this proxy; an import starts only through
    // importOwnedGames().
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
    void importOwnedGames() override;

    // Public because the import's listener calls these two from outside the class.
    void responseSuccess(const Poco::JSON::Object::Ptr& result);
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       const Poco::JSON::Object::Ptr& data);

private:
    void onGameAddedOrUpdated(const Poco::JSON::Object::Ptr& params, bool added);
    void onGameRemoved(const Poco::JSON::Object::Ptr& params);

    JsonRpcDispatcher& m_dispatcher;
    // A reference, not a copy: the platform object must live at least as long as the proxy.
    const fundamentals::SupportedPlatform& m_platform;
};

// Differs from the owned games proxy in that it remembers states between messages, so that
// gameStatus() can answer without asking the plug-in. It too must be owned by a shared_ptr for
// importLocalGames().
class PluginLocalGamesProxy : public external_platforms_fundamentals::LocalGamesImporter,
                              public std::enable_shared_from_this<PluginLocalGamesProxy> {
public:
    PluginLocalGamesProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform);

    void onLogIn(const std::string&) override {}
    // The remembered states are not cleared at log-out; only an import or a notification changes
    // them.
    void onLogOut() override {}
    void importLocalGames() override;
    // Any thread: the state last reported, None for a game never reported.
    external_platforms_fundamentals::LocalGameState gameStatus(const fundamentals::GameReleaseKey& game) const override;

    void responseSuccess(const Poco::JSON::Object::Ptr& result);
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       const Poco::JSON::Object::Ptr& data);

private:
    void onStatusChanged(const Poco::JSON::Object::Ptr& params);

    JsonRpcDispatcher& m_dispatcher;
    const fundamentals::SupportedPlatform& m_platform;
    // Guards m_states alone. It is mutable so that the const gameStatus() can lock it, and it must
    // not be held while a signal is emitted.
    mutable std::mutex m_mutex;
    // Entries are added or overwritten but not erased; a game that is gone from an import stays
    // here with the state None.
    std::map<fundamentals::GameReleaseKey, external_platforms_fundamentals::LocalGameState> m_states;
};

// Stateless: the key's product id is sent and nothing is reported back through this object. The
// launcher and uninstaller below work alike.
class PluginGameInstallerProxy : public external_platforms_fundamentals::GameInstaller {
public:
    explicit PluginGameInstallerProxy(JsonRpcDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
    void install(const fundamentals::GameReleaseKey& key) override;

private:
    JsonRpcDispatcher& m_dispatcher;
};

class PluginGameLauncherProxy : public external_platforms_fundamentals::GameLauncher {
public:
    explicit PluginGameLauncherProxy(JsonRpcDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
    void launch(const fundamentals::GameReleaseKey& key) override;

private:
    JsonRpcDispatcher& m_dispatcher;
};

class PluginGameUninstallerProxy : public external_platforms_fundamentals::GameUninstaller {
public:
    explicit PluginGameUninstallerProxy(JsonRpcDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
    void uninstall(const fundamentals::GameReleaseKey& key) override;

private:
    JsonRpcDispatcher& m_dispatcher;
};

// Asks the plug-in to close the platform's own client, not a game, so its message needs no game
// id.
class PluginPlatformClientKillerProxy : public external_platforms_fundamentals::PlatformClientKiller,
                                        public std::enable_shared_from_this<PluginPlatformClientKillerProxy> {
public:
    // Returns the object already owned by a shared_ptr, which enable_shared_from_this needs before
    // shared_from_this() can work.
    static std::shared_ptr<PluginPlatformClientKillerProxy> create(JsonRpcDispatcher& dispatcher);
    explicit PluginPlatformClientKillerProxy(JsonRpcDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
    void shutdown() override;

private:
    JsonRpcDispatcher& m_dispatcher;
};

class PluginPlatformClientLauncherProxy : public external_platforms_fundamentals::PlatformClientLauncher,
                                          public std::enable_shared_from_this<PluginPlatformClientLauncherProxy> {
public:
    static std::shared_ptr<PluginPlatformClientLauncherProxy> create(JsonRpcDispatcher& dispatcher);
    explicit PluginPlatformClientLauncherProxy(JsonRpcDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
    void launch() override;

private:
    JsonRpcDispatcher& m_dispatcher;
};

// The listeners of the two imports, holding weak references to their proxies.
using ImportOwnedGamesListener = WeakProxyListener<PluginOwnedGamesProxy>;
using ImportLocalGamesListener = WeakProxyListener<PluginLocalGamesProxy>;

}  // namespace tolvan::plugin_platform::internals
