#include "external_platforms/chat/ChatBackend.h"

#include "communication/ClientMonitorRegistry.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AccountLinkActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/internals/ThreadedHttpClient.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/CanonicalJson.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/ManualClock.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/RecordedActions.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::external_platforms::chat {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::RoomId;
using external_platforms_fundamentals::UserInfo;
using fundamentals::SupportedPlatform;
using test_support::ScriptedResponse;
using WaitingState = ChatBackend::WaitingState;
using namespace std::chrono_literals;

const SupportedPlatform chatBackendSteam("steam");
// The owner's account on the external platform; the same person is "qov/31" towards the chat
// service. It must stay below chatBackendSteam, which it is built from.
const ExternalUserId chatBackendOwn(chatBackendSteam, "12345");

// The chat service's routes on the backend stand-in: scripted answers first, then a join echoes
// the requested participants with the store user under the id "b<room>", and a post gets 201.
// A gate can hold the posts until the test lets each one through.
class ChatServiceRoutes {
public:
    // Registers the two routes. The handlers capture this and run off the test thread, which is
    // why a held post does not block the test that holds it.
    ChatServiceRoutes()
    {
        test_support::backendStandIn().clearRequests();
        test_support::backendStandIn().on("/users/31/rooms", [this](const test_support::RecordedRequest& request) {
            if (auto scripted = next(m_joinAnswers)) {
                return *scripted;
            }
            // Only the first requested participant is read. A join for "9" is answered with room
            // "b9" and the participants qov/31 and steam/9.
            const auto body = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
            const auto participant = body->getArray("participants")->getObject(0);
            const std::string id = participant->getValue<std::string>("id");
            return ScriptedResponse::json(201,
                                          fmt::format(R"({{"id":"b{}","participants":[{{"platform":"qov","id":"31"}},)"
                                                      R"({{"platform":"{}","id":"{}"}}]}})",
                                                      id, participant->getValue<std::string>("platform"), id));
        });
        test_support::backendStandIn().onPrefix("/users/31/rooms/", [this](const test_support::RecordedRequest&) {
            {
                std::unique_lock lock(m_mutex);
                // Counted before the gate, so a test can see that a post has arrived while it is
                // still held.
                ++m_arrived;
                m_changed.notify_all();
                // With the gate closed each post uses up one permit. A permit given before its
                // post arrives is kept, so the order of the two does not matter.
                m_changed.wait(lock, [&] { return !m_gated || m_permits > 0; });
                if (m_gated) {
                    --m_permits;
                }
            }
            // next() locks m_mutex itself, so the block above has to end first; taking the mutex
            // twice on one thread would deadlock.
            if (auto scripted = next(m_postAnswers)) {
                return *scripted;
            }
            return ScriptedResponse::json(201, "{}");
        });
    }
    ~ChatServiceRoutes()
    {
        // Opening the gate comes first so that no handler stays blocked on m_changed, a member
        // about to be destroyed.
        openGate();
        test_support::backendStandIn().off("/users/31/rooms");
        test_support::backendStandIn().offPrefix("/users/31/rooms/");
        test_support::backendStandIn().releaseStalls();
    }

