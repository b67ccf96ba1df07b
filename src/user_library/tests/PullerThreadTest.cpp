#include "analytics/Analytics.h"
#include "data_pieces/DataPiecesPullerThread.h"
#include "fundamentals/GameReleaseKey.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_storage/TolvanDb.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "test_support/MainDatabaseTest.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/PiecesFrameworkTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using framework_test::FrameworkEvents;
using framework_test::joinedNames;
using framework_test::ScriptedTestPuller;
using ThreadTestPuller = ScriptedTestPuller<11>;
using ThreadTestSimpleThread = data_pieces::DataPiecesSimplePullerThread<GamePiecesPuller>;
using ThreadTestDbThread = data_pieces::DataPiecesDbAccessingPullerThread<GamePiecesPuller>;

const fundamentals::GameReleaseKey threadTestKey("qov_7");

// Records every report; in an unfilled report also whether the thread had logged a failure by then.
class ThreadTestListener : public GamePiecesPullerListener {
public:
    ThreadTestListener(FrameworkEvents& events, const service_library::LogCapture& capture)
        : m_events(events), m_capture(capture)
    {
    }

    void onPiecesFilled(GamePiecesCollection& collection, const std::type_index&) override
    {
        m_events.add("filled: " + joinedNames(collection));
    }
    void onPiecesNotFilled(GamePiecesCollection& collection, const std::type_index&) override
    {
        const bool logged = m_capture.contains("There was uncaught exception while processing QueueThread");
        m_events.add("not filled: " + joinedNames(collection) + (logged ? " (after the log)" : ""));
    }

private:
    FrameworkEvents& m_events;
    const service_library::LogCapture& m_capture;
};

