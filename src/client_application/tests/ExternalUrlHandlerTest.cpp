#include "client_application/ExternalUrlHandler.h"

#include "backend_apis/CachedItemsProviders.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/Constants.h"
#include "games_db/GamesDbReleaseProvider.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/UnusedRequestSender.h"
#include "user_library/AllCachedItemsProviders.h"
#include "user_library/internals/HeldReleases.h"
#include "website_data/UserDataMonitor.h"

#include "preferences/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tolvan::client_application {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::ProductId;
using LinkedGame = ExternalUrlHandler::LinkedGame;

// A handler built after the test's "config.json" was written, with every signal written down.
class ExternalUrlHandlerTest : public preferences::testing_support::SettingsFilesTest {
protected:
    // The preferences singleton outlives each test, so a no-cache value left by an earlier one is
    // dropped first. Otherwise the refresh tests could not tell a changed value from an unchanged
    // one.
    ExternalUrlHandlerTest() { preferences::Preferences::Instance().removeGamesDbNoCacheParam(); }
    ~ExternalUrlHandlerTest() override
    {
        // This runs in the destructor body, before the members go, so the registered providers are
        // removed while m_sender, which was passed in to set them up, still exists.
        backend_apis::CachedItemsProviders::Instance().removeAll();
        preferences::Preferences::Instance().removeGamesDbNoCacheParam();
    }

    // Writes the configuration before constructing the handler, because the handler must find the
    // file when it reads the switch. A null configuration writes nothing, which stands for a
    // missing file. A second call replaces the handler, and the old one takes its connections with
    // it, but m_signals is kept.
    void makeHandler(const Optional<std::string>& configuration, std::string initialUrl = {})
    {
        if (configuration.hasValue()) {
            writeText(systemFile(), *configuration);
        }
        // The lookup captures the fixture and reads m_games on each call, so a test may replace
        // the map after the handler is built. A key that is not in the map counts as Unknown.
        m_handler = std::make_unique<ExternalUrlHandler>(std::move(initialUrl), [this](const GameReleaseKey& key) {
            const auto found = m_games.find(key.str());
            return found == m_games.end() ? LinkedGame::Unknown : found->second;
        });
        ExternalUrlHandler* handler = m_handler.get();
        QObject::connect(handler, &ExternalUrlHandler::openGameView,
                         [this](const GameReleaseKey& key) { m_signals.push_back("openGameView(" + key.str() + ")"); });
        QObject::connect(handler, &ExternalUrlHandler::installGame,
                         [this](const ProductId& id, const fundamentals::language::Language& language) {
                             // The code is read back from the parsed Language, not from the link,
                             // so a link saying EN-us is recorded as en-US.
                             m_signals.push_back("installGame(" + id.str() + ", " + language.code() + ")");
                         });
        QObject::connect(handler, &ExternalUrlHandler::installDlcs,
                         [this](const ProductId& id, const std::set<ProductId>& dlcs) {
                             std::string text = "installDlcs(" + id.str() + ", {";
                             for (const ProductId& dlc : dlcs) {
                                 // A std::set iterates in order without duplicates, so only the
                                 // first element equals *begin() and goes without a separator: the
                                 // DLCs 5, 4, 5 give "{4, 5})".
                                 text += (dlc == *dlcs.begin() ? "" : ", ") + dlc.str();
                             }
                             m_signals.push_back(text + "})");
                         });
        QObject::connect(handler, &ExternalUrlHandler::openStoreUrl,
                         [this](const std::string& url) { m_signals.push_back("openStoreUrl(" + url + ")"); });
        QObject::connect(handler, &ExternalUrlHandler::launchGame,
                         [this](const ProductId& id) { m_signals.push_back("launchGame(" + id.str() + ")"); });
        QObject::connect(handler, &ExternalUrlHandler::focusGame,
                         [this](const GameReleaseKey& key) { m_signals.push_back("focusGame(" + key.str() + ")"); });
        QObject::connect(handler, &ExternalUrlHandler::showInstallationScreen, [this](const ProductId& id) {
            m_signals.push_back("showInstallationScreen(" + id.str() + ")");
        });
    }