    // Each scripted answer serves one request, in the order given; after that the default answer
    // applies again.
    void scriptJoin(ScriptedResponse answer) { push(m_joinAnswers, std::move(answer)); }
    void scriptPost(ScriptedResponse answer) { push(m_postAnswers, std::move(answer)); }
    void holdPosts()
    {
        const std::lock_guard lock(m_mutex);
        m_gated = true;
    }
    void letOnePostThrough()
    {
        const std::lock_guard lock(m_mutex);
        ++m_permits;
        m_changed.notify_all();
    }
    void openGate()
    {
        const std::lock_guard lock(m_mutex);
        m_gated = false;
        m_changed.notify_all();
    }
    int arrivedPosts() const
    {
        const std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    // The posts to the room as the stand-in received them: "<sender platform>/<sender id>: <text>".
    static std::vector<std::string> posts(const std::string& backendRoomId)
    {
        std::vector<std::string> texts;
        // Failed attempts are recorded as well, so a message that was retried appears once for
        // each attempt.
        for (const auto& request :
             test_support::backendStandIn().requestsTo("/users/31/rooms/" + backendRoomId + "/messages")) {
            const auto body = Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>();
            const auto sender = body->getObject("sender");
            texts.push_back(fmt::format("{}/{}: {}", sender->getValue<std::string>("platform"),
                                        sender->getValue<std::string>("id"), body->getValue<std::string>("content")));
        }
        return texts;
    }
    // Counts attempts to open a room, refused ones included.
    static std::size_t joins() { return test_support::backendStandIn().requestsTo("/users/31/rooms").size(); }

private:
    // Takes the oldest scripted answer, or gives nullopt when none is left, which makes the
    // handler fall back to its default.
    std::optional<ScriptedResponse> next(std::deque<ScriptedResponse>& answers)
    {
        const std::lock_guard lock(m_mutex);
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void push(std::deque<ScriptedResponse>& answers, ScriptedResponse answer)
    {
        const std::lock_guard lock(m_mutex);
        answers.push_back(std::move(answer));
    }

    // Guards both answer queues and the gate's state, which the test thread and the handlers
    // share. It is mutable so that arrivedPosts() can be const.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ScriptedResponse> m_joinAnswers;
    std::deque<ScriptedResponse> m_postAnswers;
    bool m_gated = false;
    int m_permits = 0;
    int m_arrived = 0;
};

// Holds the backend and everything it depends on. Members are destroyed in reverse order, so the
// backend goes before the clock, the online flag, the sender and the client it uses, and the
// routes outlive the client.
class ChatBackendTest : public ::testing::Test {
protected:
    // Builds a message in a room of the owner's account; seconds counts from the epoch of
    // Message::TimePoint and gives the message its place in the order.
    NewChatMessageAction message(const std::string& room, const ExternalUserId& sender, int seconds,
                                 const std::string& text) const
    {
        return NewChatMessageAction(chatBackendOwn, RoomId(chatBackendSteam, room), sender,
                                    Message::TimePoint(std::chrono::seconds(seconds)), text);
    }
    // The room carries the id of the other user, so one string names both the room and the sender.
    NewChatMessageAction fromOther(const std::string& room, int seconds, const std::string& text) const
    {
        return message(room, ExternalUserId(chatBackendSteam, room), seconds, text);
    }
    // The name is "n" plus the id, so user "9" becomes "n9", which the join request is later
    // checked for.
    static ExternalUsersDetailsRetrievedAction details(const std::string& user)
    {
        return ExternalUsersDetailsRetrievedAction(
            chatBackendSteam, {UserInfo{ExternalUserId(chatBackendSteam, user), true, "n" + user, {}, {}, {}}});
    }
    // Steps the mirror and the bus on this thread, as the service calls do, until the state holds.
    void pumpUntil(const std::function<bool()>& done)
    {
        // Uses the real clock, because the manual one stands still unless a test moves it and
        // could never end this loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            // A fatal assertion leaves only this function, so callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE to stop the test too.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            backend->processData();
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            // The answers come on the HTTP client's threads: a pass that found nothing lets them
            // run rather than spinning through the post's time-out.
            std::this_thread::sleep_for(1ms);
        }
    }
    // Opens room "9" with its first message posted.
    void openRoomNine()
    {
        backend->visit(fromOther("9", 1, "first"));
        backend->visit(details("9"));
        // A recorded post does not show that the backend has taken in the answer, so the waiting
        // status must be clear as well.
        pumpUntil([&] {
            return ChatServiceRoutes::posts("b9").size() == 1 &&
                   !backend->messageWaitingStatusForRoom(RoomId(chatBackendSteam, "9"));
        });
    }

    service_library::LogCapture log;
    // Captures the chat channel separately; the retry and room opening messages are looked for
    // here, the HTTP errors in log.
    service_library::LogCapture chatLog{8, {std::string(chatChannel)}};
    ChatServiceRoutes routes;
    http::internals::ThreadedHttpClient client{fundamentals::stdChronoClock,
                                               std::string("TolvanTest/1.0"),
                                               0,
                                               fundamentals::nullOpt,
                                               fundamentals::PauseSignal::nonPauseable_,
                                               fundamentals::nullOpt,
                                               2};
    // The signed-in id 31 is the one in the "/users/31/rooms" routes and in the "qov/31"
    // participant.
    test_support::PlainAuthenticatedSender sender{client.selectSender(http::HttpRequest::Type::Normal),
                                                  test_support::PlainAuthenticatedSender::SignedIn{31, "token"}};
    // Back-off and retry spacing are measured on this clock, so waiting 1024 s costs no real time.
    test_support::ManualSteadyClock clock{std::chrono::steady_clock::time_point(1h)};
    // The backend gets a callback that reads this flag, so a test can change it while the backend
    // exists.
    std::atomic<bool> online{true};
    test_support::RecordedActions actions;
    // Held by pointer so that a test can destroy the backend early, while the rest of the fixture
    // stays alive.
    std::unique_ptr<ChatBackend> backend = std::make_unique<ChatBackend>(
        sender, [this] { return online.load(); }, clock);
};

// The messages are given in the order 3, 1, 2 and must be posted in the order of their times. The
// gate makes each post wait, so a second one sent too early would show in the arrival count.
TEST_F(ChatBackendTest, AnUnseenRoomOpensOnceItsDetailsCameAndPostsOneMessageAtATimeInOrder)
{
    // The gate is closed before the first message, so even the first post is held.
    routes.holdPosts();
    backend->visit(fromOther("9", 3, "three"));
    backend->visit(fromOther("9", 1, "one"));
    backend->visit(message("9", chatBackendOwn, 2, "two"));
    // The bus is stepped here so that the requests for user details are recorded before they are
    // counted.
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    // Each message asks again; one room waits.
    const auto asked = actions.of<ImportExternalUserDetailsAction>();
    ASSERT_EQ(asked.size(), 3U);
    EXPECT_EQ(asked[0]->userId(), ExternalUserId(chatBackendSteam, "9"));
    EXPECT_TRUE(backend->isWaitingForUserInfo(ExternalUserId(chatBackendSteam, "9")));
    EXPECT_TRUE(chatLog.contains("Opening room 'r/steam_9' is queued, we are waiting for details from platform now."));
    EXPECT_EQ(backend->queuedMessages(RoomId(chatBackendSteam, "9")).size(), 3U);

    // Nobody asked for user "7", so these details are logged and dropped, and room "9" keeps
    // waiting.
    backend->visit(details("7"));
    EXPECT_TRUE(chatLog.contains("retrieved user info for user 'u/steam_7' that we were not waiting for - ignoring."));
    backend->visit(details("9"));
    // The repeated details must not open the room twice; the join count of 1 below covers this.
    backend->visit(details("9"));
    for (int post = 1; post <= 3; ++post) {
        ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return routes.arrivedPosts() == post; }));
        // Nothing more goes out while the post is unanswered.
        for (int step = 0; step < 20; ++step) {
            backend->processData();
        }
        EXPECT_EQ(routes.arrivedPosts(), post);
        routes.letOnePostThrough();
    }
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] {
        return !backend->messageWaitingStatusForRoom(RoomId(chatBackendSteam, "9")) &&
               backend->queuedMessages(RoomId(chatBackendSteam, "9")).empty();
    }));
    // Three messages and two sets of details still led to a single join.
    EXPECT_EQ(ChatServiceRoutes::joins(), 1U);
    const auto join = test_support::backendStandIn().requestsTo("/users/31/rooms")[0];
    EXPECT_EQ(join.method, "POST");
    EXPECT_EQ(join.query, "_version=2");
    // The request names only the other user; the store user is added by the service in its answer.
    EXPECT_EQ(test_support::canonicalJson(join.body),
              test_support::canonicalJson(R"({"participants":[{"id":"9","platform":"steam","username":"n9"}]})"));
    // The user's own message appears as written by the store user.
    EXPECT_EQ(ChatServiceRoutes::posts("b9"),
              (std::vector<std::string>{"steam/9: one", "qov/31: two", "steam/9: three"}));
    EXPECT_TRUE(backend->isRoomAvailable(RoomId(chatBackendSteam, "9")));
    EXPECT_TRUE(
        backend->isUserPartOfRoom(RoomId(chatBackendSteam, "9"), ExternalUserId(SupportedPlatform("qov"), "31")));

    // Read marks go to the external room of the backend room.
    backend->visit(MarkBackendChatRoomAsReadAction("b9"));
    // No backend room "zz" was opened, so this call only logs, and the action count below stays at
    // 1.
    backend->visit(MarkBackendChatRoomAsReadAction("zz"));
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    ASSERT_EQ(actions.of<MarkExternalChatRoomAsReadAction>().size(), 1U);
    EXPECT_EQ(actions.of<MarkExternalChatRoomAsReadAction>()[0]->roomId(), RoomId(chatBackendSteam, "9"));
    EXPECT_TRUE(log.contains("Cannot mark room 'zz' as read -- it hasn't been opened."));
}

