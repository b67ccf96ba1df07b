/*
 * Checks the process-wide set of installed products against a real database: what it stores, what
 * it refuses, what it loads and how it stands up to several threads. A write passes a record, a
 * ProductLock for the same product and a database session, and the tests then compare the set in
 * memory with the table rows. The set is a singleton that outlives a single test, so the fixture
 * seeds the tables first and then resets it. Tests that change rows directly also reset the set
 * before they look at it again.
 */
#include "product_management/InstalledProducts.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/EntryOperations.h"

#include "test_support/ErrorMessageOf.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/UUIDGenerator.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace tolvan::product_management {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using fundamentals::language::Language;

// Builds a record without an installation id, so installationId() is 0 until a store succeeds.
// Build 55 and en-US match the AvailableLanguages rows of the fixture, and the path follows the
// id, for example /games/1001 for 1001, which the reader thread below relies on.
InstalledProduct setRecord(const ProductId& productId, std::set<ProductId> dlcs = {})
{
    return InstalledProduct(
        ProductBuildIdentification(productId, 55ULL, std::move(dlcs), Language("en-US"), std::string("main"), {}), 1,
        "/games/" + productId.str(), ProductSettings(GameReleaseKey(productId)), ProductConfiguration(productId), {});
}

// Keeps the order in which products() returns the records, so comparisons with these ids check the
// order as well as the content.
std::vector<ProductId> heldIds()
{
    std::vector<ProductId> ids;
    for (const auto& product : InstalledProducts::Instance().products()) {
        ids.push_back(product.productId());
    }
    return ids;
}

class InstalledProductsTest : public test_support::MainDatabaseTest {
protected:
    // Seeds the products and one language row for each, all for build 55. The rows must exist
    // before the set is reset, and a record with another build has no language row to refer to.
    InstalledProductsTest()
    {
        // Ids 1001 to 1008 give the four concurrent writers two products each.
        for (int id = 1001; id <= 1008; ++id) {
            execute("INSERT INTO Products (id) VALUES (" + std::to_string(id) + ")");
            execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT " + std::to_string(id) +
                    ", 55, id FROM Languages WHERE code = 'en-US'");
        }
        reopenDatabase();
        set().resetForTesting();
    }

    static InstalledProducts& set() { return InstalledProducts::Instance(); }

    // Keeps a queue for GameDataChanged registered while a test body runs; as a member of the
    // fixture it is created anew for every test.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

TEST_F(InstalledProductsTest, StoresReadsAndRemovesUnderTheLock)
{
    EXPECT_TRUE(set().products().empty());
    const ProductId id("1001");
    // An unknown product is an error for product(), but an empty result for tryProduct() and a
    // plain false for hasProduct().
    EXPECT_EQ(test_support::errorMessageOf([&] { set().product(id); }),
              "The product '1001' was not found. Failed to locate the installed product.");
    EXPECT_FALSE(set().tryProduct(id).hasValue());
    EXPECT_FALSE(set().hasProduct(id));

    // The lock is taken before the first write and stays in scope for the whole test, so every
    // store and remove below runs under the same one.
    const ProductLock lock = ProductLocker::Instance().lock(id, "install");
    InstalledProduct record = setRecord(id);
    set().store(record, lock, session());
    // The store writes the new installation id back into the caller's record, which is why a named
    // variable is passed here and not a temporary. The comparisons that follow need that id.
    ASSERT_NE(record.installationId(), 0ULL);
    EXPECT_EQ(set().product(id), record);
    EXPECT_EQ(rows("SELECT installationId FROM InstalledBaseProducts"),
              std::vector<std::string>{std::to_string(record.installationId())});

    // The copy carries the installation id from the first store, so this store is an update of a
    // known installation and the table still has one row.
    InstalledProduct copy = set().product(id);
    copy.buildIdentification.branch = std::string("beta");
    set().store(copy, lock, session());
    EXPECT_EQ(set().product(id).buildIdentification.branch.value(), "beta");
    EXPECT_EQ(rows("SELECT branch FROM InstalledBaseProducts"), std::vector<std::string>{"beta"});

    // A fresh record of a held product updates the rows; the set then holds what the database has.
    InstalledProduct fresh = setRecord(id);
    fresh.buildIdentification.branch = std::string("gamma");
    set().store(fresh, lock, session());
    // The fresh record came in with id 0, yet the held product keeps the id of its first store
    // while the branch becomes gamma.
    EXPECT_EQ(set().product(id).installationId(), record.installationId());
    EXPECT_EQ(set().product(id).buildIdentification.branch.value(), "gamma");

    set().remove(id, lock, session());
    EXPECT_FALSE(set().hasProduct(id));
    EXPECT_TRUE(rows("SELECT * FROM InstalledBaseProducts").empty());
    // The lock still fits the product, so the error here comes from the missing record and not
    // from the lock check.
    EXPECT_EQ(test_support::errorMessageOf([&] { set().remove(id, lock, session()); }),
              "The product '1001' was not found. Failed to locate the installed product to remove.");
}

