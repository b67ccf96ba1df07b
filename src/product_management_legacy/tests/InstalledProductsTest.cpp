/*
 * Checks how InstalledProducts joins the index file with the settings and configurations of the
 * main database, and how store and remove keep its list, the index and the settings in step. A
 * test first writes index entries and database rows, then calls load(), which builds the object
 * under test. Missing settings are filled with defaults, while an index that cannot be read leads
 * to one repair request and an empty list. Changes to a product need the lock of that same
 * product.
 */
#include "product_management_legacy/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "service_message_interchange/ClientServiceInterface.h"

#include "product_management_legacy/tests/LegacyIndexTestSupport.h"
#include "test_support/ErrorMessageOf.h"

#include <atomic>
#include <memory>
#include <string>

namespace tolvan::product_management_legacy::tests {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using product_management::ProductLocker;
using product_management::ProductSettings;

// The privileged service's answer to a repair; counts the requests.
class RepairingClientService : public service_message_interchange::ClientServiceInterface {
public:
    // The counter is a reference because load() hands out a factory that makes a new service on
    // each call; a count kept inside would vanish with the object.
    RepairingClientService(bool succeeds, std::atomic<int>& requests) : m_succeeds(succeeds), m_requests(requests) {}
    bool fixPrivileges(const std::string&) override
    {
        // Counted before the answer, so a failed repair counts too. The path argument plays no
        // part.
        ++m_requests;
        return m_succeeds;
    }

private:
    bool m_succeeds;
    std::atomic<int>& m_requests;
};

// Starts each test with an empty index of the current format, so no upgrade is needed before
// load().
class LegacyInstalledProductsTest : public LegacyIndexTest {
protected:
    LegacyInstalledProductsTest() { makeCurrentIndex(); }

    // Writes through the index code itself, so entries have the form the loader expects. The
    // session lives for this one call and is gone before a test loads or compares the file.
    void writeEntry(const index::ProductIndexEntry& entry)
    {
        index::ProductIndexSession indexSession;
        index::insertOrUpdateProductInIndex(entry, indexSession.session());
    }

    // A product of the main database with a stored configuration and, when given, settings.
    void addConfiguredProduct(const std::string& productId)
    {
        // The id is put into the SQL without quotes, so it has to be a plain number.
        execute("INSERT INTO Products (id) VALUES (" + productId + ")");
        (void)storeLocked(product_management::ProductConfiguration(ProductId(productId)));
        reopenDatabase();
    }

    // The factory captures this to reach m_repairs, so the returned object must not ask for a
    // repair after the fixture is gone.
    InstalledProducts load(bool repairSucceeds = false)
    {
        return InstalledProducts(
            [repairSucceeds, this] { return std::make_unique<RepairingClientService>(repairSucceeds, m_repairs); });
    }

    // Keeps the order of the list, which the tests compare: a replaced product moves to the end.
    static std::vector<std::string> ids(const InstalledProducts& products)
    {
        std::vector<std::string> result;
        for (const auto& product : products.products()) {
            result.push_back(product->productId().str());
        }
        return result;
    }