// Takes one message through two failed posts and then a success, with the back-off ended in
// between by a different room.
TEST_F(ChatBackendTest, AFailedPostWaitsForTheServerAndAnySuccessEndsTheBackOff)
{
    ASSERT_NO_FATAL_FAILURE(openRoomNine());
    const RoomId nine(chatBackendSteam, "9");
    // A 200 is no success for a post.
    routes.scriptPost(ScriptedResponse::json(200, "{}"));
    backend->visit(fromOther("9", 2, "again"));
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] {
        return backend->messageWaitingStatusForRoom(nine) ==
               fundamentals::Optional<WaitingState>(WaitingState::WaitingForServer);
    }));
    EXPECT_TRUE(log.contains("HTTP Request for sending message"));
    EXPECT_TRUE(backend->isServerRetryActive());
    EXPECT_EQ(backend->serverRetryTimeout(), 2s);
    // The manual clock has not moved, so these passes must not send the message again; the count
    // stays at "first" plus one attempt.
    for (int step = 0; step < 20; ++step) {
        backend->processData();
    }
    EXPECT_EQ(ChatServiceRoutes::posts("b9").size(), 2U);
    // A second failure once the wait elapsed doubles it.
    routes.scriptPost(ScriptedResponse::json(409, "{}"));
    clock.advance(2s);
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] {
        // Three posts are "first" and two attempts at "again". The status alone would not do,
        // since it was already WaitingForServer before the retry.
        return ChatServiceRoutes::posts("b9").size() == 3 &&
               backend->messageWaitingStatusForRoom(nine) ==
                   fundamentals::Optional<WaitingState>(WaitingState::WaitingForServer);
    }));
    EXPECT_EQ(backend->serverRetryTimeout(), 4s);

    // Another room's post succeeds: the back-off ends, and the next pass retries at once.
    backend->visit(fromOther("8", 1, "hello"));
    backend->visit(details("8"));
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] {
        return ChatServiceRoutes::posts("b8").size() == 1 &&
               !backend->messageWaitingStatusForRoom(RoomId(chatBackendSteam, "8"));
    }));
    EXPECT_FALSE(backend->isServerRetryActive());
    // 2 s is less than the 4 s back-off, so the retry succeeds here only because the post in room
    // "8" ended that back-off. It is enough for the spacing between retry passes.
    clock.advance(2s);
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return !backend->messageWaitingStatusForRoom(nine); }));
    // "again" was sent three times: answered with 200, then with 409, then with the default 201.
    EXPECT_EQ(ChatServiceRoutes::posts("b9"),
              (std::vector<std::string>{"steam/9: first", "steam/9: again", "steam/9: again", "steam/9: again"}));
}