// Every refused or failed call below must leave the set equal to the snapshot taken after the one
// good store, with 1001 as the single installed product in the tables.
TEST_F(InstalledProductsTest, GuardsChangeNothing)
{
    const ProductId id("1001");
    const ProductId other("1002");
    const ProductLock lock = ProductLocker::Instance().lock(id, "install");
    set().store(setRecord(id), lock, session());
    const auto before = set().products();

    // This lock is active but belongs to 1002, so it does not cover a write to 1001.
    const ProductLock otherLock = ProductLocker::Instance().lock(other, "other job");
    // Built directly with a random id instead of being handed out by ProductLocker, so the locker
    // does not know it and the store refuses it.
    const ProductLock inactive(Poco::UUIDGenerator::defaultGenerator().createRandom(), "released");
    const std::string otherUuid = otherLock.lockId().toString();
    EXPECT_EQ(test_support::errorMessageOf([&] { set().store(setRecord(id), otherLock, session()); }),
              "An invalid lock, other job (ID: " + otherUuid +
                  "), was provided when storing installed product '1001' in memory and database.");
    EXPECT_EQ(test_support::errorMessageOf([&] { set().store(setRecord(other), inactive, session()); }),
              "An invalid lock, released (ID: " + inactive.lockId().toString() +
                  "), was provided when storing installed product '1002' in memory and database.");
    EXPECT_EQ(test_support::errorMessageOf([&] { set().remove(id, otherLock, session()); }),
              "An invalid lock was provided when removing an installed product. The lock other job (ID: " + otherUuid +
                  ") for product '1001' is not valid.");
    // A record with an installation id of a product the set does not hold.
    const InstalledProduct held = setRecord(other);
    // The id 99 marks the record as an update of an existing installation. The lock is the right
    // one for 1002, so the missing record is what gets reported.
    const InstalledProduct withId(held.buildIdentification, 1, "/games/1002", held.settings, held.configuration, 99,
                                  {});
    EXPECT_EQ(test_support::errorMessageOf([&] { set().store(withId, otherLock, session()); }),
              "The product '1002' was not found. Failed to locate the installed product to update in memory and "
              "database.");

    // A database failure half-way (no language row for this build) leaves the set and the rows as they were.
    InstalledProduct broken = setRecord(other, {ProductId("1900")});
    // The fixture has language rows for build 55 only, so build 56 makes the store fail. DLC 1900
    // is not in Products either, which lets the test see whether a row added for it on the way is
    // undone.
    broken.buildIdentification.buildId = 56ULL;
    EXPECT_THROW(set().store(broken, otherLock, session()), sql_fundamentals::GeneralDatabaseError);
    // The id must stay 0 after a failure. A non-zero one would make the next store of this record
    // look like an update, as with the id 99 above.
    EXPECT_EQ(broken.installationId(), 0ULL);
    EXPECT_EQ(set().products(), before);
    EXPECT_EQ(rows("SELECT productId FROM InstalledBaseProducts"), std::vector<std::string>{"1001"});
    EXPECT_TRUE(rows("SELECT * FROM Products WHERE id = 1900").empty());
    EXPECT_EQ(rows("SELECT productId FROM InstalledProducts"), std::vector<std::string>{"1001"});
}

