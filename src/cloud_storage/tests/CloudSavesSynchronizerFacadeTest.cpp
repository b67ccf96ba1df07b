/*
 * Exercises the facade's blocking sync, its background retry and its conflict answer, from the
 * provider checks down to the frame that reaches the service. The fixture hands its synchroniser
 * to the facade and keeps its own record of finished syncs, because a retry returns nothing and
 * reports its outcome through a signal. Retries run as operations on the executor, so a test has
 * to pump both the link and the executor's consumers until the awaited outcome shows. A gate in
 * the user-id provider lets a test freeze a retry before anything is sent.
 */
#include "cloud_storage/CloudSavesSynchronizerFacade.h"

#include "cloud_storage/tests/SynchronizerFixture.h"
#include "preferences/ConfigurationProvider.h"
#include "product_management/InstalledProduct.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductSettings.h"
#include "scheduling/OperationExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::cloud_storage {
namespace {

using sync_test::aMinute;
using sync_test::CloudSyncContext;
using sync_test::CloudSyncResult;
namespace cs = protocols::communication_service;

constexpr auto periodicAttributes = static_cast<CloudSyncAttribute>(0x47);

// The facade over the real synchroniser on the stand-in's link; the providers read what the
// test sets and count their calls.
class CloudSavesSynchronizerFacadeTest : public sync_test::SynchronizerFixture {
protected:
    // The signal has to be connected before the synchroniser is moved into the facade: after the
    // move the fixture's pointer is null and there is nothing left to connect to.
    CloudSavesSynchronizerFacadeTest()
    {
        QObject::connect(synchronizer.get(), &CloudSavesSynchronizer::cloudSyncFinished,
                         [this](const fundamentals::ProductId& product, cs::SynchronizationModifierFlag flags,
                                CloudSyncResult result) {
                             // With no context object the lambda runs on whichever thread emits
                             // the signal, so the list is guarded. An entry reads product, flags,
                             // result: a sync of product 5 with flags 32 is stored as "5|32|"
                             // followed by the result's number.
                             const std::lock_guard lock(m_finishedMutex);
                             finished.push_back(product.str() + "|" + std::to_string(flags) + "|" +
                                                std::to_string(static_cast<int>(result)));
                         });
        facade = std::make_unique<CloudSavesSynchronizerFacade>(std::move(synchronizer), executor, providers());
    }
    ~CloudSavesSynchronizerFacadeTest() override
    {
        // The gate and the list of finished syncs are declared after the executor, so they would
        // be destroyed before it. The body therefore ends their users by hand: it opens the gate
        // for a retry still blocked there, shuts the executor down and then drops the facade with
        // its synchroniser.
        releaseProviders();
        executor.shutdown();
        facade.reset();
    }

    CloudSavesSynchronizerFacade::Providers providers()
    {
        CloudSavesSynchronizerFacade::Providers made;
        made.userId = [this] {
            // The throwing flag is read only once the gate is open, so a held call follows the
            // value set at its release, not at its start.
            std::unique_lock lock(m_gateMutex);
            m_gate.wait(lock, [this] { return !m_held; });
            if (throwing) {
                throw std::runtime_error("no user today");
            }
            return 7500ULL;
        };
        made.installedProduct = [this](const fundamentals::ProductId& productId)
            -> fundamentals::Optional<product_management::InstalledProduct> {
            // The flag is read anew on each call, which lets one test go from not installed to
            // installed without building another facade.
            if (!installed) {
                return fundamentals::nullOpt;
            }
            const fundamentals::GameReleaseKey key(productId);
            return product_management::InstalledProduct(
                product_management::ProductBuildIdentification(productId), 1, game.string(),
                product_management::ProductSettings(key, true, true),
                product_management::ProductConfiguration(productId), 77ULL, fundamentals::nullOpt);
        };
        made.productConfiguration = [this](const fundamentals::ProductId& productId) {
            return product_management::ProductConfiguration(productId, configuration(), fundamentals::nullOpt,
                                                            fundamentals::nullOpt, {});
        };
        made.productAuthorization = [this](const fundamentals::ProductId&) {
            // The counts show how far a refused request got: a zero means the checks ended before
            // this provider was asked.
            ++authorizationCalls;
            return authorization;
        };
        made.isGlobalCloudStorageEnabled = [this] {
            ++globalCalls;
            return globalEnabled.load();
        };
        return made;
    }