    void makeHandlerWithUnsafeCommands() { makeHandler(std::string(R"({"enableUnsafeProtocolCommands": true})")); }

    // Returns only the signals of this one link, because the record is emptied first. It drops the
    // decision that handleExternalUrl returns; a test that needs the decision calls the handler
    // itself and clears m_signals by hand.
    std::vector<std::string> handle(const std::string& url)
    {
        m_signals.clear();
        m_handler->handleExternalUrl(url);
        return m_signals;
    }

    // Taken from the configuration so that the store rows follow whichever host is configured
    // instead of repeating a literal.
    static std::string storeHost() { return preferences::ConfigurationProvider::instance().embedHost(false); }

    // The library's caches, registered as after sign-in, with one games-database release cached.
    void registerLibraryCaches()
    {
        user_library::initializeAllCachedItemsProviders(
            m_sender, [] { return std::uint64_t{7}; }, fundamentals::nullOpt);
        // The release is keyed by product 31, whose key reads qov_31. releaseCached looks up this
        // same key, so it tells whether the cache was emptied since.
        games_db::gamesDbReleaseCachedItemProvider().cacheItem(GameReleaseKey(ProductId("31")), {});
    }

    static bool releaseCached()
    {
        return games_db::gamesDbReleaseCachedItemProvider().item(GameReleaseKey(ProductId("31"))).hasValue();
    }

    // The releases of every refresh of selected caches asked for so far, from the queue of game-data
    // changes, each checked to ask for the backends' pieces.
    std::vector<std::set<GameReleaseKey>> requestedSelectedCacheUpdates()
    {
        using Reason = client_base::GameDataChangedReason;
        // Popping removes the events, so each is appended to m_refreshes and the result grows from
        // call to call. A test therefore looks at size() or back() for the latest refresh, not at
        // the whole list, once it has called this before. An empty queue ends the loop without
        // waiting.
        for (auto event = m_gameData.queue()->tryPop(); event.hasValue(); event = m_gameData.queue()->tryPop()) {
            EXPECT_EQ(event->reasons, (std::set<Reason>{Reason::GamePlay, Reason::GamesDbBackend,
                                                        Reason::LibraryReleaseDataChanged, Reason::ProductApiChanged}));
            m_refreshes.push_back(event->gameReleaseKeys);
        }
        return m_refreshes;
    }

    // Registers the queue for the lifetime of the fixture. It is declared before m_handler, so it
    // is destroyed after it and the handler never outlives the queue it posts to.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    std::vector<std::set<GameReleaseKey>> m_refreshes;
    test_support::UnusedRequestSender m_sender;
    std::unique_ptr<ExternalUrlHandler> m_handler;
    // Signals in the order they were emitted, which matters where one link installs several games.
    std::vector<std::string> m_signals;
    // The games the client knows, by release key; the links of the other tests name these.
    std::map<std::string, LinkedGame> m_games{
        {"qov_5", LinkedGame::Installed},     {"qov_31", LinkedGame::Installed},   {"qov_6", LinkedGame::InLibrary},
        {"qov_7", LinkedGame::InLibrary},     {"qov_9", LinkedGame::InLibrary},    {"qov_32", LinkedGame::InLibrary},
        {"qov_88", LinkedGame::InLibrary},    {"qov_123", LinkedGame::InLibrary},  {"qov_456", LinkedGame::InLibrary},
        {"steam_123", LinkedGame::InLibrary}, {"steam_31", LinkedGame::InLibrary},
    };
};

