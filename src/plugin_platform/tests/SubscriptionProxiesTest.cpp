/*
 * Plays the plug-in by hand against the two subscription proxies and checks the signals they emit,
 * the log lines they leave and the reasons they derive from error codes. Each test puts a proxy on
 * the fixture's dispatcher, connects its signals to lambdas that write into local vectors, then
 * alternates proxy calls with hand-written JSON lines. The test thread drives everything: requests
 * go out and answers come in while processData() runs, inside answerNextRequest() or
 * stepUntilDone(). Comparing a whole vector at the end checks the number and the order of the
 * signals as well as their content.
 */
#include "plugin_platform/internals/SubscriptionProxies.h"
#include "fundamentals/OptionalFormatter.h"
#include "plugin_platform/tests/ProxyTest.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason;
using external_platforms_fundamentals::PlatformSubscriptionGamesImportErrorReason;
using external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason;
using external_platforms_fundamentals::PluginErrorText;
using external_platforms_fundamentals::Subscription;
using external_platforms_fundamentals::SubscriptionDiscovery;
using external_platforms_fundamentals::SubscriptionGame;
using external_platforms_fundamentals::SubscriptionGamesImporter;
using external_platforms_fundamentals::SubscriptionName;
using external_platforms_fundamentals::SubscriptionsImporter;

class SubscriptionProxiesTest : public test::ProxyTest {};

