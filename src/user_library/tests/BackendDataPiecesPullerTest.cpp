#include "data_pieces/BackendDataPiecesPuller.h"

#include "data_pieces/DataPiecesPullerThread.h"
#include "error_handling/TracedError.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/internals/ThreadedHttpClient.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/HttpsStandIn.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/GamePiecesPullerTypes.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/BackendPuller.h"
#include "user_library/tests/PullerEnvironmentFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using namespace std::chrono_literals;

// Serves both as the prefix under which the handler is registered and as the start of each path,
// so the rest of a path is the release key.
constexpr const char* backendPullerTestRoute = "/test/releases/";
// Only a safety net for a broken build: every wait ends on a state long before.
constexpr auto backendPullerTestPatience = 120s;

// Polls a state another thread changes (a log line, a count) until it holds.
bool backendPullerTestEventually(const std::function<bool()>& condition)
{
    // The condition is tried before the clock, so a state that already holds returns at once. It
    // runs on the calling thread without a lock, so it has to read through atomics or methods that
    // lock.
    const auto deadline = std::chrono::steady_clock::now() + backendPullerTestPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The puller environment of the backend puller: the real sender of the stand-in client, an online
// state the test switches, and the synthesizer of the test's table.
class BackendPullerTestEnvironment : public PullerEnvironmentInterface {
public:
    // Keeps references, so the sender and the synthesizer must outlive it; the fixture declares
    // both ahead of it for that reason.
    BackendPullerTestEnvironment(http::AuthenticatedRequestSender& sender, GamePieceSynthesizerInterface& synthesizer)
        : m_sender(sender), m_synthesizer(synthesizer)
    {
    }

    http::AuthenticatedRequestSender& sender() override { return m_sender; }
    authentication::UserOnlineState& onlineState() override { return online; }
    LanguageProvider clientLanguage() const override { return {}; }
    StoreLocaleProvider storeLocaleProvider() const override { return {}; }
    scheduling::SubSystemControllerInterface& subSystemController() override { return m_subSystems; }
    fundamentals::Optional<external_platforms::ExternalPlatformsControllerInterface&>
    externalPlatformsController() const override
    {
        return {};
    }
    InstalledProductsFiller installedProductsFiller() override { return {}; }
    AutoUpdatesEnabledFiller autoUpdatesEnabledFiller() override { return {}; }
    const game_tracking::GameTrackerInterface& gameTracker() const override { return m_tracker; }
    website_data::ProductImagesManager& productImages() override
    {
        throw error_handling::TracedError("The backend puller uses no product images.");
    }
    cloud_storage::CloudSavesSynchronizerInterface& cloudSavesSynchronizer() override { return m_cloudSaves; }
    UserIdProvider userIdProvider() override
    {
        // The same user id that the sender is built with and that the parser writes into the
        // titles.
        return [] { return 31ULL; };
    }
    const scheduling::JobStateMonitorInterface& jobStateMonitor() override { return m_jobs; }
    GamePieceSynthesizerInterface& gamePieceSynthesizer() override { return m_synthesizer; }

    environment_test::FakeOnlineState online;

private:
    http::AuthenticatedRequestSender& m_sender;
    GamePieceSynthesizerInterface& m_synthesizer;
    environment_test::FakeSubSystemController m_subSystems;
    environment_test::FakeGameTracker m_tracker;
    environment_test::FakeCloudSavesSynchronizer m_cloudSaves;
    environment_test::FakeJobStateMonitor m_jobs;
};

// What the test puller saw, written on the puller thread and read by the test.
struct BackendPullerTestRecord {
    // Guards the vectors and the plain counter below. The two atomics stand outside it, so that
    // they can be polled without blocking the puller.
    std::mutex mutex;
    std::vector<std::vector<std::string>> requestedPieces;  // per request: "<key>/<type>"
    std::vector<std::string> responseErrors;
    std::vector<int> parsedStatuses;
    int synthesizedFromCacheAnswers = 0;
    std::atomic<int> pulls{0};
    std::atomic<int> turns{0};
};

// "Test": one GET of the test route per release; the body is the title of the release, "throw" and
// "std" make the parser throw, "again" asks for the pieces once more. The request of qov_9 goes
// where nothing answers.
class TestBackendPuller : public BackendPuller {
public:
    static constexpr const char* unreachableKey = "qov_9";

    TestBackendPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                      BackendPullerTestRecord& record, std::string host)
        : BackendPuller("Test", abortSignal, environment), m_record(record), m_host(std::move(host))
    {
    }

    void pull(GamePiecesPullerRequest& request) override
    {
        BackendPuller::pull(request);
        // Raised after the base class has taken the request in, so a test that sees the count
        // knows the pieces are queued and not merely on their way.
        ++m_record.pulls;
    }
    void processData() override
    {
        BackendPuller::processData();
        // Raised at the end of a turn: once it is counted, the puller has already had its chance
        // to send in that turn.
        ++m_record.turns;
    }

protected:
    http::HttpRequest createRequest(GamePiecesCollection& collection) override
    {
        std::vector<std::string> pieces;
        std::string key;
        // Records the pieces in the order the collection gives them. The key of the last piece
        // names the request, which is right as long as the collection holds one release; the tests
        // compare the recorded lists to prove that it does.
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                                [&pieces, &key](const std::unique_ptr<GamePiece>& piece) {
                                    key = piece->key().str();
                                    pieces.push_back(key + "/" + piece->identifier());
                                });
        {
            const std::lock_guard lock(m_record.mutex);
            m_record.requestedPieces.push_back(pieces);
        }
        http::HttpRequest request(false, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
        request.method = http::HttpMethod::Get;
        // Nothing listens on port 1: the request fails without a response.
        request.endpoint = http::httpsEndpoint(key == unreachableKey ? std::string("127.0.0.1:1") : m_host);
        request.path = QString::fromStdString(backendPullerTestRoute + key);
        return request;
    }

    bool parseResponse(ResponseWithRequestDetails& answer) override
    {
        const std::string body = answer.response->content.toStdString();
        {
            // Recorded before the body is looked at, so answers that make the parser throw are
            // counted too. An answer without a status code is noted as 0.
            const std::lock_guard lock(m_record.mutex);
            m_record.parsedStatuses.push_back(
                answer.response->statusCode.hasValue() ? static_cast<int>(*answer.response->statusCode) : 0);
            m_record.synthesizedFromCacheAnswers += answer.isSynthesizedFromCache ? 1 : 0;
        }
        if (body == "throw") {
            throw error_handling::TracedError("x");
        }
        if (body == "std") {
            throw std::runtime_error("y");
        }
        // False tells the base class that the answer was not usable and that the pieces should be
        // requested again.
        if (body == "again") {
            return false;
        }
        // Fills titles and passes over other types. With the usual pair of title and isDlc, one
        // piece comes back filled and the other unfilled.
        answer.collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                                       [&body](std::unique_ptr<GamePiece>& piece) {
                                           if (auto* title = dynamic_cast<TitleGamePiece*>(piece.get())) {
                                               title->setUserId(31);
                                               title->setValue(body);
                                           }
                                       });
        return true;
    }

    // The service knows no game added by hand.
    bool hasDataFor(const GameReleaseKey& key) const override { return key.platform().str() != "generic"; }

    void onResponseError(const GameReleaseKey& key, const GamePiecesCollection&) override
    {
        // Notes the key and leaves the pieces alone; handing them back unfilled is the work of the
        // base class.
        const std::lock_guard lock(m_record.mutex);
        m_record.responseErrors.push_back(key.str());
    }