// One bad row must not keep the others from loading. Rows are damaged in three steps, and the set
// is reset after each so that it reads them again.
TEST_F(InstalledProductsTest, UnreadableRowIsSkippedOnLoad)
{
    for (const char* id : {"1001", "1002", "1003"}) {
        const ProductLock lock = ProductLocker::Instance().lock(ProductId(id), "install");
        set().store(setRecord(ProductId(id)), lock, session());
    }
    // The records were stored with generation 1; 3 is above the latest generation, so reading this
    // row fails.
    execute("UPDATE InstalledBaseProducts SET generation = 3 WHERE productId = 1002");
    reopenDatabase();
    // Starts before the reset so that the messages logged while the rows are loaded are caught.
    service_library::LogCapture capture;
    set().resetForTesting();
    EXPECT_EQ(heldIds(), (std::vector<ProductId>{ProductId("1001"), ProductId("1003")}));
    EXPECT_TRUE(capture.contains("Skipping the installed product '1002' that cannot be read: The generation for "
                                 "'1002' cannot be greater than the latest generation."));
    // Skipping leaves the database alone: 1002 is absent from the set, but its row is still there.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM InstalledBaseProducts"), std::vector<std::string>{"3"});

    // A cloud-save location without a pattern does not make its product unreadable.
    execute("INSERT INTO CloudSavesConfiguration (productId, enabled) VALUES (1001, 1)");
    execute("INSERT INTO CloudSavesLocations (productId, location, name, regex) VALUES (1001, '/saves', 'a', NULL)");
    execute("UPDATE InstalledBaseProducts SET installationPath = '' WHERE productId = 1003");
    reopenDatabase();
    set().resetForTesting();
    // 1002 still has its bad generation and 1003 now has an empty path, which leaves 1001.
    EXPECT_EQ(heldIds(), (std::vector<ProductId>{ProductId("1001")}));
    EXPECT_TRUE(capture.contains("Skipping the installed product '1003' that cannot be read: The path to '1003' "
                                 "cannot be empty."));
    // The location with the NULL pattern is loaded along with its product and not dropped.
    EXPECT_EQ(set().product(ProductId("1001")).configuration.cloudSaves()->locations.size(), 1U);

    // A language code that the client does not know.
    execute("UPDATE Languages SET code = 'zz-ZZ' WHERE code = 'en-US'");
    reopenDatabase();
    set().resetForTesting();
    // The stored rows refer to the language by id, so renaming its code reaches 1001 too and
    // nothing is left to hold.
    EXPECT_TRUE(set().products().empty());
    EXPECT_TRUE(capture.contains("Skipping the installed product '1001' that cannot be read: "));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM InstalledBaseProducts"), std::vector<std::string>{"3"});
}

// Writer n works on products 1001 + 2n and 1002 + 2n, so writer 0 has 1001 and 1002 and writer 3
// has 1007 and 1008. No two writers ask for the same product lock; what they share is the set and
// the database.
TEST_F(InstalledProductsTest, ConcurrentWritersAndAReader)
{
    reopenDatabase();
    std::atomic<int> writersLeft{4};
    std::atomic<std::size_t> reads{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 4; ++writer) {
        threads.emplace_back([writer, &writersLeft] {
            const ProductId kept(std::to_string(1001 + 2 * writer));
            const ProductId removed(std::to_string(1002 + 2 * writer));
            // Each writer thread opens its own database object and does not use the session of the
            // fixture.
            product_storage::tolvan_db::TolvanDb database("writer " + std::to_string(writer));
            for (int round = 0; round < 5; ++round) {
                // Both locks go out of scope at the end of a round, before the next round asks for
                // them again.
                const ProductLock keptLock = ProductLocker::Instance().lock(kept, "kept");
                const ProductLock removedLock = ProductLocker::Instance().lock(removed, "removed");
                // Round 0 finds nothing and starts from a new record; later rounds update the held
                // one, with its installation id.
                auto keptRecord = InstalledProducts::Instance().tryProduct(kept).valueOr(setRecord(kept));
                keptRecord.buildIdentification.branch = "round " + std::to_string(round);
                InstalledProducts::Instance().store(keptRecord, keptLock, database.session());
                InstalledProducts::Instance().store(setRecord(removed), removedLock, database.session());
                InstalledProducts::Instance().remove(removed, removedLock, database.session());
            }
            --writersLeft;
        });
    }
    threads.emplace_back([&writersLeft, &reads] {
        while (writersLeft.load() != 0) {
            // The reader takes no product lock. Each record it sees must be whole, with a path
            // that matches its id, even while writers add and remove others.
            for (const auto& product : InstalledProducts::Instance().products()) {
                EXPECT_EQ(product.installPath(), "/games/" + product.productId().str());
            }
            ++reads;
        }
    });
    // All threads must end before the checks, and before the counters they refer to go out of
    // scope.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_GT(reads.load(), 0U);
    EXPECT_EQ(heldIds(),
              (std::vector<ProductId>{ProductId("1001"), ProductId("1003"), ProductId("1005"), ProductId("1007")}));
    reopenDatabase();
    const auto stored = sql_fundamentals::allEntries<InstalledProduct>(session());
    ASSERT_EQ(stored.size(), 4U);
    const auto held = set().products();
    for (std::size_t index = 0; index < held.size(); ++index) {
        // Searches by equality because the order of the database entries is not assumed to match
        // that of the set.
        const auto found =
            std::find_if(stored.begin(), stored.end(), [&](const InstalledProduct& row) { return row == held[index]; });
        EXPECT_NE(found, stored.end()) << toText(held[index]);
        // The rounds run from 0 to 4, so the last branch written is round 4.
        EXPECT_EQ(held[index].buildIdentification.branch.value(), "round 4");
    }
}

}  // namespace
}  // namespace tolvan::product_management