TEST_F(ExternalUrlHandlerTest, TheUnsafeCommandsSwitchOfTheConfigurationFile)
{
    // A null configuration means that no file is written; warned means the field is present but
    // its value cannot be read as a switch.
    struct Row {
        Optional<std::string> configuration;
        bool enabled;
        bool warned;
    };
    // Numbers count as on unless they are zero, so 1 enables and 0.0 does not. Strings are read
    // too: "TRUE" enables, "0" disables, and "no" is not understood. Objects, arrays and null
    // under the field leave the switch off with a warning. A missing file, a missing field, a
    // top-level array and unparsable JSON leave it off without that warning, since no field value
    // was found to complain about.
    const std::vector<Row> rows{
        {fundamentals::nullOpt, false, false},
        {std::string(R"({"enableUnsafeProtocolCommands": true})"), true, false},
        {std::string(R"({"enableUnsafeProtocolCommands": false, "other": 1})"), false, false},
        {std::string(R"({"enableUnsafeProtocolCommands": 1})"), true, false},
        {std::string(R"({"other": true})"), false, false},
        {std::string(R"([{"enableUnsafeProtocolCommands": true}])"), false, false},
        {std::string(R"({"enableUnsafeProtocolCommands": true)"), false, false},
        {std::string(R"({"enableUnsafeProtocolCommands": {"on": true}})"), false, true},
        {std::string(R"({"enableUnsafeProtocolCommands": [true]})"), false, true},
        {std::string(R"({"enableUnsafeProtocolCommands": null})"), false, true},
        {std::string(R"({"enableUnsafeProtocolCommands": "TRUE"})"), true, false},
        {std::string(R"({"enableUnsafeProtocolCommands": "0"})"), false, false},
        {std::string(R"({"enableUnsafeProtocolCommands": "no"})"), false, true},
        {std::string(R"({"enableUnsafeProtocolCommands": 0.0})"), false, false},
    };
    for (const Row& row : rows) {
        wipeRoots();
        // The capture has to exist before makeHandler, or messages written while the handler is
        // being constructed would be missed by the counts below.
        service_library::LogCapture log;
        makeHandler(row.configuration);
        const std::string text = row.configuration.hasValue() ? *row.configuration : "no file";
        EXPECT_EQ(m_handler->unsafeCommandsEnabled(), row.enabled) << text;
        EXPECT_EQ(log.count("Enhanced qovtolvan:// protocol commands enabled"), row.enabled ? 1U : 0U) << text;
        EXPECT_EQ(log.count("Incorrect value for field 'enableUnsafeProtocolCommands' in config.json"),
                  row.warned ? 1U : 0U)
            << text;
        // The switch decides, whatever the letter case of the command.
        EXPECT_EQ(handle("qovtolvan://LaunchGame/5"),
                  row.enabled ? std::vector<std::string>{"launchGame(5)"} : std::vector<std::string>{})
            << text;
    }
}

// The games named here are in m_games with states that would let each command through: 5 and 31
// are installed and 123 is in the library. The refusal can therefore come only from the switch.
TEST_F(ExternalUrlHandlerTest, CommandsThatInstallOrStartAreRefusedWhileTheSwitchIsOff)
{
    makeHandler(fundamentals::nullOpt);
    for (const std::string url : {"qovtolvan://INSTALLGAME/123", "qovtolvan://installGame/123,en-US",
                                  "qovtolvan://installdlc/31/4,5", "qovtolvan://launchGame/5"}) {
        service_library::LogCapture log;
        EXPECT_TRUE(handle(url).empty()) << url;
        // The message quotes the link exactly as received, including its letter case, although
        // commands are matched without regard to case.
        EXPECT_EQ(log.count("Received command '" + url + "', but enhanced protocol commands are disabled."), 1U);
        // The refusal comes before the handler announces that it is handling the command, so a log
        // never shows a refused command as begun.
        EXPECT_FALSE(log.contains("Handling protocol command"));
    }
    // Focusing a game and showing its installation screen do not depend on the switch.
    EXPECT_EQ(handle("qovtolvan://focusgame/qov_123"), std::vector<std::string>{"focusGame(qov_123)"});
    EXPECT_EQ(handle("qovtolvan://installationScreen/5"), std::vector<std::string>{"showInstallationScreen(5)"});
}