    // The user-id provider blocks until released, so a test sees what happens before it returns.
    void holdProviders()
    {
        const std::lock_guard lock(m_gateMutex);
        m_held = true;
    }
    void releaseProviders()
    {
        {
            // The flag changes under the mutex, so a waiter cannot test it, miss the change and
            // then sleep through the notification. The lock is dropped before the wake-up so that
            // the woken thread can take it at once.
            const std::lock_guard lock(m_gateMutex);
            m_held = false;
        }
        m_gate.notify_all();
    }

    // Each pass also runs the executor's consumers before testing the condition, which pumpUntil
    // is not told to do by itself. Tests that wait for a retry go through here.
    bool pumpAll(const std::function<bool()>& condition)
    {
        return pumpUntil([&] {
            executor.runConsumers(std::chrono::milliseconds(1));
            return condition();
        });
    }

    std::vector<std::string> finishedSyncs()
    {
        // The list is copied under the lock, so callers can compare it while further signals
        // arrive.
        const std::lock_guard lock(m_finishedMutex);
        return finished;
    }

    CloudSyncResult sync()
    {
        return facade->syncIfPossible(fundamentals::ProductId("5"), periodicAttributes, CloudSyncContext::Periodic,
                                      cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, cs::SYNCHRONIZATION_MODIFIER_NONE,
                                      aMinute, abort, {}, 1000);
    }

