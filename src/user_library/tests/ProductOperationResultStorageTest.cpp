#include "user_library/ProductOperationResultStorage.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using product_management::ProductOperationResult;
using product_management::ProductOperationResultWithParam;

// The process-wide storage with the queue of game-data changes it announces to; every test uses
// release keys of its own and forgets them at the end.
class ProductOperationResultStorageTest : public ::testing::Test {
protected:
    ~ProductOperationResultStorageTest() override
    {
        for (const auto& key : m_used) {
            storage().removeResultsForGame(key);
        }
    }

    GameReleaseKey key(const std::string& id)
    {
        m_used.emplace_back("qov_" + id);
        return m_used.back();
    }

    static ProductOperationResultStorage& storage() { return ProductOperationResultStorage::Instance(); }

    // The keys of every operation-results announcement since the last call.
    std::vector<std::string> announced()
    {
        std::vector<std::string> keys;
        while (auto event = m_gameData.queue()->tryPop()) {
            if (event->reasons.count(client_base::GameDataChangedReason::ProductOperationResultsChanged) != 0) {
                for (const auto& changed : event->gameReleaseKeys) {
                    keys.push_back(changed.str());
                }
            }
        }
        return keys;
    }

    std::vector<GameReleaseKey> m_used;
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

TEST_F(ProductOperationResultStorageTest, KeepsTheLastResultPerKindAndForgetsThem)
{
    const GameReleaseKey game = key("9101");
    EXPECT_FALSE(storage().resultsForGame(game).hasValue());
    EXPECT_FALSE(storage().resultForOperationType(game, ProductOperationType::Uninstall).hasValue());

    storage().addResult(game, ProductOperationType::Install, ProductOperationResult::FailOutOfDiskSpace);
    storage().addResult(game, ProductOperationType::Uninstall,
                        ProductOperationResultWithParam(ProductOperationResult::FailDiskAccessProblem,
                                                        {{"path", Poco::Dynamic::Var(std::string("/games/x"))}}));
    storage().addResult(game, ProductOperationType::Install, ProductOperationResult::Success);
    auto results = storage().resultsForGame(game);
    ASSERT_TRUE(results.hasValue());
    ASSERT_EQ(results->size(), 2U);
    EXPECT_EQ(results->at(ProductOperationType::Install).result, ProductOperationResult::Success);
    const auto uninstall = storage().resultForOperationType(game, ProductOperationType::Uninstall);
    ASSERT_TRUE(uninstall.hasValue());
    EXPECT_EQ(uninstall->params.at("path").convert<std::string>(), "/games/x");

    // The copy handed out is no view into the storage.
    results->clear();
    EXPECT_EQ(storage().resultsForGame(game)->size(), 2U);

    storage().removeResultForOperation(game, ProductOperationType::Uninstall);
    EXPECT_FALSE(storage().resultForOperationType(game, ProductOperationType::Uninstall).hasValue());
    storage().removeResultForOperation(game, ProductOperationType::Install);
    EXPECT_FALSE(storage().resultsForGame(game).hasValue()) << "a release without results has no entry";
    EXPECT_EQ(announced(), std::vector<std::string>(5, "qov_9101"));
}

TEST_F(ProductOperationResultStorageTest, ForgettingWhatWasNeverStoredStillAnnounces)
{
    const GameReleaseKey game = key("9102");
    const GameReleaseKey other = key("9103");
    storage().addResult(other, ProductOperationType::Update, ProductOperationResult::FailConnectionProblem);
    announced();
    storage().removeResultForOperation(game, ProductOperationType::Uninstall);
    storage().removeResultsForGame(game);
    EXPECT_EQ(announced(), (std::vector<std::string>{"qov_9102", "qov_9102"}));
    EXPECT_TRUE(storage().resultsForGame(other).hasValue()) << "another release keeps its results";
    storage().removeResultsForGame(other);
    EXPECT_FALSE(storage().resultsForGame(other).hasValue());
}

TEST_F(ProductOperationResultStorageTest, ThreadsChangeItAtOnce)
{
    constexpr int threadCount = 4;
    constexpr int rounds = 200;
    std::vector<GameReleaseKey> keys;
    for (int index = 0; index < threadCount; ++index) {
        keys.push_back(key(std::to_string(9200 + index)));
    }
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&keys, index] {
            for (int round = 0; round < rounds; ++round) {
                storage().addResult(keys[index], ProductOperationType::Import, ProductOperationResult::Success);
                storage().addResult(keys[(index + 1) % threadCount], ProductOperationType::Update,
                                    ProductOperationResult::FailConnectionProblem);
                storage().removeResultForOperation(keys[index], ProductOperationType::Import);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& game : keys) {
        const auto results = storage().resultsForGame(game);
        ASSERT_TRUE(results.hasValue()) << game.str();
        EXPECT_EQ(results->size(), 1U) << game.str();
        EXPECT_EQ(results->count(ProductOperationType::Update), 1U) << game.str();
    }
    EXPECT_EQ(announced().size(), static_cast<std::size_t>(threadCount * rounds * 3));
}

TEST_F(ProductOperationResultStorageTest, ARetryIsOfferedWhenAStoredResultIsAnErrorThatAllowsIt)
{
    const GameReleaseKey game = key("9103");
    EXPECT_FALSE(internals::isRetryOperationAvailableForGrk(game)) << "nothing stored";
    storage().addResult(game, ProductOperationType::Install, ProductOperationResult::Success);
    EXPECT_FALSE(internals::isRetryOperationAvailableForGrk(game)) << "a success allows no retry";
    storage().addResult(game, ProductOperationType::Uninstall, ProductOperationResult::FailConnectionProblem);
    EXPECT_TRUE(internals::isRetryOperationAvailableForGrk(game));
    storage().removeResultForOperation(game, ProductOperationType::Uninstall);
    EXPECT_FALSE(internals::isRetryOperationAvailableForGrk(game));
    storage().addResult(game, ProductOperationType::Update, static_cast<ProductOperationResult>(9999));
    EXPECT_THROW((void)internals::isRetryOperationAvailableForGrk(game), error_handling::TracedError);
}

}  // namespace
}  // namespace tolvan::user_library