TEST_F(ExternalUrlHandlerTest, CommandsAndTheirPaths)
{
    makeHandlerWithUnsafeCommands();
    // An empty logged text means that the row makes no claim about the log.
    struct Row {
        std::string url;
        std::vector<std::string> emitted;
        std::string logged = {};
    };
    // For installGame each path segment is one game, and its comma-separated fields are an id and
    // an optional language. Empty fields are dropped, extra ones ignored and en-US is the default,
    // so "5,,fr-FR/,/6" installs 5 in fr-FR, skips "," and installs 6 in en-US. A bad segment
    // costs only itself: 77,zz is dropped and 88 still goes. For installDlc one bad id refuses the
    // whole list, repeated ids merge and a third segment is ignored. openGameView takes a bare
    // product id as well as a full key; focusGame needs the full key.
    const std::vector<Row> rows{
        {"qovtolvan://focusGame/steam_123", {"focusGame(steam_123)"}, "Handling protocol command: "},
        {"qovtolvan://focusGame/123", {}, "An error has occurred while handling 'qovtolvan://focusGame/123': "},
        {"qovtolvan://installGame/77,zz/88,de-DE",
         {"installGame(88, de-DE)"},
         "Provided urlProtocol parameters are invalid qovtolvan://installGame/77,zz/88,de-DE; error: "},
        {"qovtolvan://installGame/123,EN-us,x/456", {"installGame(123, en-US)", "installGame(456, en-US)"}},
        {"qovtolvan://installGame/5,,fr-FR/,/6",
         {"installGame(5, fr-FR)", "installGame(6, en-US)"},
         "Provided urlProtocol parameters are invalid"},
        {"qovtolvan://installGame/../7", {"installGame(7, en-US)"}, "'..' is not a product id."},
        {"qovtolvan://installDlc/31/4,5,5", {"installDlcs(31, {4, 5})"}},
        {"qovtolvan://installDlc/31/4,,5/99", {"installDlcs(31, {4, 5})"}},
        {"qovtolvan://installDlc/31",
         {},
         "Received external command from url, but in the wrong format: qovtolvan://installDlc/31."},
        {"qovtolvan://installDlc/31/4,x", {}, "'x' is not a product id."},
        {"qovtolvan://launchGame/5", {"launchGame(5)"}},
        {"qovtolvan://launchGame/5;rm", {}, "'5;rm' is not a product id."},
        {"qovtolvan://openGameView/qov_9", {"openGameView(qov_9)"}},
        {"qovtolvan://openGameView/9", {"openGameView(qov_9)"}},
        {"qovtolvan://openGameView/_9", {}, "Open game view command failed to convert '_9' to a GRK."},
        {"qovtolvan://installationScreen/5", {"showInstallationScreen(5)"}},
        {"qovtolvan://openGameView",
         {},
         "Received external command from URL, but in the wrong format: qovtolvan://openGameView."},
        {"qovtolvan://unknownCommand/1", {}, "No handler for protocol command: qovtolvan://unknownCommand/1"},
    };
    for (const Row& row : rows) {
        // A capture per row keeps a message logged for one link from satisfying the check of the
        // next.
        service_library::LogCapture log;
        EXPECT_EQ(handle(row.url), row.emitted) << row.url;
        if (!row.logged.empty()) {
            EXPECT_TRUE(log.contains(row.logged)) << row.url;
        }
    }
}

