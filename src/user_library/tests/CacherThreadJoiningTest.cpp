#include "data_pieces/DataPiecesCacher.h"

#include "data_pieces/DataPieceQuerySource.h"
#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using data_pieces::DataPieceQuerySource;
using namespace std::chrono_literals;

constexpr auto joiningTestPatience = 120s;

// Two reporting pullers the cacher tells apart.
struct JoiningTestFirstPuller {};
struct JoiningTestSecondPuller {};

// Records every collection it is asked to cache ("<type>/<key>" of each piece) and hands all of it
// back as cached, so that every piece also reaches onCacheUpdated.
class JoiningTestCacher : public data_pieces::DataPiecesCacher<GamePiecesCollection> {
public:
    void shutdown() override {}
    CacheResult cache(GamePiecesCollection collection) override
    {
        const std::lock_guard lock(m_mutex);
        m_calls.push_back(namesOf(collection));
        return {GamePiecesCollection(), std::move(collection), GamePiecesCollection()};
    }
    void onCachingSkipped(GamePiecesCollection collection) override { count(collection, m_skipped); }
    void onCacheUpdated(GamePiecesCollection collection) override { count(collection, m_updated); }
    void onCacheUpToDate(GamePiecesCollection collection) override { count(collection, m_upToDate); }
    // Only the first puller's results are kept.
    bool shouldCachePuller(const std::type_index& puller) override
    {
        return puller == std::type_index(typeid(JoiningTestFirstPuller));
    }

    // Waits until `count` pieces have come out, whichever way.
    bool waitForPieces(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, joiningTestPatience,
                                  [this, count] { return m_skipped + m_updated + m_upToDate >= count; });
    }
    std::vector<std::vector<std::string>> calls()
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::size_t skipped()
    {
        const std::lock_guard lock(m_mutex);
        return m_skipped;
    }
    std::size_t updated()
    {
        const std::lock_guard lock(m_mutex);
        return m_updated;
    }

private:
    static std::vector<std::string> namesOf(const GamePiecesCollection& collection)
    {
        std::vector<std::string> names;
        collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&names](const auto& piece) {
            names.push_back(piece->identifier() + "/" + piece->key().str());
        });
        return names;
    }
    void count(const GamePiecesCollection& collection, std::size_t& counter)
    {
        {
            const std::lock_guard lock(m_mutex);
            counter += collection.size();
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::string>> m_calls;
    std::size_t m_skipped = 0;
    std::size_t m_updated = 0;
    std::size_t m_upToDate = 0;
};

class CacherThreadJoiningTest : public ::testing::Test {
protected:
    using Element = data_pieces::DataPiecesCacherThreadInputElement<GamePiecesCollection>;

    // One report of a puller: the pieces of the types for the keys, all of one source.
    void report(const std::type_index& puller, const std::vector<std::string>& keys,
                const std::vector<std::string>& types, DataPieceQuerySource source)
    {
        GamePiecesCollection collection;
        for (const std::string& key : keys) {
            for (const std::string& type : types) {
                auto piece = m_factory.createEmpty(type, fundamentals::GameReleaseKey(key));
                piece->setQuerySource(source);
                collection.add(std::move(piece));
            }
        }
        m_reported += collection.size();
        m_thread.elementQueue().emplace(puller, std::move(collection));
    }

    GamePieceFactory m_factory;
    JoiningTestCacher m_cacher;
    data_pieces::DataPiecesCacherThread<Element> m_thread{"joining test cacher thread", m_cacher};
    std::size_t m_reported = 0;
};

TEST_F(CacherThreadJoiningTest, QueuedReportsOfOnePullerAndSourceAreCachedInOneCallInTheirOrder)
{
    const std::type_index first(typeid(JoiningTestFirstPuller));
    const std::type_index second(typeid(JoiningTestSecondPuller));
    // Queued before the thread starts, so that it finds all of them waiting.
    report(first, {"qov_1"}, {"title"}, DataPieceQuerySource::FrontendQuery);
    report(first, {"qov_2"}, {"title", "summary"}, DataPieceQuerySource::FrontendQuery);
    report(first, {"qov_3"}, {"title"}, DataPieceQuerySource::FrontendQuery);
    // Another source, then a piece whose place the joined collection holds, then another puller:
    // each starts a call of its own.
    report(first, {"qov_4"}, {"title"}, DataPieceQuerySource::FrontendRefresh);
    report(first, {"qov_5"}, {"title"}, DataPieceQuerySource::FrontendRefresh);
    report(first, {"qov_5"}, {"title"}, DataPieceQuerySource::FrontendRefresh);
    report(second, {"qov_6"}, {"title"}, DataPieceQuerySource::FrontendRefresh);
    report(first, {"qov_7"}, {"title"}, DataPieceQuerySource::FrontendRefresh);
    m_thread.start();

    ASSERT_TRUE(m_cacher.waitForPieces(m_reported));
    EXPECT_THAT(
        m_cacher.calls(),
        ::testing::ElementsAre(::testing::ElementsAre("summary/qov_2", "title/qov_1", "title/qov_2", "title/qov_3"),
                               ::testing::ElementsAre("title/qov_4", "title/qov_5"),
                               ::testing::ElementsAre("title/qov_5"), ::testing::ElementsAre("title/qov_7")));
    // The report of the puller whose results are not kept passes on uncached, alone.
    EXPECT_EQ(m_cacher.skipped(), 1u);
    EXPECT_EQ(m_cacher.updated(), m_reported - 1);
    m_thread.shutdown();
    m_thread.join();
}

TEST_F(CacherThreadJoiningTest, AJoinedCallStopsAtItsLimitOfPieces)
{
    const std::type_index first(typeid(JoiningTestFirstPuller));
    constexpr std::size_t limit = data_pieces::DataPiecesCacherThread<Element>::maximumJoinedPieces;
    std::vector<std::string> keys;
    for (std::size_t number = 0; number < limit / 2 + 1; ++number) {
        keys.push_back("qov_" + std::to_string(100000 + number));
    }
    // Two reports of just over half the limit each, and one of a single piece.
    report(first, {keys.begin(), keys.end()}, {"title"}, DataPieceQuerySource::FrontendQuery);
    report(first, {keys.begin(), keys.end()}, {"summary"}, DataPieceQuerySource::FrontendQuery);
    report(first, {"qov_1"}, {"title"}, DataPieceQuerySource::FrontendQuery);
    m_thread.start();

    ASSERT_TRUE(m_cacher.waitForPieces(m_reported));
    const auto calls = m_cacher.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].size(), keys.size());
    EXPECT_EQ(calls[1].size(), keys.size() + 1);
    m_thread.shutdown();
    m_thread.join();
}

}  // namespace
}  // namespace tolvan::user_library::internals