private:
    BackendPullerTestRecord& m_record;
    std::string m_host;
};

// The reports of the puller, by release: the titles filled and every piece reported.
class BackendPullerTestListener : public GamePiecesPullerListener {
public:
    void onPiecesFilled(GamePiecesCollection& collection, const std::type_index& puller) override
    {
        record(collection, puller, true);
    }
    void onPiecesNotFilled(GamePiecesCollection& collection, const std::type_index& puller) override
    {
        record(collection, puller, false);
    }

    // Waits until `count` releases have been reported in full (every piece of theirs).
    bool waitForReleases(std::size_t count)
    {
        // The predicate is checked under the same mutex that record() holds, so a report that
        // arrives just before the wait is not missed. False means the time ran out.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, backendPullerTestPatience,
                                  [this, count] { return m_releases.size() >= count; });
    }
    std::size_t reportedReleases()
    {
        const std::lock_guard lock(m_mutex);
        return m_releases.size();
    }
    std::map<std::string, std::string> titles()
    {
        const std::lock_guard lock(m_mutex);
        return m_titles;
    }
    std::map<std::string, int> unfilled()
    {
        const std::lock_guard lock(m_mutex);
        return m_unfilled;
    }
    std::vector<std::string> releaseOrder()
    {
        const std::lock_guard lock(m_mutex);
        return m_order;
    }
    bool allFromTestPuller()
    {
        const std::lock_guard lock(m_mutex);
        return m_allFromTestPuller;
    }

    // Fits title plus isDlc, and also title plus the synthesized summary in the test with the
    // switch on. A test with another number of pieces per release has to change it before
    // requesting.
    std::size_t piecesPerRelease = 2;