// Every kind of link that names a game, for a game installed, one only in the library, one of a
// library not known yet, one the client does not know and a value that is no game: what it answers
// and whether its signal goes.
TEST_F(ExternalUrlHandlerTest, WhatALinkAnswersIsDecidedByTheGameItNames)
{
    // With the switch off, the install and launch rows would be refused before the game's state
    // was looked at.
    makeHandlerWithUnsafeCommands();
    // Replacing the map now works because the lookup reads it at each link. Product 999999 is left
    // out on purpose, which makes it Unknown.
    m_games = {{"qov_1701", LinkedGame::Installed},
               {"qov_1702", LinkedGame::InLibrary},
               {"qov_1703", LinkedGame::LibraryNotKnown}};
    struct Row {
        std::string url;
        // Followed with this signal, or refused with the text ending this way.
        std::string signal;
        // Each row fills either signal or this; an empty refusal selects the branch that expects
        // the link to be followed.
        std::string refusal;
    };
    const std::string notInstalled = "names a game that is not installed";
    // Two rules show in the rows. Viewing, focusing, refreshing, installing and showing the
    // installation screen are refused only for an Unknown game, so a game whose library is not
    // known yet gets the benefit of the doubt. Launching and installing DLCs need Installed: 1702
    // and 1703 are both refused as not installed, while 999999 is refused as no game. A value that
    // cannot be parsed is mostly "not valid", but openGameView reports "_9" as naming no game, and
    // installGame puts the reason for each id after its own text.
    const std::vector<Row> rows{
        {"qovtolvan://openGameView/1701", "openGameView(qov_1701)", ""},
        {"qovtolvan://openGameView/qov_1702", "openGameView(qov_1702)", ""},
        {"qovtolvan://openGameView/1703", "openGameView(qov_1703)", ""},
        {"qovtolvan://openGameView/999999", "", "names no game"},
        {"qovtolvan://openGameView/_9", "", "names no game"},
        {"qovtolvan://focusGame/qov_1701", "focusGame(qov_1701)", ""},
        {"qovtolvan://focusGame/qov_1702", "focusGame(qov_1702)", ""},
        {"qovtolvan://focusGame/qov_1703", "focusGame(qov_1703)", ""},
        {"qovtolvan://focusGame/qov_999999", "", "names no game"},
        {"qovtolvan://focusGame/999999", "", "is not valid: "},
        {"qovtolvan://installationScreen/1701", "showInstallationScreen(1701)", ""},
        {"qovtolvan://installationScreen/1702", "showInstallationScreen(1702)", ""},
        {"qovtolvan://installationScreen/1703", "showInstallationScreen(1703)", ""},
        {"qovtolvan://installationScreen/999999", "", "names no game"},
        {"qovtolvan://installationScreen/x1", "", "is not valid: "},
        {"qovtolvan://installGame/1701", "installGame(1701, en-US)", ""},
        {"qovtolvan://installGame/1702,de-DE", "installGame(1702, de-DE)", ""},
        {"qovtolvan://installGame/1703", "installGame(1703, en-US)", ""},
        {"qovtolvan://installGame/999999", "", "names no game to install: product 999999 names no game"},
        {"qovtolvan://installGame/x1", "", "names no game to install: 'x1' is not a product id."},
        {"qovtolvan://launchGame/1701", "launchGame(1701)", ""},
        {"qovtolvan://launchGame/1702", "", notInstalled},
        {"qovtolvan://launchGame/1703", "", notInstalled},
        {"qovtolvan://launchGame/999999", "", "names no game"},
        {"qovtolvan://launchGame/x1", "", "is not valid: "},
        {"qovtolvan://installDlc/1701/4", "installDlcs(1701, {4})", ""},
        {"qovtolvan://installDlc/1702/4", "", notInstalled},
        {"qovtolvan://installDlc/1703/4", "", notInstalled},
        {"qovtolvan://installDlc/999999/4", "", "names no game"},
        {"qovtolvan://installDlc/x1/4", "", "is not valid: "},
        {"qovtolvan://refreshGame/1701", "openGameView(qov_1701)", ""},
        {"qovtolvan://refreshGame/qov_1702", "openGameView(qov_1702)", ""},
        {"qovtolvan://refreshGame/1703", "openGameView(qov_1703)", ""},
        {"qovtolvan://refreshGame/999999", "", "names no game"},
        {"qovtolvan://refreshGame/_x", "", "is not valid: "},
    };
    for (const Row& row : rows) {
        // handleExternalUrl is called directly to get the decision, so the clearing that handle
        // would do is done here.
        m_signals.clear();
        const CommandDecision decision = m_handler->handleExternalUrl(row.url);
        if (row.refusal.empty()) {
            EXPECT_TRUE(decision.willBeDone()) << row.url << ": " << decision.text;
            EXPECT_EQ(m_signals, std::vector<std::string>{row.signal}) << row.url;
        } else {
            EXPECT_FALSE(decision.willBeDone()) << row.url << ": " << decision.text;
            // The space after the link makes the check match the complete link, not just the start
            // of a longer one.
            EXPECT_NE(decision.text.find("the link " + row.url + " "), std::string::npos) << decision.text;
            EXPECT_NE(decision.text.find(row.refusal), std::string::npos) << row.url << ": " << decision.text;
            EXPECT_TRUE(m_signals.empty()) << row.url;
        }
    }
    // A refresh of known and unknown games refreshes the known ones and opens no view.
    EXPECT_TRUE(m_handler->handleExternalUrl("qovtolvan://refreshGame/1701,999999").willBeDone());
    // The table's refreshGame rows have already queued refreshes, so only the last entry belongs
    // to this link. It holds 1701 alone: the unknown 999999 is left out without refusing the rest.
    EXPECT_EQ(requestedSelectedCacheUpdates().back(), std::set<GameReleaseKey>{GameReleaseKey(ProductId("1701"))});
}