TEST_F(SubscriptionProxiesTest, SubscriptionsAreImportedWithTheirDiscoveryBits)
{
    auto proxy = std::make_shared<internals::PluginSubscriptionsProxy>(*m_dispatcher);
    std::vector<Subscription> imported;
    std::vector<std::string> failures;
    // The proxy is sender and context object at once, so Qt drops the connection when the proxy
    // goes.
    QObject::connect(proxy.get(), &SubscriptionsImporter::importSuccess, proxy.get(),
                     [&](const std::vector<Subscription>& subscriptions) { imported = subscriptions; });
    QObject::connect(
        proxy.get(), &SubscriptionsImporter::importFailure, proxy.get(),
        [&](PlatformSubscriptionsImportErrorReason reason, const PluginErrorText& type,
            const PluginErrorText& message) { failures.push_back(fmt::format("{} {} {}", reason, type, message)); });
    proxy->importSubscriptions();
    // The four entries cover an absent discovery field, an explicit 0, a value with an unknown bit
    // and a plain known value. Only "b" carries the optional ownership and end time.
    answerNextRequest("result", R"({"subscriptions":[{"subscription_name":"a"},{"subscription_name":"b",)"
                                R"("subscription_discovery":0,"owned":true,"end_time":86400},)"
                                R"({"subscription_name":"c","subscription_discovery":5},)"
                                R"({"subscription_name":"d","subscription_discovery":2}]})");
    // The answer has entries, so a non-empty vector marks the success signal; with an empty list
    // this wait could not end.
    stepUntilDone([&] { return !imported.empty(); });
    // Fatal on purpose: the lines below index up to 3, which is undefined on a shorter vector.
    ASSERT_EQ(imported.size(), 4U);
    // An absent field counts as both bits set, 3, the same value that an explicit 0 is reset to.
    EXPECT_EQ(imported[0].subscriptionDiscovery, static_cast<SubscriptionDiscovery>(3));
    EXPECT_EQ(imported[1].subscriptionDiscovery, static_cast<SubscriptionDiscovery>(3));
    EXPECT_EQ(*imported[1].isOwned, true);
    // The end time is read as seconds since the epoch: 86400 is exactly one day after it.
    EXPECT_EQ(imported[1].endTime->time_since_epoch(), std::chrono::seconds(86400));
    // 5 is binary 101. The bit of value 4 is unknown and dropped, which leaves 1, Automatic.
    EXPECT_EQ(imported[2].subscriptionDiscovery, SubscriptionDiscovery::Automatic);
    EXPECT_EQ(imported[3].subscriptionDiscovery, SubscriptionDiscovery::UserEnabled);
    // Exactly one line: "b" sent an explicit 0, while the absent field of "a" gets its default
    // without this message.
    EXPECT_EQ(m_log.count("Subscription discovery explicitly set to 0. Resetting to All."), 1U);
    // The bits are logged in binary: 100 is the 4 that was cut from the 5 of "c".
    EXPECT_TRUE(m_log.contains("Unsupported subscription discovery bits: 100. Ignoring anything above."));

    // Three ways to fail: the list is not an array, an entry has no name, and the plug-in itself
    // answers with an error. Each request is answered before the next goes out, so
    // answerNextRequest() reads the id of the right one.
    proxy->importSubscriptions();
    answerNextRequest("result", R"({"subscriptions":"none"})");
    proxy->importSubscriptions();
    answerNextRequest("result", R"({"subscriptions":[{"owned":true}]})");
    proxy->importSubscriptions();
    answerNextRequest("error", R"({"code":600,"message":"busy","internal_type":"t"})");
    stepUntilDone([&] { return failures.size() == 3; });
    // The first two failures arise while parsing the result, so there is no plug-in error type or
    // message and both print as <NULL>. The third passes on "t" and "busy", but 600 has no reason
    // of its own in this import and ends as 0 like the others.
    EXPECT_EQ(failures, (std::vector<std::string>{"0 <NULL> <NULL>", "0 <NULL> <NULL>", "0 t busy"}));
    EXPECT_TRUE(m_log.contains("Unexpected type of field subscriptions. Ignoring notification."));
    // The text stops at the colon, so the detail that follows it is not pinned down.
    EXPECT_TRUE(m_log.contains("Parse subscriptions error: "));

    // The mappings are called directly, without a round trip. Code 1 stands for a code without a
    // mapping and must reach the fallback; -32000 and -32001 are the codes the dispatcher itself
    // reports for a timeout and an abort.
    EXPECT_EQ(internals::subscriptionsImportReason(1), PlatformSubscriptionsImportErrorReason::Unknown);
    EXPECT_EQ(internals::subscriptionsImportReason(-32000), PlatformSubscriptionsImportErrorReason::Timeout);
    // The same 600 that the subscriptions import above turns into 0 has a reason here, so each
    // import needs its own mapping.
    EXPECT_EQ(internals::startSubscriptionGamesImportReason(600),
              PlatformStartSubscriptionGamesImportErrorReason::ImportInProgress);
    EXPECT_EQ(internals::startSubscriptionGamesImportReason(1),
              PlatformStartSubscriptionGamesImportErrorReason::UnknownError);
    EXPECT_EQ(internals::startSubscriptionGamesImportReason(-32001),
              PlatformStartSubscriptionGamesImportErrorReason::Aborted);
    EXPECT_EQ(internals::subscriptionGamesImportReason(5),
              PlatformSubscriptionGamesImportErrorReason::BackendTooManyRequests);
}