private:
    // Filled and unfilled reports of a release may come separately, so pieces are counted over
    // both. For qov_1 with a filled title and an unfilled isDlc the count goes to 1 and then to 2,
    // and the release is complete.
    void record(GamePiecesCollection& collection, const std::type_index& puller, bool filled)
    {
        const std::lock_guard lock(m_mutex);
        m_allFromTestPuller = m_allFromTestPuller && puller == std::type_index(typeid(TestBackendPuller));
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                                [this, filled](const std::unique_ptr<GamePiece>& piece) {
                                    const std::string key = piece->key().str();
                                    if (filled) {
                                        if (const auto* title = dynamic_cast<const TitleGamePiece*>(piece.get())) {
                                            // An entry is made even for a title without a value,
                                            // but with empty text, so a piece reported as filled
                                            // by mistake does not pass for a real one.
                                            m_titles[key] = title->value() ? "filled" : "";
                                        }
                                    } else {
                                        ++m_unfilled[key];
                                    }
                                    // Compares for equality, so a release is entered once.
                                    // Requesting the same key again on this listener takes the
                                    // count to 3 and 4 and completes nothing; such a test needs a
                                    // new listener.
                                    if (++m_pieces[key] == piecesPerRelease) {
                                        m_releases.insert(key);
                                        m_order.push_back(key);
                                    }
                                });
        // Notified under the lock: a waiting test may destroy this listener as soon as it wakes.
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::string> m_titles;
    std::map<std::string, int> m_unfilled;
    std::map<std::string, std::size_t> m_pieces;
    std::set<std::string> m_releases;
    std::vector<std::string> m_order;
    bool m_allFromTestPuller = true;
};