    scheduling::OperationExecutor executor{"Cloud saves facade test", 1};
    std::unique_ptr<CloudSavesSynchronizerFacade> facade;
    std::atomic<bool> installed{true};
    std::atomic<bool> globalEnabled{true};
    std::atomic<bool> throwing{false};
    std::atomic<int> authorizationCalls{0};
    std::atomic<int> globalCalls{0};
    std::mutex m_finishedMutex;
    std::vector<std::string> finished;

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_held = false;
};

TEST(CloudSavesSettingsTest, LocalDeletionAndTheEnabledStateFollowEverySetting)
{
    EXPECT_EQ(static_cast<int>(flagsForLocalDeletion(true)), 0);
    // The flag is set when local deletion is off: true gives 0 and false gives 32.
    EXPECT_EQ(static_cast<int>(flagsForLocalDeletion(false)), 32);
    // Each refused row turns off a different one of the three arguments, so one false is enough to
    // disable the storage, wherever it stands.
    EXPECT_FALSE(isCloudStorageEnabled(true, true, false));
    EXPECT_FALSE(isCloudStorageEnabled(false, true, true));
    EXPECT_FALSE(isCloudStorageEnabled(true, false, true));
    EXPECT_TRUE(isCloudStorageEnabled(true, true, true));
}

TEST_F(CloudSavesSynchronizerFacadeTest, AProductNotInstalledOrDisabledNeverReachesTheService)
{
    installed = false;
    const service_library::LogCapture log;
    // Called directly, without pumped: a refused sync returns before it needs any answer from the
    // service.
    EXPECT_EQ(sync(), CloudSyncResult::SyncDisabled);
    EXPECT_TRUE(log.contains("Cannot run CloudSync for product '5', because it is not installed."));
    EXPECT_EQ(authorizationCalls, 0);
    EXPECT_EQ(globalCalls, 0);

    // Now the product is found but the global switch is off. The authorization count stays at
    // zero, so the enabled state is settled before an authorization is asked for, both for a sync
    // and for a conflict answer.
    installed = true;
    globalEnabled = false;
    EXPECT_EQ(sync(), CloudSyncResult::SyncDisabled);
    EXPECT_TRUE(log.contains("Cannot run CloudSync for product '5', becuse it is disabled"));
    facade->resolveConflict(fundamentals::ProductId("5"), cs::SYNCHRONIZATION_POLICY_PREFER_LOCAL, aMinute, abort, {},
                            fundamentals::nullOpt);
    EXPECT_TRUE(log.contains("Cannot resolve CloudSync for product '5', becuse it is disabled"));
    EXPECT_EQ(authorizationCalls, 0);
    EXPECT_EQ(storage.syncsStarted(), 0U);
    EXPECT_TRUE(facade->requests().empty());
    // A zero wait only looks at what has already arrived. Type 51 is the frame parsed as the start
    // request in the retry test.
    EXPECT_FALSE(standIn.waitForFrame(1, 51, std::chrono::milliseconds(0)));
}

TEST_F(CloudSavesSynchronizerFacadeTest, ARetryReturnsAtOnceAndItsOutcomeFollowsAsTheSynchronisersSignal)
{
    test_support::writeFileContents(saves / "a.sav", "a");
    // The gate closes before the retry starts; otherwise the worker could send the request before
    // the check that nothing was sent.
    holdProviders();
    facade->retryCloudSync(fundamentals::ProductId("5"), [this](float percent) { progress.push_back(percent); });
    // The retry returned while its operation still waits for the user id: nothing was sent yet.
    EXPECT_EQ(storage.syncsStarted(), 0U);
    releaseProviders();
    ASSERT_TRUE(pumpAll([this] { return !finishedSyncs().empty(); }));
    const auto frame = standIn.waitForFrame(1, 51, aMinute);
    ASSERT_TRUE(frame);
    cs::StartStorageSynchronizationRequest sent;
    ASSERT_TRUE(sent.ParseFromString(frame->content));
    // The expected flags come from the current preference, so the test holds with local deletion
    // on (0) or off (32).
    const auto flags =
        flagsForLocalDeletion(preferences::ConfigurationProvider::instance().isCloudSyncLocalFileDeletionEnabled());
    EXPECT_EQ(sent.policy(), cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
    EXPECT_EQ(sent.modifier_flags(), static_cast<std::uint32_t>(flags));
    EXPECT_EQ(finishedSyncs(), std::vector<std::string>{"5|" + std::to_string(flags) + "|" +
                                                        std::to_string(static_cast<int>(CloudSyncResult::Success))});
    const auto requests = facade->requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_TRUE(requests[0].retry);
    EXPECT_EQ(*requests[0].context, CloudSyncContext::Retry);
    // A retry picks its own attributes: 0xCF holds every bit of periodicAttributes (0x47) and adds
    // 0x88.
    EXPECT_EQ(static_cast<int>(*requests[0].attributes), 0xCF);
}

TEST_F(CloudSavesSynchronizerFacadeTest, ARetryWhoseProviderThrowsIsLogged)
{
    throwing = true;
    const service_library::LogCapture log;
    facade->retryCloudSync(fundamentals::ProductId("5"), {});
    // The exception stays inside the operation, so the log line carrying its text is what the test
    // waits for.
    ASSERT_TRUE(pumpAll([&] { return log.contains("Error while retrying cloud saves. Error: no user today"); }));
    EXPECT_EQ(storage.syncsStarted(), 0U);
}

TEST_F(CloudSavesSynchronizerFacadeTest, ASuccessfulRetryClearsThePendingConflict)
{
    // The first sync gives both sides a common state. Changing each side differently afterwards,
    // to "home" and "elsewhere", is what makes the second one a conflict.
    test_support::writeFileContents(saves / "a.sav", "first");
    ASSERT_EQ(pumped([this] { return sync(); }), CloudSyncResult::Success);
    test_support::writeFileContents(saves / "a.sav", "home");
    storage.putRemoteFile("client-5", "saves", "a.sav", "elsewhere");
    ASSERT_EQ(pumped([this] { return sync(); }), CloudSyncResult::Conflict);
    const fundamentals::ProductId product("5");
    ASSERT_TRUE(facade->synchronizer().isConflictPending(product));

    // The other side gives way: the retry then succeeds and the conflict is over.
    storage.putRemoteFile("client-5", "saves", "a.sav", "home");
    test_support::writeFileContents(saves / "a.sav", "home");
    // Entries from earlier syncs may already be in the list, so the wait is for growth beyond this
    // count, not for a list that isn't empty.
    const auto before = finishedSyncs().size();
    facade->retryCloudSync(product, {});
    ASSERT_TRUE(pumpAll([&] { return finishedSyncs().size() > before; }));
    EXPECT_EQ(finishedSyncs().back(),
              "5|" +
                  std::to_string(flagsForLocalDeletion(
                      preferences::ConfigurationProvider::instance().isCloudSyncLocalFileDeletionEnabled())) +
                  "|" + std::to_string(static_cast<int>(CloudSyncResult::Success)));
    EXPECT_FALSE(facade->synchronizer().isConflictPending(product));
}

}  // namespace
}  // namespace tolvan::cloud_storage