TEST_F(SubscriptionProxiesTest, SubscriptionGamesArriveInNotificationsAfterTheStart)
{
    // The platform is needed to build release keys: game id "1" becomes "steam_1".
    auto proxy = std::make_shared<internals::PluginSubscriptionGamesProxy>(*m_dispatcher, m_platform);
    // All signals share one vector, so their order relative to each other is checked too.
    std::vector<std::string> heard;
    QObject::connect(proxy.get(), &SubscriptionGamesImporter::startImportSuccess, proxy.get(),
                     [&] { heard.push_back("started"); });
    QObject::connect(proxy.get(), &SubscriptionGamesImporter::startImportFailure, proxy.get(),
                     [&](const PlatformStartSubscriptionGamesImportErrorReason& reason, const PluginErrorText& type,
                         const PluginErrorText& message) {
                         heard.push_back(fmt::format("start failed {} {} {}", reason, type, message));
                     });
    QObject::connect(proxy.get(), &SubscriptionGamesImporter::importSuccess, proxy.get(),
                     [&](const SubscriptionName& name, const std::vector<SubscriptionGame>& games) {
                         // The count comes first, then one entry for each game key; an empty list
                         // therefore leaves only the "0 games" entry.
                         heard.push_back(fmt::format("{}: {} games", name, games.size()));
                         for (const SubscriptionGame& game : games) {
                             heard.push_back(fundamentals::string_algorithms::toString(game.key));
                         }
                     });
    QObject::connect(proxy.get(), &SubscriptionGamesImporter::importFailure, proxy.get(),
                     [&](const SubscriptionName& name, const PlatformSubscriptionGamesImportErrorReason& reason,
                         const PluginErrorText& type, const PluginErrorText& message) {
                         heard.push_back(fmt::format("{} failed {} {} {}", name, reason, type, message));
                     });
    QObject::connect(proxy.get(), &SubscriptionGamesImporter::importSubscriptionFinished, proxy.get(),
                     [&](const SubscriptionName& name) { heard.push_back(fmt::format("{} done", name)); });
    QObject::connect(proxy.get(), &SubscriptionGamesImporter::importFinished, proxy.get(),
                     [&] { heard.push_back("finished"); });

    // An empty list is still sent, as [] and not left out. The request is read by hand because
    // answerNextRequest() would consume the line without showing its params.
    proxy->importSubscriptionGames({});
    m_dispatcher->processData();
    const std::string request = m_peer.receiveLine();
    EXPECT_NE(request.find(R"("params":{"subscription_names":[]})"), std::string::npos) << request;
    // A start succeeds on any result, even a bare string; the games come later in notifications.
    // The id is "0" because this is the dispatcher's first request.
    m_peer.send(R"({"jsonrpc":"2.0","id":"0","result":"anything"})"
                "\n");
    proxy->importSubscriptionGames({SubscriptionName("s")});
    answerNextRequest("error", R"({"code":600,"message":"busy","internal_type":"t"})");
    // The blanks around the game id are trimmed, so " 1 " gives the key "steam_1".
    notification("subscription_games_import_success",
                 R"({"subscription_name":"s","subscription_games":[{"game_id":" 1 ","start_time":5}]})");
    // An empty game list is a success with 0 games, not an error.
    notification("subscription_games_import_success", R"({"subscription_name":"s","subscription_games":[]})");
    notification("subscription_games_import_failure", R"({"subscription_name":"s","error":{"code":101}})");
    // Code -4 is refused while parsing: it leaves a log line and no signal, whereas the 101 above
    // arrives as reason 3.
    notification("subscription_games_import_failure", R"({"subscription_name":"s","error":{"code":-4}})");
    // A game id of blanks is empty once trimmed, and that one entry discards the whole
    // notification.
    notification("subscription_games_import_success",
                 R"({"subscription_name":"s","subscription_games":[{"game_id":"   "}]})");
    notification("subscription_games_partial_import_finished", R"({"subscription_name":"s"})");
    // Written out because notification() always adds a params member and this message has none.
    m_peer.send(R"({"jsonrpc":"2.0","method":"subscription_games_import_finished"})"
                "\n");
    // "finished" belongs to the last line sent, so once it is heard the earlier lines have been
    // handled, including those that only log. The empty check protects back().
    stepUntilDone([&] { return !heard.empty() && heard.back() == "finished"; });
    EXPECT_EQ(heard, (std::vector<std::string>{"started", "start failed 1 t busy", "s: 1 games", "steam_1",
                                               "s: 0 games", "s failed 3 <NULL> <NULL>", "s done", "finished"}));
    EXPECT_TRUE(m_log.contains("Failed to parse subscription_games_import_failure notification, error: "));
    EXPECT_TRUE(m_log.contains("Failed to parse subscription_games_import_success notification, error: "));
    EXPECT_TRUE(m_log.contains("Successfully imported 0 games for subscription s"));
}

}  // namespace
}  // namespace tolvan::plugin_platform
