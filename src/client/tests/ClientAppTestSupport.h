/*
 * Gives the client's tests a product lock that another thread holds and a fixture that joins a
 * real database to the process-wide set of installed products. The fixture writes its catalogue
 * rows, commits them by reopening the database and then resets the set, in that order. A test
 * installs games through the fixture's session and calls reopenDatabase() before other sessions
 * need to see them.
 */
#pragma once

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_storage/TolvanDb.h"
#include "test_support/MainDatabaseTest.h"

#include <cstdint>
#include <future>
#include <set>
#include <string>
#include <thread>

namespace tolvan::client::app::testing_support {

// A product lock held by another thread, as a running job holds it, until the object goes.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const fundamentals::ProductId& productId, std::string owner = "UpdateProductJob")
    {
        // The thread uses this local promise by reference, so the constructor has to wait for it
        // before it returns.
        std::promise<void> taken;
        std::future<void> isTaken = taken.get_future();
        m_thread = std::thread([productId, owner, &taken, released = m_release.get_future()] {
            const product_management::ProductLock lock =
                product_management::ProductLocker::Instance().lock(productId, owner);
            taken.set_value();
            released.wait();
        });
        // Once the constructor returns the lock is held, so the next statement of a test is sure
        // to meet it.
        isTaken.wait();
    }

    ~LockHeldElsewhere()
    {
        // The signal comes before the join, since the thread waits for it and a join alone would
        // never end. The lock is a local of the thread, so it is gone once the join returns.
        m_release.set_value();
        m_thread.join();
    }

    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

private:
    std::promise<void> m_release;
    std::thread m_thread;
};

// A real main database whose products 1001 to 1008 are known to the catalogue (in English), and
// the process-wide installed-products set loaded from it, empty at first.
class InstalledGamesTest : public test_support::MainDatabaseTest {
protected:
    InstalledGamesTest()
    {
        for (int id = 1001; id <= 1008; ++id) {
            execute("INSERT INTO Products (id) VALUES (" + std::to_string(id) + ")");
            // The language's id is looked up by its code rather than assumed. Build 55 is also the
            // build that install() gives each game.
            execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT " + std::to_string(id) +
                    ", 55, id FROM Languages WHERE code = 'en-US'");
        }
        reopenDatabase();
        installedProducts().resetForTesting();
    }

    // The set outlives the test, so games left in it would show up in the next one. This runs
    // before the base class is torn down, while the database still exists.
    ~InstalledGamesTest() override { installedProducts().resetForTesting(); }

    static product_management::InstalledProducts& installedProducts()
    {
        return product_management::InstalledProducts::Instance();
    }

    // Installs the game with its own automatic-update flag and pinned build through the test's own
    // session; reopenDatabase() commits it.
    void install(const std::string& id, bool autoUpdate, fundamentals::Optional<std::uint64_t> pinnedBuild = {})
    {
        const fundamentals::ProductId productId(id);
        product_management::ProductSettings settings(fundamentals::GameReleaseKey(productId), autoUpdate);
        settings.selectedBuildId = pinnedBuild;
        product_management::InstalledProduct product(
            product_management::ProductBuildIdentification(
                productId, 55ULL, {}, fundamentals::language::Language("en-US"), std::string("main"), {}),
            2, "/games/" + id, settings, product_management::ProductConfiguration(productId), {});
        // The lock lasts until this method returns, so the code under test can lock the same
        // product afterwards.
        const product_management::ProductLock lock =
            product_management::ProductLocker::Instance().lock(productId, "test install");
        installedProducts().store(product, lock, session());
    }

    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so the guard is there during both resets.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

}  // namespace tolvan::client::app::testing_support