// Waits until the capture holds `count` lines with the fragment; false after a minute, a bound only
// for a broken build.
bool waitForLines(const service_library::LogCapture& capture, const std::string& fragment, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (capture.count(fragment) < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

GamePiecesCollection titleAndSummary()
{
    GamePiecesCollection collection;
    collection.add(std::make_unique<TitleGamePiece>(threadTestKey));
    collection.add(std::make_unique<SummaryGamePiece>(threadTestKey));
    return collection;
}

class PullerThreadTest : public ::testing::Test {
protected:
    PullerThreadTest() { problem_reports::ProblemReportSender::instance().setTransportForTesting(reports); }
    ~PullerThreadTest() override { problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr); }

    std::unique_ptr<ThreadTestSimpleThread> simpleThread(ThreadTestPuller::Script script)
    {
        return std::make_unique<ThreadTestSimpleThread>("T thread", [this, script](const fundamentals::AbortSignal&) {
            return std::make_unique<ThreadTestPuller>(events, script);
        });
    }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    service_library::LogCapture capture;
    analytics::SampleRecorder samples;
    FrameworkEvents events;
    ThreadTestListener listener{events, capture};
};

TEST_F(PullerThreadTest, AnEmptyRequestStillReachesThePullerAndIsMeasuredUnderTheThreadsName)
{
    auto thread = simpleThread([](GamePiecesCollection&, GamePiecesPullerListener&, const std::type_index&) {});
    thread->requestQueue().emplace(listener, GamePiecesCollection());
    thread->start();
    ASSERT_TRUE(events.waitForCount(1));
    thread->shutdown();
    thread->join();

    EXPECT_EQ(events.events(), std::vector<std::string>{"pull 11: "});
    const auto pullTimes = samples.samples("pullerPullTime");
    ASSERT_EQ(pullTimes.size(), 1U);
    EXPECT_EQ(pullTimes.front().tags, (analytics::SampleTags{{"puller", "T thread"}, {"piecesCount", "0"}}));
    EXPECT_GE(pullTimes.front().value, 0);
    const auto processTimes = samples.samples("pullerProcessDataTime");
    ASSERT_FALSE(processTimes.empty());
    EXPECT_EQ(processTimes.front().tags, (analytics::SampleTags{{"puller", "T thread"}}));
}

TEST_F(PullerThreadTest, AFactoryThatThrowsIsReportedOnceAndLaterRequestsAreDropped)
{
    ThreadTestSimpleThread thread("T thread",
                                  [](const fundamentals::AbortSignal&) -> std::unique_ptr<GamePiecesPuller> {
                                      throw std::runtime_error("boom");
                                  });
    thread.requestQueue().emplace(listener, titleAndSummary());
    thread.requestQueue().emplace(listener, GamePiecesCollection());
    thread.start();
    ASSERT_TRUE(waitForLines(capture, "Puller thread 'T thread' has no puller", 2));
    thread.shutdown();
    thread.join();

    EXPECT_EQ(capture.count("There was uncaught exception inside QueueThread 'T thread' init method. Processing of "
                            "the thread will continue, but data may be lost. Error: boom"),
              1U);
    EXPECT_EQ(capture.count("a request of 2 pieces is dropped."), 1U);
    // One failure: the legacy report and the typed one.
    EXPECT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(reports->typedReports().size(), 1U);
    EXPECT_TRUE(events.events().empty());
    EXPECT_TRUE(samples.samples("pullerPullTime").empty());
}

TEST_F(PullerThreadTest, APullerThatThrowsHandsBackWhatIsLeftBeforeTheFailureIsLogged)
{
    auto thread = simpleThread(
        [](GamePiecesCollection& collection, GamePiecesPullerListener& listener, const std::type_index& self) {
            GamePiecesCollection title = collection.extractTypes({"title"});
            if (title.empty()) {
                return;
            }
            framework_test::fillAll(title);
            listener.onProcessingDone(title, self);
            throw std::runtime_error("summary source broke");
        });
    thread->requestQueue().emplace(listener, titleAndSummary());
    thread->requestQueue().emplace(listener, GamePiecesCollection());
    thread->start();
    // The second request is served after the failure.
    ASSERT_TRUE(events.waitForCount(4));
    thread->shutdown();
    thread->join();

    const auto happened = events.events();
    EXPECT_EQ(happened, (std::vector<std::string>{"pull 11: summary/qov_7 title/qov_7", "filled: title/qov_7",
                                                  "not filled: summary/qov_7", "pull 11: "}));
    EXPECT_EQ(capture.count("There was uncaught exception while processing QueueThread 'T thread' data. Processing of "
                            "the thread will continue, but data may be lost. Error: summary source broke"),
              1U);
}

TEST(PullerListener, AReportIsSplitIntoItsFilledPiecesFirstAndThenTheRest)
{
    struct Case {
        std::string name;
        std::set<std::string> filledTypes;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"mixed", {"title"}, {"filled: title/qov_7", "not filled: summary/qov_7"}},
        {"all filled", {"summary", "title"}, {"filled: summary/qov_7 title/qov_7"}},
        {"none filled", {}, {"not filled: summary/qov_7 title/qov_7"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const service_library::LogCapture capture;
        FrameworkEvents events;
        ThreadTestListener listener(events, capture);
        GamePiecesCollection collection = titleAndSummary();
        GamePiecesCollection filled = collection.extractTypes(testCase.filledTypes);
        framework_test::fillAll(filled);
        collection.mergeIntoSelf(std::move(filled));
        listener.onProcessingDone(collection, typeid(ThreadTestPuller));
        EXPECT_EQ(events.events(), testCase.expected);
    }
}

TEST(DbAccessingPullerThread, HoldsNoTransactionUntilItsPullerBeginsOne)
{
    const test_support::MainDatabaseFolder database;
    FrameworkEvents events;
    ThreadTestDbThread thread(
        "T thread", [&events](sql_fundamentals::DatabaseSession& session, const fundamentals::AbortSignal&) {
            events.add(session.isTransaction() ? "in a transaction" : "no transaction");
            return std::make_unique<ThreadTestPuller>(
                events, [](GamePiecesCollection&, GamePiecesPullerListener&, const std::type_index&) {});
        });

    // Another connection that does not wait for a lock takes the write lock at once.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(product_storage::tolvan_db::tolvanDatabasePathFileName().c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 0);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    EXPECT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    thread.start();
    ASSERT_TRUE(events.waitForCount(1));
    thread.shutdown();
    thread.join();
    EXPECT_EQ(events.events(), std::vector<std::string>{"no transaction"});
}

}  // namespace
}  // namespace tolvan::user_library::internals
