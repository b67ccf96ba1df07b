#include "presence/PresenceActions.h"
#include "presence/PresenceManager.h"
#include "presence/PresenceTimer.h"
#include "presence/internals/PresenceApi.h"

#include "client_base/ClientIdentity.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Version.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/ManualClock.h"

#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::presence {
namespace {

using fundamentals::GameReleaseKey;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

constexpr std::uint64_t presenceTestUser = 31;
const std::string presenceStatusPath = "/users/31/status";

// The parsed body as compact JSON with its members in order of name, so bodies compare as JSON.
std::string presenceCanonical(const std::string& text)
{
    const auto object = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    std::ostringstream out;
    Poco::JSON::Stringifier::condense(object, out);
    return out.str();
}

std::string presenceExpectedBody(const std::string& members)
{
    return presenceCanonical(fmt::format(R"({{"application_type": "QOV Tolvan", "version": "{}"{}}})",
                                         client_base::tolvanVersion(), members));
}

// The presence service on the backend stand-in: scripted answers per method, every request kept.
class PresenceServiceTest : public ::testing::Test {
protected:
    PresenceServiceTest()
    {
        test_support::backendStandIn().clearRequests();
        test_support::backendStandIn().on(presenceStatusPath, [this](const RecordedRequest& request) {
            const std::lock_guard lock(m_mutex);
            auto& queue = m_answers[request.method];
            if (queue.empty()) {
                return request.method == "GET" ? ScriptedResponse::json(404, "{}") : ScriptedResponse::json(200, "{}");
            }
            auto answer = queue.front();
            if (queue.size() > 1) {
                queue.pop_front();
            }
            return answer;
        });
    }

    // The answer to the method from now on (the last one scripted stays).
    void answer(const std::string& method, ScriptedResponse response)
    {
        const std::lock_guard lock(m_mutex);
        m_answers[method] = {std::move(response)};
    }
    std::vector<RecordedRequest> requests(const std::string& method) const
    {
        std::vector<RecordedRequest> matching;
        for (auto& request : test_support::backendStandIn().requestsTo(presenceStatusPath)) {
            if (request.method == method) {
                matching.push_back(request);
            }
        }
        return matching;
    }