// Sets the retry state directly, without any requests, to check the growth, the upper limit and
// the reset of the wait.
TEST_F(ChatBackendTest, TheServerBackOffDoublesOnlyAfterItElapsedUpTo1024Seconds)
{
    backend->setServerRetryState(WaitingState::WaitingForServer);
    EXPECT_EQ(backend->serverRetryTimeout(), 2s);
    clock.advance(1s);
    // Only 1 s of the 2 s has passed, so this failure belongs to the same wait and does not double
    // it.
    backend->setServerRetryState(WaitingState::WaitingForServer);
    EXPECT_EQ(backend->serverRetryTimeout(), 2s);
    clock.advance(2s);
    backend->setServerRetryState(WaitingState::WaitingForServer);
    EXPECT_EQ(backend->serverRetryTimeout(), 4s);
    // Starting from 4 s, the eighth doubling reaches 1024 s and the remaining four stay there.
    for (int doubling = 0; doubling < 12; ++doubling) {
        clock.advance(backend->serverRetryTimeout());
        backend->setServerRetryState(WaitingState::WaitingForServer);
    }
    EXPECT_EQ(backend->serverRetryTimeout(), 1024s);
    // The rounds 8 to 12 each log 1024 s, which makes 5. The failure after 1 s logged nothing, so
    // 2 s appears once. These counts must be taken before the reset below, which starts again at 2
    // s.
    EXPECT_EQ(chatLog.count("ChatBackend retry timeout for server failure is set to 1024s."), 5U);
    EXPECT_EQ(chatLog.count("ChatBackend retry timeout for server failure is set to 2s."), 1U);
    EXPECT_EQ(chatLog.count("ChatBackend retry timeout for server failure is set to 4s."), 1U);
    // A connection problem ends the server's back-off; the next server failure starts at 2 s.
    backend->setServerRetryState(WaitingState::WaitingForConnection);
    EXPECT_FALSE(backend->isServerRetryActive());
    backend->setServerRetryState(WaitingState::WaitingForServer);
    EXPECT_EQ(backend->serverRetryTimeout(), 2s);
}

