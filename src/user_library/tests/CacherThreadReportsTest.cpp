#include "data_pieces/DataPiecesCacher.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesCollection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using namespace std::chrono_literals;

constexpr auto cacherThreadPatience = 120s;

// A puller whose results are kept, and one whose results are not.
struct CachedTestPuller {};
struct UncachedTestPuller {};

std::string cacherThreadNames(const GamePiecesCollection& collection)
{
    std::string names;
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&names](const auto& piece) {
        names += (names.empty() ? "" : " ") + piece->identifier() + "/" + piece->key().str();
    });
    return names;
}

// Records the reports of every call that caches ("<type>/<key>" of their pieces, report by report)
// and every group passed on, in order; hands every piece back as cached.
class RecordingReportsCacher : public data_pieces::DataPiecesCacher<GamePiecesCollection> {
public:
    void shutdown() override {}
    CacheResult cache(GamePiecesCollection collection) override
    {
        return {GamePiecesCollection(), std::move(collection), GamePiecesCollection()};
    }
    std::vector<CacheResult> cacheInOrder(std::vector<GamePiecesCollection> collections) override
    {
        std::vector<std::string> call;
        for (const auto& collection : collections) {
            call.push_back(cacherThreadNames(collection));
        }
        {
            const std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        return DataPiecesCacher::cacheInOrder(std::move(collections));
    }
    void onCachingSkipped(GamePiecesCollection collection) override { record("skipped", collection); }
    void onCacheUpdated(GamePiecesCollection collection) override { record("updated", collection); }
    void onCacheUpToDate(GamePiecesCollection collection) override { record("up to date", collection); }
    bool shouldCachePuller(const std::type_index& puller) override
    {
        return puller == std::type_index(typeid(CachedTestPuller));
    }

    bool waitForPieces(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, cacherThreadPatience, [this, count] { return m_pieces >= count; });
    }
    std::vector<std::vector<std::string>> calls()
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> passedOn()
    {
        const std::lock_guard lock(m_mutex);
        return m_passedOn;
    }

private:
    void record(const std::string& group, const GamePiecesCollection& collection)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_pieces += collection.size();
            if (!collection.empty()) {
                m_passedOn.push_back(group + ": " + cacherThreadNames(collection));
            }
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::string>> m_calls;
    std::vector<std::string> m_passedOn;
    std::size_t m_pieces = 0;
};

class CacherThreadReportsTest : public ::testing::Test {
protected:
    using Element = data_pieces::DataPiecesCacherThreadInputElement<GamePiecesCollection>;
    using Thread = data_pieces::DataPiecesCacherThread<Element>;

    void report(const std::type_index& puller, const std::vector<std::string>& keys,
                const std::vector<std::string>& types)
    {
        GamePiecesCollection collection;
        for (const std::string& key : keys) {
            for (const std::string& type : types) {
                collection.add(m_factory.createEmpty(type, fundamentals::GameReleaseKey(key)));
            }
        }
        m_reported += collection.size();
        m_thread.elementQueue().emplace(puller, std::move(collection));
    }

    void TearDown() override
    {
        m_thread.shutdown();
        m_thread.join();
    }

    GamePieceFactory m_factory;
    RecordingReportsCacher m_cacher;
    Thread m_thread{"reports test cacher thread", m_cacher};
    std::size_t m_reported = 0;
};

// Reports queued one after the other are cached in one call while they share no piece; a report
// that shares one with them waits for them; a report of a puller whose results are not kept leaves
// at once. Every report is passed on on its own, in the order of the calls.
TEST_F(CacherThreadReportsTest, QueuedReportsWithoutASharedPieceAreCachedTogetherAndPassedOnOneByOne)
{
    const std::type_index cached(typeid(CachedTestPuller));
    const std::type_index uncached(typeid(UncachedTestPuller));
    // Queued before the thread starts, so that it finds all of them waiting.
    report(cached, {"qov_1"}, {"title"});
    report(cached, {"qov_2"}, {"title", "summary"});
    report(uncached, {"qov_9"}, {"price"});
    report(cached, {"qov_3"}, {"isDlc"});
    report(cached, {"qov_2"}, {"title"});
    report(cached, {"qov_4"}, {"title"});
    m_thread.start();

    ASSERT_TRUE(m_cacher.waitForPieces(m_reported));
    EXPECT_THAT(m_cacher.calls(), ::testing::ElementsAre(
                                      ::testing::ElementsAre("title/qov_1", "summary/qov_2 title/qov_2", "isDlc/qov_3"),
                                      ::testing::ElementsAre("title/qov_2", "title/qov_4")));
    EXPECT_THAT(m_cacher.passedOn(),
                ::testing::ElementsAre("skipped: price/qov_9", "updated: title/qov_1",
                                       "updated: summary/qov_2 title/qov_2", "updated: isDlc/qov_3",
                                       "updated: title/qov_2", "updated: title/qov_4"));
}

TEST_F(CacherThreadReportsTest, ACallCachesAtMostItsLimitOfReportsAndOfPieces)
{
    const std::type_index cached(typeid(CachedTestPuller));
    for (std::size_t number = 0; number < Thread::maximumJoinedReports + 1; ++number) {
        report(cached, {"qov_" + std::to_string(1000 + number)}, {"title"});
    }
    std::vector<std::string> keys;
    for (std::size_t number = 0; number < Thread::maximumJoinedPieces / 2 + 1; ++number) {
        keys.push_back("qov_" + std::to_string(100000 + number));
    }
    // Two reports of just over half the pieces' limit each.
    report(cached, keys, {"title"});
    report(cached, keys, {"summary"});
    m_thread.start();

    ASSERT_TRUE(m_cacher.waitForPieces(m_reported));
    const auto calls = m_cacher.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].size(), Thread::maximumJoinedReports);
    // The last small report, then each large one alone.
    EXPECT_EQ(calls[1].size(), 2u);
    EXPECT_EQ(calls[2].size(), 1u);
}

}  // namespace
}  // namespace tolvan::user_library::internals