    fundamentals::AbortSignal m_abort;
    test_support::StandInClient m_client{presenceTestUser};
    internals::PresenceApi m_api{m_client.sender(), m_abort};
    service_library::LogCapture m_log{8};

private:
    std::mutex m_mutex;
    std::map<std::string, std::deque<ScriptedResponse>> m_answers;
};

TEST_F(PresenceServiceTest, ReadingTheUsersPresence)
{
    try {
        (void)m_api.userPresence(0);
        ADD_FAILURE() << "the empty user was asked for";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cannot request user presence of empty user.");
    }
    EXPECT_TRUE(requests("GET").empty());

    struct Row {
        int status;
        std::string body;
        PresenceInformation expected;
    };
    const std::vector<Row> rows{
        {410, "", {Presence::Offline, {}}},
        {404, "", {Presence::Offline, {}}},
        {200, R"({"presence": "invisible", "game_id": "7"})", {Presence::Invisible, GameReleaseKey("qov_7")}},
        {200, R"({"presence": "online", "game_id": null})", {Presence::Online, {}}},
        {200, R"({"presence": "busy"})", {Presence::Online, {}}},
    };
    for (const Row& row : rows) {
        answer("GET", ScriptedResponse::json(row.status, row.body));
        const auto read = m_api.userPresence(presenceTestUser);
        EXPECT_EQ(read.presence, row.expected.presence) << row.body;
        EXPECT_EQ(read.gamePlayed, row.expected.gamePlayed) << row.body;
    }
    EXPECT_TRUE(m_log.contains("Failed to extract presence (assuming it's 'online'): "));

    answer("GET", ScriptedResponse::text(200, "<html>"));
    try {
        (void)m_api.userPresence(presenceTestUser);
        ADD_FAILURE() << "no JSON was read as a presence";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Could not deserialize response: '<html>'");
    }
}

TEST_F(PresenceServiceTest, SettingAndClearingThePresence)
{
    try {
        m_api.setPresence(Presence::Offline, {}, false);
        ADD_FAILURE() << "offline was sent";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cannot set user presence to 'offline'.");
    }
    EXPECT_TRUE(requests("POST").empty());

    m_api.setPresence({}, {}, false);
    m_api.setPresence(Presence::Invisible, GameReleaseKey("qov_3"), true);
    const auto posted = requests("POST");
    ASSERT_EQ(posted.size(), 2U);
    EXPECT_EQ(presenceCanonical(posted[0].body), presenceExpectedBody(R"(, "force_update": false)"));
    EXPECT_EQ(presenceCanonical(posted[1].body),
              presenceExpectedBody(R"(, "presence": "invisible", "game_id": "3", "force_update": true)"));
    EXPECT_EQ(posted[0].header("Content-Type").value_or(""), "application/json");

    // A 5xx holds the path back for a while in the HTTP layer: the store's failure is a 4xx, and the
    // clear's 5xx comes last.
    answer("POST", ScriptedResponse::text(409, "z"));
    try {
        m_api.setPresence(Presence::Online, {}, false);
        ADD_FAILURE() << "a failed store was taken for success";
    } catch (const error_handling::TracedError& error) {
        EXPECT_NE(error.message().find("HTTP 409; response: 'z'"), std::string::npos) << error.message();
    }
    answer("DELETE", ScriptedResponse::text(500, "z"));
    try {
        m_api.clearPresence();
        ADD_FAILURE() << "a failed clear was taken for success";
    } catch (const error_handling::TracedError& error) {
        EXPECT_NE(error.message().find("HTTP 500; response: z"), std::string::npos) << error.message();
    }
    const auto cleared = requests("DELETE");
    EXPECT_GE(cleared.size(), 1U);
    EXPECT_LE(cleared.size(), 10U);
}

// A monitor of the process's actions that counts the presence changes the manager announces.
class PresenceChangedCounter : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const PresenceChangedAction& action) override { changes.push_back(action.presence()); }
    std::vector<Presence> changes;
};

class PresenceManagerTest : public PresenceServiceTest {
protected:
    ~PresenceManagerTest() override { m_manager.shutdown(); }

    // Steps of the main loop until the condition holds, a minute at most.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            m_manager.processData();
            communication::ClientMonitorRegistry::Instance().serviceCalls();
        }
        m_manager.processData();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        return condition();
    }
    bool settle()
    {
        return pumpUntil([this] { return !m_manager.isPresenceUpdateInProgress(); });
    }
    std::vector<std::string> postedBodies() const
    {
        std::vector<std::string> bodies;
        for (const auto& request : requests("POST")) {
            bodies.push_back(presenceCanonical(request.body));
        }
        return bodies;
    }

    test_support::ManualSteadyClock m_clock;
    std::vector<Presence> m_stored;
    PresenceManager m_manager{m_clock, m_client.sender(),
                              [this](unsigned long long, Presence presence) { m_stored.push_back(presence); },
                              Presence::Online};
};

TEST_F(PresenceManagerTest, TheStoresGameShowsOnceAndItsEndIsForced)
{
    const GameReleaseKey first("qov_1");
    const GameReleaseKey second("qov_2");
    m_manager.onGameStarted(GameReleaseKey("steam_1"), {GameReleaseKey("steam_1")});
    m_manager.onGameStarted(first, {first});
    m_manager.onGameStarted(second, {first, second});
    ASSERT_TRUE(settle());
    EXPECT_EQ(postedBodies(),
              std::vector<std::string>{presenceExpectedBody(R"(, "game_id": "1", "force_update": false)")});
    EXPECT_TRUE(m_log.contains("Newly started release (steam_1) is not supported by presence."));

    m_manager.onGameFinished(second, {first, second});
    ASSERT_TRUE(settle());
    EXPECT_EQ(postedBodies().size(), 1U) << "a game that is not the tracked one changes nothing";
    m_manager.onGameFinished(first, {second});
    ASSERT_TRUE(settle());
    m_manager.onGameFinished(second, {});
    ASSERT_TRUE(settle());
    const auto bodies = postedBodies();
    ASSERT_EQ(bodies.size(), 3U);
    EXPECT_EQ(bodies[1], presenceExpectedBody(R"(, "game_id": "2", "force_update": true)"));
    EXPECT_EQ(bodies[2], presenceExpectedBody(R"(, "force_update": true)"));
    EXPECT_FALSE(m_manager.currentPresence().gamePlayed.hasValue());
}