// A time-out counts as a connection problem, so the retry depends on the online flag and not on
// the server's back-off.
TEST_F(ChatBackendTest, APostThatTimedOutWaitsUntilTheClientIsOnline)
{
    ASSERT_NO_FATAL_FAILURE(openRoomNine());
    const RoomId nine(chatBackendSteam, "9");
    // Set only after the room is open, so that just the second post is affected.
    online = false;
    // The service never answers: the post times out after its 10 s.
    ScriptedResponse stall;
    stall.fault = test_support::TransportFault::Stall;
    routes.scriptPost(stall);
    backend->visit(fromOther("9", 2, "later"));
    // This waits out the real time-out of the post, which fits within the one-minute limit of
    // pumpUntil().
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] {
        return backend->messageWaitingStatusForRoom(nine) ==
               fundamentals::Optional<WaitingState>(WaitingState::WaitingForConnection);
    }));
    EXPECT_TRUE(log.contains("Error while sending message"));
    EXPECT_TRUE(log.contains("to room r/steam_9: Timeout"));
    EXPECT_FALSE(backend->isServerRetryActive());
    // Time alone must not trigger a retry while the client is offline; the count stays at "first"
    // and the stalled post.
    clock.advance(10s);
    for (int step = 0; step < 20; ++step) {
        backend->processData();
    }
    EXPECT_EQ(routes.arrivedPosts(), 2);
    // Online again: the next pass, 2 s after the last one, posts it.
    online = true;
    // The client is online, but the clock has not moved since the last retry pass, so nothing is
    // sent yet.
    backend->processData();
    EXPECT_EQ(routes.arrivedPosts(), 2);
    clock.advance(2s);
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return !backend->messageWaitingStatusForRoom(nine); }));
    EXPECT_EQ(ChatServiceRoutes::posts("b9"),
              (std::vector<std::string>{"steam/9: first", "steam/9: later", "steam/9: later"}));
}

// The answer adds steam/10, whom nobody requested. The opening fails with an exception, yet the
// queued message is kept and goes out once the room is opened again.
TEST_F(ChatBackendTest, AJoinAnswerWithOtherParticipantsLeavesTheRoomToBeOpenedAgain)
{
    routes.scriptJoin(ScriptedResponse::json(
        201, R"({"id":"b9","participants":[{"platform":"qov","id":"31"},{"platform":"steam","id":"9"},)"
             R"({"platform":"steam","id":"10"}]})"));
    backend->visit(fromOther("9", 1, "one"));
    backend->visit(details("9"));
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return ChatServiceRoutes::joins() == 1; }));
    // The service call step gets the error; the closures after it and the retry pass run next time.
    backend->visit(fromOther("8", 1, "eight"));
    backend->visit(details("8"));
    std::string error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The mismatch surfaces as an exception from processData(), so the backend is stepped by hand
    // until the first one is caught.
    while (error.empty() && std::chrono::steady_clock::now() < deadline) {
        try {
            backend->processData();
        } catch (const error_handling::TracedError& failure) {
            error = error_handling::shortErrorMessage(failure);
        }
    }
    // rfind() with position 0 matches only at the start, so this checks the beginning of the
    // message and ignores what follows.
    EXPECT_EQ(error.rfind("Backend room r/steam_9 should have same list of participants as requested.", 0), 0U)
        << error;
    const RoomId nine(chatBackendSteam, "9");
    const PlatformRoom room{
        nine, {ExternalUserId(chatBackendSteam, "9"), ExternalUserId(SupportedPlatform("qov"), "31")}, {}};
    // The room is neither open nor queued for a retry, so it takes a new message to start the
    // opening again.
    EXPECT_FALSE(backend->isRoomAvailable(nine));
    EXPECT_FALSE(backend->isRoomWaitingToBeOpened(room));
    // Room "8" was requested before the error was thrown, and its message must still get through.
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return ChatServiceRoutes::posts("b8").size() == 1; }));

    communication::ClientMonitorRegistry::Instance().serviceCalls();
    // Details were already requested for both rooms, so the check compares against this count and
    // expects one more.
    const auto askedBefore = actions.of<ImportExternalUserDetailsAction>().size();
    backend->visit(fromOther("9", 2, "two"));
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_EQ(actions.of<ImportExternalUserDetailsAction>().size(), askedBefore + 1);
    backend->visit(details("9"));
    // The scripted join answer is used up, so this opening gets the matching default. "one", left
    // from the failed opening, is posted before "two".
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return ChatServiceRoutes::posts("b9").size() == 2; }));
    EXPECT_EQ(ChatServiceRoutes::posts("b9"), (std::vector<std::string>{"steam/9: one", "steam/9: two"}));
}