TEST_F(ExternalUrlHandlerTest, StoreAddressesMustBeOnTheStoreHost)
{
    // The switch is off here, so the accepted rows also show that store links do not need it.
    makeHandler(fundamentals::nullOpt);
    const std::string host = storeHost();
    // A null address means that the link must be refused.
    struct Row {
        std::string path;
        Optional<std::string> address;
    };
    const std::vector<Row> rows{
        {"http:/" + host + "/game/x", "https://" + host + "/game/x"},
        {"HTTPS://" + host + "//game//x", "https://" + host + "/game/x"},
        {host + "/game/x", "https://" + host + "/game/x"},
        {host, "https://" + host},
        {"https:/" + host, "https://" + host},
        {"http:/" + host + ".evil.example/game", fundamentals::nullOpt},
        {"http:/" + host + "evil/game", fundamentals::nullOpt},
        {"http:/" + host + "@evil.example/game", fundamentals::nullOpt},
        {"ftp:/" + host + "/game", fundamentals::nullOpt},
        {"http:/evil.example/" + host, fundamentals::nullOpt},
    };
    for (const Row& row : rows) {
        service_library::LogCapture log;
        const std::string url = "qovtolvan://openStoreUrl/" + row.path;
        if (row.address.hasValue()) {
            EXPECT_EQ(handle(url), std::vector<std::string>{"openStoreUrl(" + *row.address + ")"}) << url;
            EXPECT_EQ(log.count("Requested to load URL from protocol " + *row.address), 1U);
        } else {
            EXPECT_TRUE(handle(url).empty()) << url;
            EXPECT_EQ(log.count("Provided URL is not allowed for Store."), 1U) << url;
        }
    }
}

