/*
 * Runs two background tasks through a real SubSystemController against a test database and checks
 * what they leave in storage, in the log and in their events. One group seeds ETag rows of chosen
 * ages and looks at which survive pruning; the other stores installed games in given states and
 * looks at which become Offline. Both go through run(), which blocks until the task reports its
 * end, so the checks after it see the finished result. The installed products are a process-wide
 * singleton, so the fixture resets them on both sides of a test.
 */
#include "client_core/tasks/FixDirectoryPrivilegesTask.h"
#include "client_core/tasks/PruneETagsDbTask.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_modification/ProductState.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "test_support/MainDatabaseTest.h"

#include "TasksTestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/Data/Session.h>
#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace TolvanClient::maintenance_test {
namespace {

using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;

class MaintenanceTasksTest : public tolvan::test_support::MainDatabaseTest {
protected:
    // The singleton may still hold products of an earlier test in the same process, which would
    // not match this test's database.
    MaintenanceTasksTest() { tolvan::product_management::InstalledProducts::Instance().resetForTesting(); }
    ~MaintenanceTasksTest() override
    {
        // Shutdown is requested before the reset, so that the controller is told to stop before
        // the products its tasks work on are cleared.
        controller.requestShutdown();
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    }

    // The waiter is attached before the push because the task may finish on another thread before
    // pushUniqueTask returns, and a later subscription would miss that. A failed ASSERT leaves
    // run() only; the calling test goes on with its own checks.
    void run(Poco::AutoPtr<tolvan::scheduling::ClientTask> task)
    {
        tasks_test::TaskFinishedWaiter waiter;
        task->taskFinished += Poco::delegate(&waiter, &tasks_test::TaskFinishedWaiter::onFinished);
        ASSERT_EQ(controller.pushUniqueTask(task), tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(waiter.wait());
    }

    // Declared before the controller, which is constructed with it: members are built in this
    // order and destroyed in reverse, so the signal outlives the controller.
    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
};

// ETag rows requested the given numbers of seconds ago.
void storeETagsRequestedAgo(const std::vector<long long>& secondsAgo)
{
    using namespace Poco::Data::Keywords;
    const std::string suffix = tolvan::fundamentals::constants::clientETagsDbFilenameSuffix;
    tolvan::etags_caching::createOrUpgradeETagsDbIfNeeded(suffix);
    Poco::Data::Session session("SQLite", tolvan::etags_caching::eTagsDbPath(suffix));
    // Read once, so that the rows' ages differ by exactly the given amounts.
    const long long nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (std::size_t index = 0; index < secondsAgo.size(); ++index) {
        // The name carries age and position, which lets a test spell out the survivors: ages
        // {691200, 86400} give hash-691200-0 and hash-86400-1. The position also keeps two rows of
        // equal age apart.
        const std::string hash = "hash-" + std::to_string(secondsAgo[index]) + "-" + std::to_string(index);
        const Poco::Int64 time = nowSeconds - secondsAgo[index];
        session << "INSERT INTO ETags (requestUrlHash, eTag, response, requestedAt) VALUES (?, 'tag', 'body', "
                   "DATETIME(?, 'unixepoch'))",
            bind(hash), bind(time), now;
    }
}

std::vector<std::string> storedETagHashes()
{
    using namespace Poco::Data::Keywords;
    Poco::Data::Session session(
        "SQLite", tolvan::etags_caching::eTagsDbPath(tolvan::fundamentals::constants::clientETagsDbFilenameSuffix));
    std::vector<std::string> hashes;
    // Ordering by id returns the rows as they were inserted, so the result can be compared with a
    // plain list.
    session << "SELECT requestUrlHash FROM ETags ORDER BY id", into(hashes), now;
    return hashes;
}

TEST_F(MaintenanceTasksTest, PruningRemovesExactlyTheRowsRequestedBeforeTheAge)
{
    constexpr long long day = 86400;
    struct Case {
        const char* name;
        std::vector<long long> secondsAgo;
        std::vector<std::string> left;
        const char* logged;
    };
    // Pruning runs with an age of 7 days, 604800 seconds. Rows of 6 days stay and rows of 8 days
    // go; with ages 8, 1, 30 and 0 days, positions 0 and 2 are removed and 1 and 3 are left.
    const std::vector<Case> cases{
        {"none old", {0, 3 * day, 6 * day}, {"hash-0-0", "hash-259200-1", "hash-518400-2"}, "Pruned 0 ETags."},
        {"two old", {8 * day, day, 30 * day, 0}, {"hash-86400-1", "hash-0-3"}, "Pruned 2 ETags."},
        {"empty", {}, {}, "Pruned 0 ETags."},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        tolvan::etags_caching::createOrUpgradeETagsDbIfNeeded(
            tolvan::fundamentals::constants::clientETagsDbFilenameSuffix);
        {
            // Clears the rows the previous case left, which would otherwise change both the count
            // and the survivors. The inner scope closes this handle before the seeding opens its
            // own session.
            tolvan::etags_caching::ETagsDb db("test", tolvan::fundamentals::constants::clientETagsDbFilenameSuffix);
            tolvan::etags_caching::dropCreate(db.session());
        }
        storeETagsRequestedAgo(item.secondsAgo);
        // A new capture for each case: "Pruned 0 ETags." is expected twice, and the first case's
        // line must not satisfy the last.
        tolvan::service_library::LogCapture capture;
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(new PruneETagsDbTask(std::chrono::seconds(7 * day))));
        EXPECT_EQ(storedETagHashes(), item.left);
        EXPECT_TRUE(capture.contains("Pruning ETags older than 604800 seconds."));
        EXPECT_TRUE(capture.contains(item.logged));
    }
}

// The mutex covers announcements arriving from the task's thread. The tests touch the list without
// it, but only before fix() starts or after it has returned.
class PrivilegesEvents {
public:
    void onFixed(const void*, const ProductId& id)
    {
        std::lock_guard lock(m_mutex);
        fixed.push_back(id.str());
    }
    std::vector<std::string> fixed;

private:
    std::mutex m_mutex;
};

class FixDirectoryPrivilegesTaskTest : public MaintenanceTasksTest {
protected:
    // The id goes unquoted into the SQL below, so it must be a number. The language row names
    // build 55, the same build as the product's identification; change both together.
    void install(const std::string& id, ProductInstallationState state)
    {
        namespace pm = tolvan::product_management;
        const ProductId productId(id);
        const pm::InstalledProduct product(
            pm::ProductBuildIdentification(productId, 55ULL, {}, tolvan::fundamentals::language::Language("en-US"),
                                           std::string("main"), {}),
            2, (m_folder / ("game-" + id)).string(),
            pm::ProductSettings(tolvan::fundamentals::GameReleaseKey(productId)), pm::ProductConfiguration(productId),
            {});
        session() << tolvan::product_modification::ProductState(productId, state, ProductOperationState::Nothing);
        execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id +
                ", 55, id FROM Languages WHERE code = 'en-US'");
        {
            // Storing takes the product's lock as an argument. The scope gives it back before the
            // task under test runs.
            const auto lock = pm::ProductLocker::Instance().lock(productId, "test install");
            pm::InstalledProducts::Instance().store(product, lock, session());
        }
        reopenDatabase();
    }