// Holds the test route's answers until the test lets them go, counting what arrived and how many
// wait at once.
class BackendPullerTestGate {
public:
    // Arrival order of the release keys.
    std::vector<std::string> arrivals()
    {
        const std::lock_guard lock(m_mutex);
        return m_arrivals;
    }
    std::size_t arrivalCount()
    {
        const std::lock_guard lock(m_mutex);
        return m_arrivals.size();
    }
    int mostHeldAtOnce()
    {
        const std::lock_guard lock(m_mutex);
        return m_mostHeld;
    }
    // Affects requests that arrive from now on. The gate starts open, so a test that wants to hold
    // answers calls this before it sends anything.
    void hold()
    {
        const std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void letOneGo()
    {
        {
            const std::lock_guard lock(m_mutex);
            // A permit is kept until someone uses it, so it is not lost if no request is waiting
            // yet.
            ++m_permits;
        }
        m_changed.notify_all();
    }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

    // On a stand-in thread.
    void pass(const std::string& key)
    {
        // The arrival is noted before the wait, which lets a test see a request that is still
        // being held.
        std::unique_lock lock(m_mutex);
        m_arrivals.push_back(key);
        ++m_held;
        // With the gate open the wait returns without giving up the mutex, so the number of
        // waiting requests never builds up. The maximum therefore tells something about requests
        // that met a closed gate.
        m_mostHeld = std::max(m_mostHeld, m_held);
        // With five waiting and one permit, all wake up, the first to get the lock takes the
        // permit down to 0, and the other four go back to waiting.
        m_changed.wait(lock, [this] { return m_open || m_permits > 0; });
        // Permits are spent on a closed gate alone; passing an open one leaves them for later.
        if (!m_open) {
            --m_permits;
        }
        --m_held;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_arrivals;
    int m_held = 0;
    int m_mostHeld = 0;
    int m_permits = 0;
    bool m_open = true;
};

class BackendDataPiecesPullerTest : public ::testing::Test {
protected:
    BackendDataPiecesPullerTest()
    {
        // Registered before the thread starts, so the first request already finds its handler. The
        // handler captures this and must be removed before the members go away.
        test_support::backendStandIn().onPrefix(
            backendPullerTestRoute, [this](const test_support::RecordedRequest& request) {
                const std::string key = request.path.substr(std::string(backendPullerTestRoute).size());
                // Passed before the answers are locked. In the other order one held request would
                // keep the mutex, and the next ones could neither fetch an answer nor arrive at
                // the gate.
                m_gate.pass(key);
                const std::lock_guard lock(m_answersMutex);
                const auto scripted = m_answers.find(key);
                if (scripted != m_answers.end()) {
                    auto& [count, answers] = scripted->second;
                    // Steps through the scripted answers and then repeats the last one. With two
                    // answers, calls one to four get the indexes 0, 1, 1 and 1. The list must not
                    // be empty, since size() - 1 would wrap around.
                    const std::size_t index = std::min<std::size_t>(count++, answers.size() - 1);
                    return answers[index];
                }
                return test_support::ScriptedResponse::text(200, "T-" + key);
            });
        m_thread.start();
    }

    ~BackendDataPiecesPullerTest() override
    {
        // The order matters: held answers are let go first, so that no server thread stays blocked
        // in the gate; then the puller thread is stopped and joined while the objects it uses
        // still exist, and last the handler is taken away.
        m_gate.open();
        m_thread.shutdown();
        m_thread.join();
        test_support::backendStandIn().offPrefix(backendPullerTestRoute);
    }

    // Set before the requests are sent: the stand-in reads them on its threads. Guarded, as a case
    // may script again after earlier answers.
    void script(const std::string& key, std::vector<test_support::ScriptedResponse> answers)
    {
        const std::lock_guard lock(m_answersMutex);
        // Also sets the position back to 0, so a key that is scripted again starts with its first
        // new answer.
        m_answers[key] = {0, std::move(answers)};
    }

    GamePiecesCollection piecesOf(const std::vector<std::string>& keys, data_pieces::DataPieceQuerySource source,
                                  const std::vector<std::string>& types = {"title", "isDlc"})
    {
        GamePiecesCollection collection;
        for (const std::string& key : keys) {
            for (const std::string& type : types) {
                auto piece = m_factory.createEmpty(type, GameReleaseKey(key));
                // The source decides how urgent a piece is, which is what the tests on the order
                // of requests rely on.
                piece->setQuerySource(source);
                collection.add(std::move(piece));
            }
        }
        return collection;
    }

    void request(const std::vector<std::string>& keys, data_pieces::DataPieceQuerySource source)
    {
        // Returns at once; the pieces are pulled and sent later on the puller thread, so a test
        // has to wait before it checks.
        m_thread.requestQueue().emplace(m_listener, piecesOf(keys, source));
    }

    bool waitForPulls(int count)
    {
        // Counts from the start of the fixture, not from this call: after one earlier request,
        // waiting for two more means passing 3.
        return backendPullerTestEventually([this, count] { return m_record.pulls.load() >= count; });
    }
    // Waits for a few more turns of the puller thread, each of which could have sent a request.
    bool waitForTurns(int more = 3)
    {
        // Relative to the present count. This is how a test shows that nothing more is sent: after
        // several complete turns a request that was going to leave would have left.
        const int target = m_record.turns.load() + more;
        return backendPullerTestEventually([this, target] { return m_record.turns.load() >= target; });
    }

    BackendPullerTestRecord m_record;
    BackendPullerTestGate m_gate;
    std::mutex m_answersMutex;
    std::map<std::string, std::pair<std::size_t, std::vector<test_support::ScriptedResponse>>> m_answers;
    // Eight connections: every request the puller sends reaches the stand-in at once.
    http::internals::ThreadedHttpClient m_client{fundamentals::stdChronoClock,
                                                 std::string("TolvanTest/1.0"),
                                                 0,
                                                 fundamentals::nullOpt,
                                                 fundamentals::PauseSignal::nonPauseable_,
                                                 fundamentals::nullOpt,
                                                 8};
    test_support::PlainAuthenticatedSender m_sender{m_client.selectSender(http::HttpRequest::Type::Normal), 31};
    GamePieceFactory m_factory;
    // Maps the puller's type to the extra piece types it could deliver. It has no effect until a
    // puller switches synthesizing on.
    GamePieceSynthesizer m_synthesizer{{{typeid(TestBackendPuller), {"summary"}}}, m_factory};
    BackendPullerTestEnvironment m_environment{m_sender, m_synthesizer};
    BackendPullerTestListener m_listener;
    // Declared last, since the puller it makes refers to the environment and the record above.
    // Members are destroyed in reverse order, so the thread object goes first.
    data_pieces::DataPiecesSimplePullerThread<GamePiecesPuller> m_thread{
        "TestBackendPuller thread", [this](const fundamentals::AbortSignal& abortSignal) {
            return std::make_unique<TestBackendPuller>(abortSignal, m_environment, m_record,
                                                       test_support::backendStandIn().host());
        }};
};

// Three releases in one queue entry must leave as three requests. The type names are expected in
// the collection's order, isDlc before title, although piecesOf() adds the title first.
TEST_F(BackendDataPiecesPullerTest, EachReleaseOfARequestGoesOutAsOneRequestWithOnlyItsPieces)
{
    request({"qov_1", "qov_2", "qov_3"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    ASSERT_TRUE(m_listener.waitForReleases(3));

    EXPECT_THAT(m_gate.arrivals(), ::testing::UnorderedElementsAre("qov_1", "qov_2", "qov_3"));
    const std::lock_guard lock(m_record.mutex);
    EXPECT_THAT(m_record.requestedPieces,
                ::testing::UnorderedElementsAre(::testing::ElementsAre("qov_1/isDlc", "qov_1/title"),
                                                ::testing::ElementsAre("qov_2/isDlc", "qov_2/title"),
                                                ::testing::ElementsAre("qov_3/isDlc", "qov_3/title")));
    const std::map<std::string, std::string> filled{{"qov_1", "filled"}, {"qov_2", "filled"}, {"qov_3", "filled"}};
    EXPECT_EQ(m_listener.titles(), filled);
    // The piece the parser does not fill comes back unfilled, as the puller's own.
    const std::map<std::string, int> unfilled{{"qov_1", 1}, {"qov_2", 1}, {"qov_3", 1}};
    EXPECT_EQ(m_listener.unfilled(), unfilled);
    EXPECT_TRUE(m_listener.allFromTestPuller());
    // Without the switch nothing is synthesized.
    for (const auto& pieces : m_record.requestedPieces) {
        EXPECT_EQ(pieces.size(), 2u);
    }
}

// hasDataFor() rejects the generic platform, so both of its pieces return unfilled and the server
// sees qov_1 alone. The logged "Offline: false" shows that the connection was not the cause.
TEST_F(BackendDataPiecesPullerTest, AReleaseTheServiceCannotKnowGoesBackWithoutARequest)
{
    service_library::LogCapture log(8);
    request({"generic_1", "qov_1"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    ASSERT_TRUE(m_listener.waitForReleases(2));
    EXPECT_THAT(m_gate.arrivals(), ::testing::ElementsAre("qov_1"));
    EXPECT_EQ(m_listener.unfilled()["generic_1"], 2);
    EXPECT_EQ(log.count("Skipping pulling data from Test for game generic_1. Offline: false"), 1u);
}

// Driven from the test thread, so the abort falls exactly between taking the request in and the
// turn that would send it. The queue is emptied with one log line per release, and the listener
// hears nothing.
TEST_F(BackendDataPiecesPullerTest, AnAbortedPullerSendsNothingMore)
{
    service_library::LogCapture log(8);
    fundamentals::AbortSignal abort;
    TestBackendPuller puller(abort, m_environment, m_record, test_support::backendStandIn().host());
    GamePiecesPullerRequest pulled(m_listener,
                                   piecesOf({"qov_1", "qov_2"}, data_pieces::DataPieceQuerySource::FrontendQuery));
    puller.pull(pulled);
    EXPECT_TRUE(puller.anythingToProcess());
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    puller.processData();

    // The searched text ends in the part both keys share, so one search counts the lines of qov_1
    // and qov_2.
    EXPECT_EQ(log.count("Pulling has been aborted. Test won't be trying to download pieces for qov_"), 2u);
    EXPECT_FALSE(puller.anythingToProcess());
    EXPECT_EQ(m_gate.arrivalCount(), 0u);
    EXPECT_EQ(m_listener.reportedReleases(), 0u);
}

// Seven releases against a limit of five. The client has eight connections, so the limit seen at
// the gate is the puller's own.
TEST_F(BackendDataPiecesPullerTest, NeverMoreThanFiveAreOutAndEachAnswerLetsOneMoreGo)
{
    m_gate.hold();
    request({"qov_1", "qov_2", "qov_3", "qov_4", "qov_5", "qov_6", "qov_7"},
            data_pieces::DataPieceQuerySource::InternalRefresh);
    ASSERT_TRUE(backendPullerTestEventually([this] { return m_gate.arrivalCount() >= 5; }));
    // Five arrivals alone would not prove a limit, as a sixth could still be under way; the extra
    // turns give the puller time to exceed it.
    ASSERT_TRUE(waitForTurns());
    EXPECT_EQ(m_gate.arrivalCount(), 5u);
    EXPECT_EQ(m_listener.reportedReleases(), 0u);

    // One answer frees one place, so the sixth request arrives and is held in turn. After that,
    // six have arrived, one release is reported and five are out again.
    m_gate.letOneGo();
    ASSERT_TRUE(m_listener.waitForReleases(1));
    ASSERT_TRUE(backendPullerTestEventually([this] { return m_gate.arrivalCount() >= 6; }));
    ASSERT_TRUE(waitForTurns());
    EXPECT_EQ(m_gate.arrivalCount(), 6u);
    EXPECT_EQ(m_listener.reportedReleases(), 1u);

    m_gate.open();
    ASSERT_TRUE(m_listener.waitForReleases(7));
    EXPECT_EQ(m_gate.arrivalCount(), 7u);
    EXPECT_LE(m_gate.mostHeldAtOnce(), 5);
    EXPECT_EQ(m_listener.titles().size(), 7u);
}

// Five held requests use up the limit, so the next two have to queue. The first place to become
// free goes to the frontend query, although the cache work was queued earlier.
TEST_F(BackendDataPiecesPullerTest, APageRequestOvertakesCacheWorkQueuedBeforeIt)
{
    m_gate.hold();
    request({"qov_1", "qov_2", "qov_3", "qov_4", "qov_5"}, data_pieces::DataPieceQuerySource::InternalQuery);
    ASSERT_TRUE(backendPullerTestEventually([this] { return m_gate.arrivalCount() >= 5; }));
    request({"qov_10"}, data_pieces::DataPieceQuerySource::CacheInvalidation);
    request({"qov_20"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    // Both later requests must be in the puller's queue before a place becomes free; otherwise the
    // cache work might leave simply because it was alone.
    ASSERT_TRUE(waitForPulls(3));

    m_gate.letOneGo();
    ASSERT_TRUE(backendPullerTestEventually([this] { return m_gate.arrivalCount() >= 6; }));
    EXPECT_EQ(m_gate.arrivals().back(), "qov_20");

    m_gate.open();
    ASSERT_TRUE(m_listener.waitForReleases(7));
    EXPECT_EQ(m_gate.arrivals().back(), "qov_10");
}

// Of requests of one kind, the one that came first goes first: a page's first screenful, asked
// before the rest of its library, is not served behind it (whatever its releases' keys).
TEST_F(BackendDataPiecesPullerTest, RequestsOfOneKindAreServedInTheOrderTheyCame)
{
    m_gate.hold();
    request({"qov_1", "qov_2", "qov_3", "qov_4", "qov_5"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    ASSERT_TRUE(backendPullerTestEventually([this] { return m_gate.arrivalCount() >= 5; }));
    // The keys fall from 30 to 10 while the requests arrive, so a queue sorted by key would send
    // qov_10 first and fail the test.
    request({"qov_30", "qov_31"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    request({"qov_20"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    request({"qov_10"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    ASSERT_TRUE(waitForPulls(4));

    // One answer at a time: each lets exactly one more request out.
    std::size_t arrived = 5;
    // The wait for the next arrival comes before another answer is let go, so at most one place is
    // free at a time and the order of arrivals is the order of sending.
    for (const char* next : {"qov_30", "qov_31", "qov_20"}) {
        m_gate.letOneGo();
        ++arrived;
        ASSERT_TRUE(backendPullerTestEventually([this, arrived] { return m_gate.arrivalCount() >= arrived; }));
        EXPECT_EQ(m_gate.arrivals().back(), next);
    }
    m_gate.open();
    ASSERT_TRUE(m_listener.waitForReleases(9));
    EXPECT_EQ(m_gate.arrivals().back(), "qov_10");
}

TEST_F(BackendDataPiecesPullerTest, AnEmptyRequestIsDroppedWithAWarning)
{
    service_library::LogCapture log(4);
    request({}, data_pieces::DataPieceQuerySource::FrontendQuery);
    // The warning is written on the puller thread and nothing is reported for an empty request, so
    // the log is the one place where its handling shows.
    ASSERT_TRUE(backendPullerTestEventually([&log] { return log.contains("PiecesToFill is empty."); }));
    // A later request is still served.
    request({"qov_1"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    ASSERT_TRUE(m_listener.waitForReleases(1));
    EXPECT_EQ(log.count("PiecesToFill is empty."), 1u);
}

// Being offline must not leave a request unanswered: all pieces return at once, unfilled, and
// without a connection being tried.
TEST_F(BackendDataPiecesPullerTest, OfflineEveryReleaseComesBackUnfilledAndTheStateIsLoggedOnceEachWay)
{
    service_library::LogCapture log(8);
    m_environment.online.offline = true;
    request({"qov_1", "qov_2", "qov_3"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    ASSERT_TRUE(m_listener.waitForReleases(3));
    EXPECT_EQ(m_gate.arrivalCount(), 0u);
    EXPECT_TRUE(m_listener.titles().empty());
    const std::map<std::string, int> unfilled{{"qov_1", 2}, {"qov_2", 2}, {"qov_3", 2}};
    EXPECT_EQ(m_listener.unfilled(), unfilled);

    const std::string offline = "Backend puller 'Test' considers itself offline. Will not download any game pieces "
                                "until connection is restored.";
    // Counted by priority, because the same text is logged for each release at different levels.
    // Three releases give one line at 6 and two at 7, which keeps repeated messages out of the
    // normal log.
    std::map<int, int> offlineLines;
    for (const auto& record : log.records()) {
        if (record.text.find(offline) != std::string::npos) {
            ++offlineLines[record.priority];
        }
    }
    const std::map<int, int> expected{{6, 1}, {7, 2}};  // information once, then debug
    EXPECT_EQ(offlineLines, expected);

    m_environment.online.offline = false;
    request({"qov_4", "qov_5"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    // The listener still holds the three releases from the offline part, so five in all means the
    // two new ones. The server sees just these two, so returned pieces are not retried by the
    // puller itself.
    ASSERT_TRUE(m_listener.waitForReleases(5));
    EXPECT_EQ(log.count("Backend puller 'Test' consider itself online again. Resuming pieces downloads."), 1u);
    EXPECT_EQ(m_gate.arrivalCount(), 2u);
    EXPECT_EQ(m_listener.titles().size(), 2u);
}

// An exception from the parser must end neither the puller thread nor the wait for the release.
// Both pieces come back unfilled, and the log level differs between the project's own error type
// and other standard exceptions.
TEST_F(BackendDataPiecesPullerTest, AParserThatThrowsStillReportsItsRelease)
{
    struct Case {
        const char* body;
        int priority;
        const char* line;
    };
    const Case cases[] = {
        {"throw", 4, "Backend puller 'Test' thrown while parsing data for key qov_7. Error: x"},
        {"std", 3, "Unexpected std::exception 'Test' thrown while parsing data for key qov_7. Error: y"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.body);
        service_library::LogCapture log(8);
        // A new listener per case, since both use qov_7 and a listener completes a release once.
        BackendPullerTestListener listener;
        script("qov_7", {test_support::ScriptedResponse::text(200, entry.body)});
        m_thread.requestQueue().emplace(listener,
                                        piecesOf({"qov_7"}, data_pieces::DataPieceQuerySource::FrontendQuery));
        ASSERT_TRUE(listener.waitForReleases(1));
        bool found = false;
        for (const auto& record : log.records()) {
            // Text and priority have to match in the same record. The search follows the wait
            // directly, so the line has to be logged before the release is reported.
            found = found || (record.text.find(entry.line) != std::string::npos && record.priority == entry.priority);
        }
        EXPECT_TRUE(found) << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(listener.titles().empty());
        EXPECT_EQ(listener.unfilled()["qov_7"], 2);
    }
}

// Three outcomes side by side: qov_9 gets no response and goes through onResponseError(), qov_2
// gets status 500 but its body is parsed and fills the title, and qov_3 is requested twice until
// its answer is accepted.
TEST_F(BackendDataPiecesPullerTest, ErrorsWithoutAResponseAreReportedUnfilledAndAnswersAreParsedWhateverTheirStatus)
{
    script("qov_2", {test_support::ScriptedResponse::text(500, "T-qov_2")});
    script("qov_3",
           {test_support::ScriptedResponse::text(200, "again"), test_support::ScriptedResponse::text(200, "T")});
    request({"qov_9", "qov_2", "qov_3"}, data_pieces::DataPieceQuerySource::FrontendQuery);
    ASSERT_TRUE(m_listener.waitForReleases(3));

    const std::lock_guard lock(m_record.mutex);
    EXPECT_THAT(m_record.responseErrors, ::testing::ElementsAre("qov_9"));
    EXPECT_EQ(m_listener.unfilled()["qov_9"], 2);
    EXPECT_THAT(m_record.parsedStatuses, ::testing::Contains(500));
    // Answers of the network are never taken for ones made up from a cached item.
    EXPECT_EQ(m_record.synthesizedFromCacheAnswers, 0);
    // An answer the parser wants again is asked for once more and then filled.
    const std::map<std::string, std::string> filled{{"qov_2", "filled"}, {"qov_3", "filled"}};
    EXPECT_EQ(m_listener.titles(), filled);
    const std::vector<std::string> arrivals = m_gate.arrivals();
    EXPECT_EQ(std::count(arrivals.begin(), arrivals.end(), "qov_3"), 2);
}

TEST_F(BackendDataPiecesPullerTest, WithTheSwitchOnEveryReleaseGetsTheSynthesizedPiecesBeforeItIsSent)
{
    // The switch is set when the puller is made on its thread: a second thread with it on.
    data_pieces::DataPiecesSimplePullerThread<GamePiecesPuller> synthesizing(
        "Synthesizing TestBackendPuller thread", [this](const fundamentals::AbortSignal& abortSignal) {
            auto puller = std::make_unique<TestBackendPuller>(abortSignal, m_environment, m_record,
                                                              test_support::backendStandIn().host());
            // Set before the puller is handed to the thread, so it is in force for the first
            // request and not changed while the puller works.
            puller->setShouldSynthesizeDataPieces(true);
            return puller;
        });
    synthesizing.start();
    // Asks for the title alone. The listener counts two pieces per release, so the wait succeeds
    // when the added summary is reported as well.
    synthesizing.requestQueue().emplace(
        m_listener, piecesOf({"qov_1", "qov_2"}, data_pieces::DataPieceQuerySource::FrontendQuery, {"title"}));
    // The result is kept and asserted after the join, because a failed ASSERT leaves the function
    // and would skip stopping this second thread.
    const bool reported = m_listener.waitForReleases(2);
    synthesizing.shutdown();
    synthesizing.join();
    ASSERT_TRUE(reported);

    const std::lock_guard lock(m_record.mutex);
    EXPECT_THAT(m_record.requestedPieces,
                ::testing::UnorderedElementsAre(::testing::ElementsAre("qov_1/summary", "qov_1/title"),
                                                ::testing::ElementsAre("qov_2/summary", "qov_2/title")));
}

TEST_F(BackendDataPiecesPullerTest, EveryAnswerThatArrivesCallsThePullerThreadToParseIt)
{
    fundamentals::AbortSignal abort;
    TestBackendPuller puller(abort, m_environment, m_record, test_support::backendStandIn().host());
    // Atomic because the wake-up call comes from the threads that receive the answers, while the
    // test thread reads it.
    std::atomic<int> calls{0};
    puller.setWakeUpCall([&calls] { ++calls; });
    GamePiecesPullerRequest pulled(
        m_listener, piecesOf({"qov_1", "qov_2", "qov_3"}, data_pieces::DataPieceQuerySource::FrontendQuery));
    puller.pull(pulled);
    puller.processData();
    // A single turn sends all three, as they fit within the limit of five.
    EXPECT_EQ(puller.pendingRequests(), 3u);

    // One call per answer, from the threads that received them; the answers wait for this thread.
    ASSERT_TRUE(backendPullerTestEventually([&calls] { return calls.load() >= 3; }));
    EXPECT_EQ(m_listener.reportedReleases(), 0u);
    // Parsing and reporting happen in this turn on the calling thread. The wake-up merely
    // announced that there is work, which is why nothing had been reported until now.
    puller.processData();
    EXPECT_EQ(m_listener.reportedReleases(), 3u);
    EXPECT_EQ(puller.pendingRequests(), 0u);
    // Still three after the second turn: handling the answers causes no further calls.
    EXPECT_EQ(calls.load(), 3);
}

}  // namespace
}  // namespace tolvan::user_library::internals