// Follows one stored no-cache value through the steps none, 7, 7, none and 3. The steps depend on
// each other, since each compares its value with the one left by the link before.
TEST_F(ExternalUrlHandlerTest, RefreshGameEmptiesTheReleaseCacheWhenTheNoCacheValueChanges)
{
    makeHandler(fundamentals::nullOpt);
    registerLibraryCaches();
    const std::set<GameReleaseKey> both{GameReleaseKey(ProductId("31")), GameReleaseKey(ProductId("32"))};

    service_library::LogCapture log(8, {"Cache"});
    EXPECT_TRUE(handle("qovtolvan://refreshGame/31,32,31?_nocache=7").empty()) << "two games open no view";
    EXPECT_EQ(preferences::Preferences::Instance().gamesDbNoCacheParam(), Optional<std::string>("7"));
    EXPECT_FALSE(releaseCached());
    // The cache is emptied once for the command, not once for each game named.
    EXPECT_EQ(log.count("'GamesDbReleases' invalidates cached items."), 1U);
    // Both games travel in one event, and the repeated 31 in "31,32,31" collapses in the set.
    EXPECT_EQ(requestedSelectedCacheUpdates(), std::vector<std::set<GameReleaseKey>>{both});

    // The same value again keeps the cache.
    games_db::gamesDbReleaseCachedItemProvider().cacheItem(GameReleaseKey(ProductId("31")), {});
    // The release had to be put back first, because the previous link emptied the cache and a kept
    // cache could not be told from an empty one.
    EXPECT_TRUE(handle("qovtolvan://refreshGame/31,32?_nocache=7").empty());
    EXPECT_TRUE(releaseCached());
    // The list is cumulative: one refresh from the first link and one from this. An unchanged
    // value spares the games-database cache but still asks for the refresh.
    EXPECT_EQ(requestedSelectedCacheUpdates().size(), 2U);

    // Without a value the stored one goes, and the cache with it; one game opens its view.
    EXPECT_EQ(handle("qovtolvan://refreshGame/steam_31"), std::vector<std::string>{"openGameView(steam_31)"});
    EXPECT_FALSE(preferences::Preferences::Instance().gamesDbNoCacheParam().hasValue());
    // The link named steam_31, yet the release cached under qov_31 is gone too: a changed value
    // empties the whole cache, not just the entries of the named games.
    EXPECT_FALSE(releaseCached());
    EXPECT_EQ(requestedSelectedCacheUpdates().back(), std::set<GameReleaseKey>{GameReleaseKey("steam_31")});

    // Several parameters: a warning, every one read, the last no-cache value wins.
    games_db::gamesDbReleaseCachedItemProvider().cacheItem(GameReleaseKey(ProductId("31")), {});
    EXPECT_EQ(handle("qovtolvan://refreshGame/31?_nocache=1&x=2&_nocache=3"),
              std::vector<std::string>{"openGameView(qov_31)"});
    // The message quotes everything after the command name, parameters included. The unknown x is
    // passed over without making the link fail.
    EXPECT_EQ(log.count("Too many arguments in the tolvan protocol refreshGame command with path "
                        "'31?_nocache=1&x=2&_nocache=3'."),
              1U);
    EXPECT_EQ(preferences::Preferences::Instance().gamesDbNoCacheParam(), Optional<std::string>("3"));
    EXPECT_FALSE(releaseCached());
}

TEST_F(ExternalUrlHandlerTest, AMalformedRefreshChangesNothing)
{
    makeHandler(fundamentals::nullOpt);
    registerLibraryCaches();
    // A value is stored beforehand so that both kinds of damage would show: overwriting it, and
    // removing it as a link without a value does.
    preferences::Preferences::Instance().setGamesDbNoCacheParam(std::string("5"));
    struct Row {
        std::string path;
        std::string error;
    };
    // A path may have one "?", and each parameter needs exactly one "=". In "31,bad
    // key?_nocache=1" the game 31 and the parameter are both well formed, but the second key is
    // not, and still nothing is applied. The whole path must therefore be parsed before the value
    // is stored, the cache emptied or a refresh queued.
    const std::vector<Row> rows{
        {"31?x?y", "Cannot parse '31?x?y' as refresh command path, too many '?' characters."},
        {"31?_nocache", "Invalid parameter of in refreshGame command URL path '31?_nocache'."},
        {"31?_nocache=1=2", "Invalid parameter of in refreshGame command URL path '31?_nocache=1=2'."},
        {"31,bad key?_nocache=1", "An error has occurred while handling"},
        {"???", "An error has occurred while handling"},
    };
    for (const Row& row : rows) {
        service_library::LogCapture log;
        EXPECT_TRUE(handle("qovtolvan://refreshGame/" + row.path).empty()) << row.path;
        EXPECT_TRUE(log.contains(row.error)) << row.path;
    }
    // Checking once after the loop covers all the rows, since none of them could put back the 5,
    // the cached release or an empty queue after an earlier row had changed it.
    EXPECT_EQ(preferences::Preferences::Instance().gamesDbNoCacheParam(), Optional<std::string>("5"));
    EXPECT_TRUE(releaseCached());
    EXPECT_TRUE(requestedSelectedCacheUpdates().empty());
}