    // Counts the requests of all services made by load(). A test that loads more than once has to
    // reset it.
    std::atomic<int> m_repairs{0};
};

// Product 1 lacks settings and product 2 has them, so the test shows both that the gap is filled
// and that a complete product is not written again.
TEST_F(LegacyInstalledProductsTest, MissingSettingsAreStoredAsDefaultsAndTheEntryWrittenBackWithItsId)
{
    addConfiguredProduct("1");
    addConfiguredProduct("2");
    ProductSettings stored{GameReleaseKey(ProductId("2")), false};
    // Differs from the defaults, so that overwriting the settings of product 2 would be noticed.
    stored.selectedBranch = std::string("beta");
    (void)storeLocked(stored);
    reopenDatabase();
    // The ids are chosen here so that the query at the end can tell a kept id from a fresh one.
    writeEntry(plainIndexEntry("1", std::uint64_t{111}));
    writeEntry(plainIndexEntry("2", std::uint64_t{222}));
    // A marker: the index code writes '*' as locCode, so an 'en' that has become '*' after load()
    // proves that the entry of product 1 was written back.
    rawExecute({"DELETE FROM AvailableGameIDNames WHERE productId='1'",
                "INSERT INTO AvailableGameIDNames(productId, gameID, locCode, name) VALUES('1', '1', 'en', 'Game 1')"});
    // Taken before load(), with all columns, to compare with the rows afterwards.
    const std::string productTwoRows =
        testing::PrintToString(indexRows("SELECT * FROM AvailableGameIDNames WHERE productId='2'"));

    const service_library::LogCapture capture;
    const InstalledProducts products = load();
    EXPECT_EQ(ids(products), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(*products.product(ProductId("1")),
              InstalledProduct(plainIndexEntry("1", std::uint64_t{111}),
                               offline_products::MiniManifestContents("/games/1"),
                               ProductSettings(GameReleaseKey(ProductId("1"))),
                               product_management::ProductConfiguration(ProductId("1"))));
    // The manifest's path comes from the local path of the entry, which plainIndexEntry sets to
    // /games/ and the id.
    EXPECT_EQ(products.product(ProductId("1"))->miniManifest.installationPath, "/games/1");
    EXPECT_EQ(products.product(ProductId("2"))->settings, stored);
    EXPECT_EQ(m_repairs, 0);
    EXPECT_EQ(capture.count("Serializing product 1 to index"), 1U);
    EXPECT_EQ(capture.count("Serializing product 2 to index"), 0U);

    // The defaults are in the main database; the index was written again for the first product only.
    reopenDatabase();
    EXPECT_EQ(rows("SELECT gameReleaseKey, autoUpdate, branch FROM ProductSettings ORDER BY gameReleaseKey"),
              (std::vector<std::string>{"qov_1|true|<NULL>", "qov_2|false|beta"}));
    // The 'en' put in above is gone, so the names of product 1 were replaced.
    EXPECT_EQ(indexRows("SELECT locCode FROM AvailableGameIDNames WHERE productId='1'"), std::vector<std::string>{"*"});
    EXPECT_EQ(testing::PrintToString(indexRows("SELECT * FROM AvailableGameIDNames WHERE productId='2'")),
              productTwoRows);
    EXPECT_EQ(indexRows("SELECT productId, installationId FROM Products ORDER BY productId"),
              (std::vector<std::string>{"1|111", "2|222"}));
    // A lock held for storing the defaults has to be released again, or later work on the product
    // would be blocked.
    EXPECT_FALSE(ProductLocker::Instance().isLocked(ProductId("1")));
}

// The repair is tried once, whatever its result, and the constructor gives an empty list and does
// not throw.
TEST_F(LegacyInstalledProductsTest, AnUnreadableIndexGivesAnEmptyStoreAfterTheRepair)
{
    struct Row {
        std::string name;
        bool repairSucceeds;
        std::size_t errorLines;
    };
    // The "data is lost" error is logged only when the repair succeeds and the second read fails
    // too. When the repair itself fails, only the message of the first attempt is expected and no
    // error line.
    for (const Row& row : {Row{"repair fails", false, 0}, Row{"repaired, still unreadable", true, 1}}) {
        SCOPED_TRACE(row.name);
        makeCurrentIndex();
        // The main database is kept between the two passes, so each pass inserts a product id of
        // its own.
        addConfiguredProduct(row.repairSucceeds ? "5" : "6");
        writeEntry(plainIndexEntry(row.repairSucceeds ? "5" : "6"));
        // This is the damage: the tables stay whole, but an entry without its CloudSyncInfo row
        // cannot be deserialized.
        rawExecute({"DELETE FROM CloudSyncInfo"});
        m_repairs = 0;
        const service_library::LogCapture capture;
        const InstalledProducts products = load(row.repairSucceeds);
        EXPECT_TRUE(products.products().empty());
        EXPECT_EQ(m_repairs, 1);
        EXPECT_EQ(capture.count("First attempt to deserialize failed; "), 1U);
        EXPECT_EQ(capture.count("LoadProductsTask cannot deserialize product index - data is lost; "), row.errorLines);
        EXPECT_EQ(errorLines(capture), row.errorLines);
    }
}

// A missing configuration is no reason to drop a product: an empty one stands in for it.
TEST_F(LegacyInstalledProductsTest, AProductWithoutConfigurationLoadsWithAnEmptyOneAndOneWarning)
{
    // The entry and the settings are stored but no configuration, so the single warning can only
    // be about that.
    writeEntry(plainIndexEntry("4"));
    (void)storeLocked(ProductSettings(GameReleaseKey(ProductId("4"))));
    reopenDatabase();
    const service_library::LogCapture capture;
    const InstalledProducts products = load();
    // Guards the lookup on the next line, which throws for a product that is not in the list.
    ASSERT_EQ(ids(products), std::vector<std::string>{"4"});
    EXPECT_EQ(products.product(ProductId("4"))->configuration,
              product_management::ProductConfiguration(ProductId("4")));
    EXPECT_EQ(warningLines(capture), 1U) << testing::PrintToString(capture.lines());
    EXPECT_EQ(capture.count("The product 4 has no stored configuration"), 1U);
    EXPECT_EQ(errorLines(capture), 0U);
}

// Follows one replaced and one new product through the list, the index and the settings.
TEST_F(LegacyInstalledProductsTest, StoreAppendsOrReplacesAndMovesToTheEndCopiesStayAsTheyWere)
{
    for (const std::string id : {"1", "2", "3"}) {
        addConfiguredProduct(id);
        (void)storeLocked(ProductSettings(GameReleaseKey(ProductId(id))));
        writeEntry(plainIndexEntry(id));
    }
    reopenDatabase();
    InstalledProducts products = load();
    // Copies the list of pointers, not the products, so the check of before[0] below shows whether
    // store() changed an object in place or put a new one into the list.
    const auto before = products.products();

    // A copy by value: changing it has no effect on the list until it is stored.
    InstalledProduct changed = *products.product(ProductId("1"));
    changed.installationState = product_modification::ProductInstallationState::Broken;
    changed.settings.overlayEnabled = false;
    const service_library::LogCapture capture;
    {
        // The block releases the lock as soon as the product is stored; the name "test" only
        // labels the operation.
        const product_management::ProductLock lock = ProductLocker::Instance().lock(ProductId("1"), "test");
        products.store(changed, lock);
    }
    // Product 1 was first and is now last: it is taken out and appended, not replaced at its old
    // position.
    EXPECT_EQ(ids(products), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(capture.count("Changing state of product 1 from installed to broken"), 1U);
    // Whoever still holds the old pointer keeps seeing the old state, here Installed.
    EXPECT_EQ(before[0]->installationState, product_modification::ProductInstallationState::Installed);
    reopenDatabase();
    EXPECT_EQ(rows("SELECT overlay FROM ProductSettings WHERE gameReleaseKey='qov_1'"),
              std::vector<std::string>{"false"});
    // Broken is stored as 5, so the changed state has reached the index file and not just the
    // list.
    EXPECT_EQ(indexRows("SELECT installationState FROM Products WHERE productId='1'"), std::vector<std::string>{"5"});

    // Product 9 is in neither the list nor the index, so store() has nothing to replace and
    // appends it.
    InstalledProduct added(plainIndexEntry("9"), offline_products::MiniManifestContents("/games/9"),
                           ProductSettings(GameReleaseKey(ProductId("9"))),
                           product_management::ProductConfiguration(ProductId("9")));
    {
        const product_management::ProductLock lock = ProductLocker::Instance().lock(ProductId("9"), "test");
        // This overload works with the database session of the caller.
        products.store(added, lock, session());
    }
    EXPECT_EQ(ids(products), (std::vector<std::string>{"2", "3", "1", "9"}));
    EXPECT_TRUE(products.hasProduct(ProductId("9")));
    EXPECT_EQ(index::deserializeIndex().back().productId(), ProductId("9"));

    EXPECT_FALSE(products.hasProduct(ProductId("8")));
    EXPECT_THROW((void)products.product(ProductId("8")), product_management::ProductNotFoundError);
    // A second call, because EXPECT_THROW checks the type of the error and not its text.
    EXPECT_EQ(test_support::errorMessageOf([&products] { (void)products.product(ProductId("8")); }),
              "The product '8' was not found. Product with productId 8 is missing in InstalledProducts");
}

// A lock only covers its own product, and the check has to come before the first write: a late one
// would leave the list, index and settings out of step.
TEST_F(LegacyInstalledProductsTest, ChangesWithTheLockOfAnotherProductChangeNothing)
{
    addConfiguredProduct("1");
    addConfiguredProduct("2");
    (void)storeLocked(ProductSettings(GameReleaseKey(ProductId("1"))));
    (void)storeLocked(ProductSettings(GameReleaseKey(ProductId("2"))));
    writeEntry(plainIndexEntry("1"));
    writeEntry(plainIndexEntry("2"));
    reopenDatabase();
    InstalledProducts products = load();
    // Both snapshots are taken after load(), so that writes made while loading do not count as
    // changes.
    const std::string indexBefore = indexBytes();
    const std::vector<std::string> settingsBefore = rows("SELECT * FROM ProductSettings");

    const product_management::ProductLock other = ProductLocker::Instance().lock(ProductId("2"), "other operation");
    // The message names the lock that was given, with its id and operation, and the product that
    // was to be changed, not the one the lock belongs to.
    const std::string expected =
        "Invalid lock provided with lockId " + other.lockId().toString() + " and name other operation for product 1";
    EXPECT_EQ(test_support::errorMessageOf([&] { products.remove(ProductId("1"), other); }), expected);
    // The refused removal is tried again for the type of the error, which also shows that the
    // first attempt did not remove the product.
    EXPECT_THROW(products.remove(ProductId("1"), other), product_management::ProductLockError);
    InstalledProduct changed = *products.product(ProductId("1"));
    changed.localPath = "/elsewhere";
    EXPECT_EQ(test_support::errorMessageOf([&] { products.store(changed, other); }), expected);
    // The order counts as well: an accepted store would have moved product 1 behind product 2.
    EXPECT_EQ(ids(products), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(indexBytes(), indexBefore);
    reopenDatabase();
    EXPECT_EQ(rows("SELECT * FROM ProductSettings"), settingsBefore);

    // With its own lock the product goes from the list and the index; an absent one is no error.
    {
        // The lock on product 2 is still held here; locks of different products do not get in each
        // other's way.
        const product_management::ProductLock own = ProductLocker::Instance().lock(ProductId("1"), "removal");
        products.remove(ProductId("1"), own);
        products.remove(ProductId("1"), own);
    }
    EXPECT_EQ(ids(products), std::vector<std::string>{"2"});
    // An ASSERT because front() below needs an entry.
    ASSERT_EQ(index::deserializeIndex().size(), 1U);
    EXPECT_EQ(index::deserializeIndex().front().productId(), ProductId("2"));
}

}  // namespace
}  // namespace tolvan::product_management_legacy::tests