    ProductInstallationState storedState(const std::string& id)
    {
        reopenDatabase();
        tolvan::product_modification::ProductState state{ProductId(id)};
        session() >> state;
        return state.installationState();
    }

    void fix()
    {
        Poco::AutoPtr<FixDirectoryPrivilegesTask> task(new FixDirectoryPrivilegesTask);
        task->productFixedEvent += Poco::delegate(&events, &PrivilegesEvents::onFixed);
        EXPECT_EQ(task->subSystemId(), tolvan::scheduling::SubSystemId::offlineGames);
        // The true makes the second AutoPtr take a reference of its own. Without it both pointers
        // would release the single reference the new task starts with.
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true));
    }

    // Stored states announce their games.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    PrivilegesEvents events;
};

TEST_F(FixDirectoryPrivilegesTaskTest, EveryUnplayableProductBecomesOfflineAndIsAnnouncedOnce)
{
    install("1207", ProductInstallationState::OfflineUnplayable);
    install("1208", ProductInstallationState::Installed);
    install("1209", ProductInstallationState::OfflineUnplayable);
    fix();
    // Sorted because the order in which products are announced is not part of what is tested.
    std::sort(events.fixed.begin(), events.fixed.end());
    EXPECT_EQ(events.fixed, (std::vector<std::string>{"1207", "1209"}));
    EXPECT_EQ(storedState("1207"), ProductInstallationState::Offline);
    EXPECT_EQ(storedState("1208"), ProductInstallationState::Installed);
    EXPECT_EQ(storedState("1209"), ProductInstallationState::Offline);

    // Emptied so that the second pass is judged by its own announcements.
    events.fixed.clear();
    fix();
    EXPECT_TRUE(events.fixed.empty()) << "nothing left to fix";
}

TEST_F(FixDirectoryPrivilegesTaskTest, AStateThatCannotBeStoredStillEndsTheTask)
{
    install("1207", ProductInstallationState::OfflineUnplayable);
    install("1209", ProductInstallationState::OfflineUnplayable);
    tolvan::service_library::LogCapture capture;
    {
        // The reader has to live through the whole of fix() for the commits to fail, and is gone
        // before the stored state is read back below.
        const auto reader = readerBlockingCommits();
        fix();
    }
    std::sort(events.fixed.begin(), events.fixed.end());
    EXPECT_EQ(events.fixed, (std::vector<std::string>{"1207", "1209"})) << "one pass, each announced";
    EXPECT_TRUE(capture.contains("FixDirectoryPrivilegesTask failed persisting new product state: "));
    m_database.reset();
    tolvan::product_storage::tolvan_db::TolvanDb::setBusyTimeoutForTesting(std::chrono::milliseconds(15000));
    m_database = std::make_unique<tolvan::product_storage::tolvan_db::TolvanDb>("test");
    // The product was announced as fixed, yet its stored state is unchanged because the write
    // failed.
    EXPECT_EQ(storedState("1207"), ProductInstallationState::OfflineUnplayable);
}

}  // namespace
}  // namespace TolvanClient::maintenance_test