TEST_F(ExternalUrlHandlerTest, BeforeTheLibraryHasItsCachesARefreshStillStoresTheValue)
{
    makeHandler(fundamentals::nullOpt);
    // Makes sure that no provider is registered, so the changed value meets no release cache to
    // empty. The command must still store the value and open the view.
    backend_apis::CachedItemsProviders::Instance().removeAll();
    EXPECT_EQ(handle("qovtolvan://refreshGame/31?_nocache=2"), std::vector<std::string>{"openGameView(qov_31)"});
    EXPECT_EQ(preferences::Preferences::Instance().gamesDbNoCacheParam(), Optional<std::string>("2"));
}

TEST_F(ExternalUrlHandlerTest, TheInitialUrlIsHandledEveryTimeThePagesAreReady)
{
    makeHandler(fundamentals::nullOpt, "qovtolvan://openGameView/9");
    // Called directly and not through handle, so m_signals keeps the results of both calls. The
    // handler does not use up its initial link.
    m_handler->handleInitialUrl();
    m_handler->handleInitialUrl();
    EXPECT_EQ(m_signals, (std::vector<std::string>{"openGameView(qov_9)", "openGameView(qov_9)"}));

    m_signals.clear();
    makeHandler(fundamentals::nullOpt);
    // Started after the handler is built, so only what handleInitialUrl logs is looked at.
    service_library::LogCapture log;
    m_handler->handleInitialUrl();
    EXPECT_TRUE(m_signals.empty());
    // This fragment occurs in the handled, the refused and the no-handler messages alike, so
    // finding none shows that no command was even attempted.
    EXPECT_FALSE(log.contains("protocol command"));
}

// What the client knows of a game, from the installed products and the user's library as it was
// announced: a library announced without a game is known, and a game not in it is no game of the
// user's.
TEST(ExternalUrlHandlerGamesTest, AnAnnouncedLibraryIsKnownEvenWhenItHoldsNoGame)
{
    const test_support::MainDatabaseFolder database;
    // With no product installed, the answers below can come only from the held releases.
    product_management::InstalledProducts::Instance().resetForTesting();
    auto& monitor = website_data::UserDataMonitor::Instance();
    auto& held = user_library::internals::HeldReleases::Instance();
    const unsigned long long userId = 4711;
    monitor.setUserId(userId);
    held.clearForTesting();
    const GameReleaseKey unknown(ProductId("999999"));
    const GameReleaseKey owned(ProductId("1702"));
    EXPECT_EQ(ExternalUrlHandler::gameOfTheClient(unknown), LinkedGame::LibraryNotKnown);
    // Announcing an empty library is different from announcing none: the same key moves from
    // LibraryNotKnown to Unknown, and a link naming it is then refused.
    held.replaceFor(userId, {}, {});
    EXPECT_EQ(ExternalUrlHandler::gameOfTheClient(unknown), LinkedGame::Unknown);
    held.replaceFor(userId, {owned}, {});
    EXPECT_EQ(ExternalUrlHandler::gameOfTheClient(owned), LinkedGame::InLibrary);
    EXPECT_EQ(ExternalUrlHandler::gameOfTheClient(unknown), LinkedGame::Unknown);
    // Another user's library says nothing of this one's.
    monitor.setUserId(userId + 1);
    // The held releases still belong to 4711 while the current user is 4712, so they are not
    // consulted and the answer returns to LibraryNotKnown instead of Unknown.
    EXPECT_EQ(ExternalUrlHandler::gameOfTheClient(unknown), LinkedGame::LibraryNotKnown);
    // Both singletons outlive the test, so the held releases and the user id are put back for
    // whatever runs next.
    held.clearForTesting();
    monitor.setUserId(0);
}

}  // namespace
}  // namespace tolvan::client_application