TEST_F(PresenceManagerTest, AUsersChoiceIsSentAndAnnouncedAfterSuccessAndAnExternalOneIsOnlyAdopted)
{
    PresenceChangedCounter counter;
    m_manager.onPresenceChanged(Presence::Offline);
    m_manager.onPresenceChanged(Presence::Online);
    EXPECT_TRUE(m_stored.empty());

    answer("POST", ScriptedResponse::text(409, "down"));
    m_manager.onPresenceChanged(Presence::Invisible);
    EXPECT_EQ(m_stored, std::vector<Presence>{Presence::Invisible}) << "stored at once";
    ASSERT_TRUE(pumpUntil([this] { return m_log.contains("Failed to update user presence: "); }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(counter.changes.empty()) << "a failed update is not announced";

    answer("POST", ScriptedResponse::json(200, "{}"));
    m_manager.onPresenceChanged(Presence::Online);
    ASSERT_TRUE(pumpUntil([&] { return !counter.changes.empty(); }));
    EXPECT_EQ(counter.changes, std::vector<Presence>{Presence::Online});

    const auto sent = requests("POST").size();
    std::vector<Presence> external;
    QObject::connect(&m_manager, &PresenceManager::presenceExternallyChanged,
                     [&](Presence presence) { external.push_back(presence); });
    m_manager.onNewOwnPresenceStatus(Presence::Invisible);
    m_manager.onNewOwnPresenceStatus(Presence::Offline);
    ASSERT_TRUE(settle());
    EXPECT_EQ(external, std::vector<Presence>{Presence::Invisible});
    EXPECT_EQ(m_manager.currentPresence().presence, Presence::Invisible);
    EXPECT_EQ(m_stored.back(), Presence::Invisible);
    EXPECT_EQ(requests("POST").size(), sent) << "an external change is not sent back";
}

TEST_F(PresenceManagerTest, TheHeartbeatAdoptsAnExistingPresenceAndRepeatsTheStateAtItsInterval)
{
    answer("GET", ScriptedResponse::json(200, R"({"presence": "invisible"})"));
    m_manager.startPresenceHeartbeat(std::chrono::minutes(5));
    ASSERT_TRUE(pumpUntil([this] { return m_manager.currentPresence().presence == Presence::Invisible; }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(requests("POST").empty()) << "an existing presence is adopted, not sent";

    m_clock.advance(std::chrono::minutes(5));
    ASSERT_TRUE(pumpUntil([this] { return requests("POST").size() == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(postedBodies().back(), presenceExpectedBody(R"(, "presence": "invisible", "force_update": false)"));

    // The service knows nobody: the first heartbeat goes at once.
    m_manager.stopPresenceHeartbeat();
    answer("GET", ScriptedResponse::json(404, "{}"));
    m_manager.startPresenceHeartbeat(std::chrono::minutes(5));
    ASSERT_TRUE(pumpUntil([this] { return requests("POST").size() == 2; }));

    // An answer that is no JSON changes nothing.
    ASSERT_TRUE(settle());
    answer("GET", ScriptedResponse::text(200, "<html>"));
    m_manager.startPresenceHeartbeat(std::chrono::minutes(5));
    ASSERT_TRUE(pumpUntil(
        [this] { return m_log.contains("Failed to update user presence: Could not deserialize response: '<html>'"); }));
    EXPECT_EQ(m_manager.currentPresence().presence, Presence::Invisible);
}

TEST_F(PresenceManagerTest, ShuttingDownClearsThePresenceAndThenDropsEveryEvent)
{
    m_manager.onShutdownStarted();
    ASSERT_TRUE(pumpUntil([this] { return m_log.contains("Finished clearing presence."); }));
    EXPECT_EQ(requests("DELETE").size(), 1U);
    m_manager.shutdown();
    const GameReleaseKey game("qov_1");
    m_manager.onGameStarted(game, {game});
    m_manager.onGameFinished(game, {});
    m_manager.onPresenceChanged(Presence::Invisible);
    m_manager.onNewOwnPresenceStatus(Presence::Invisible);
    m_manager.onShutdownStarted();
    for (const char* line : {
             "Dropping 'onGameStarted' event for 'qov_1' because presence manager is shutting down.",
             "Dropping 'onGameFinished' event for 'qov_1' because presence manager is shutting down.",
             "Dropping 'onPresenceChanged' event for 'invisible' because presence manager is shutting down.",
             "Dropping 'onNewOwnPresenceStatus' event for 'invisible' because presence manager is shutting down.",
             "Dropping 'onShutdownStarted' event because presence manager is shutting down.",
         }) {
        EXPECT_TRUE(m_log.contains(line)) << line;
    }
    EXPECT_TRUE(requests("POST").empty());
}

TEST(PresenceTimerTest, DeadlinesFollowTheFocusAndSignalOnlyWhenDueOrFlushed)
{
    test_support::ManualSteadyClock clock;
    std::atomic<client_base::FocusState> focus{client_base::FocusState::Focused};
    const fundamentals::SupportedPlatform steam("steam");
    const fundamentals::SupportedPlatform epic("epic");
    const ExternalPresenceCheckDeadlineProvider provider([&focus] { return focus.load(); },
                                                         {{epic, preferences::PresenceIntervals{1000, 2000}}}, clock);
    EXPECT_EQ(provider.platformInterval(steam), std::chrono::seconds(60));
    EXPECT_EQ(provider.platformInterval(epic), std::chrono::milliseconds(1000));
    for (const auto state : {client_base::FocusState::Unfocused, client_base::FocusState::Unknown}) {
        focus = state;
        EXPECT_EQ(provider.platformInterval(steam), std::chrono::seconds(300));
        EXPECT_EQ(provider.platformInterval(epic), std::chrono::milliseconds(2000));
    }
    focus = client_base::FocusState::Focused;

    // The provider's clock stands an hour behind the real one: every deadline it gives has passed.
    clock.set(std::chrono::steady_clock::now() - std::chrono::hours(1));
    PresenceTimer timer(provider, std::chrono::hours(1));
    std::vector<std::string> signalled;
    QObject::connect(&timer, &PresenceTimer::checkPresenceStatus,
                     [&](const fundamentals::SupportedPlatform& platform) { signalled.push_back(platform.str()); });
    timer.addPlatform(steam);
    timer.reset();
    EXPECT_TRUE(signalled.empty()) << "reset never signals";
    timer.addPlatform(epic);
    timer.tick();
    std::sort(signalled.begin(), signalled.end());
    EXPECT_EQ(signalled, (std::vector<std::string>{"epic", "steam"}));

    // Now the deadlines lie ahead: a tick signals nothing, a flush every platform once.
    signalled.clear();
    clock.set(std::chrono::steady_clock::now() + std::chrono::hours(1));
    timer.reset();
    timer.tick();
    EXPECT_TRUE(signalled.empty());
    timer.flush();
    EXPECT_EQ(signalled.size(), 2U);

    // Adding a platform twice keeps its first deadline; a removed one is not signalled.
    signalled.clear();
    clock.set(std::chrono::steady_clock::now() - std::chrono::hours(1));
    timer.addPlatform(steam);
    timer.removePlatform(epic);
    timer.tick();
    EXPECT_TRUE(signalled.empty()) << "steam kept its deadline ahead";
    timer.flush();
    EXPECT_EQ(signalled, std::vector<std::string>{"steam"});
}

}  // namespace
}  // namespace tolvan::presence