// Unlike a mismatch in participants, a refused join keeps the room queued, and the retry needs
// neither a new message nor new details.
TEST_F(ChatBackendTest, ARefusedOpeningIsRetriedAfterTheServerBackOff)
{
    routes.scriptJoin(ScriptedResponse::json(409, R"({"error":"busy"})"));
    backend->visit(fromOther("9", 1, "one"));
    backend->visit(details("9"));
    // The waiting queries take the whole room, so the participants must include the store user as
    // well as the other user.
    const PlatformRoom room{RoomId(chatBackendSteam, "9"),
                            {ExternalUserId(chatBackendSteam, "9"), ExternalUserId(SupportedPlatform("qov"), "31")},
                            {}};
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return backend->isRoomWaitingToBeOpened(room); }));
    EXPECT_EQ(backend->roomWaitingStatus(room), fundamentals::Optional<WaitingState>(WaitingState::WaitingForServer));
    EXPECT_TRUE(log.contains("HTTP Request for opening room r/steam_9 returned bad status: 409"));
    for (int step = 0; step < 20; ++step) {
        backend->processData();
    }
    EXPECT_EQ(ChatServiceRoutes::joins(), 1U);
    // 2 s is the first back-off step, so the join is due again.
    clock.advance(2s);
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return ChatServiceRoutes::posts("b9").size() == 1; }));
    EXPECT_TRUE(chatLog.contains("Retrying to open waiting room 'r/steam_9'"));
    // One refused join and one accepted.
    EXPECT_EQ(ChatServiceRoutes::joins(), 2U);
    EXPECT_FALSE(backend->isRoomWaitingToBeOpened(room));
}

TEST_F(ChatBackendTest, AChatWithSelfIsRefusedAndNothingIsQueued)
{
    // With "12345" the room id and the sender both match chatBackendOwn, which is what makes this
    // a chat with self.
    EXPECT_EQ(test_support::errorMessageOf([&] { backend->visit(fromOther("12345", 1, "me")); }),
              "Attempting to open chat with self on platform steam");
    // A room the backend does not know throws here, whereas a known room without messages gives an
    // empty queue. The refused message therefore left no room behind.
    EXPECT_THROW(backend->queuedMessages(RoomId(chatBackendSteam, "12345")), std::out_of_range);
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_TRUE(actions.of<ImportExternalUserDetailsAction>().empty());
}

// Destroys the backend while a post is unanswered and lets the answer go only afterwards.
TEST_F(ChatBackendTest, DestroyingTheMirrorAbortsAStalledPostAndItsLateAnswerRunsNothing)
{
    ASSERT_NO_FATAL_FAILURE(openRoomNine());
    ScriptedResponse stall;
    stall.fault = test_support::TransportFault::Stall;
    routes.scriptPost(stall);
    backend->visit(fromOther("9", 2, "stuck"));
    // Waits until the post has reached the service (the first one came from openRoomNine()), so
    // there really is a request to abort.
    ASSERT_NO_FATAL_FAILURE(pumpUntil([&] { return routes.arrivedPosts() == 2; }));
    backend.reset();
    EXPECT_TRUE(log.contains("Aborting session."));
    // Released only after the reset, so any answer that still arrives finds the backend gone.
    test_support::backendStandIn().releaseStalls();
}

}  // namespace
}  // namespace tolvan::external_platforms::chat
