/*
 * Runs the legacy product index against a real SQLite file and checks it from two sides: through
 * the index functions and through raw SQL on its tables. Most tests write entries through a
 * short-lived session, read the whole index back with deserializeIndex and compare entries by
 * value. Others damage rows by hand, delete products, draw installation ids from several threads,
 * or point the storage path at a folder that does not exist. The storage path is process-wide
 * state, so a test that changes it has to set it back before opening a session again.
 */
#include "product_management_legacy/index/ProductIndex.h"
#include "product_management_legacy/index/IndexAccessError.h"

#include "product_management_legacy/tests/LegacyIndexTestSupport.h"
#include "test_support/ErrorMessageOf.h"

#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::product_management_legacy::tests {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;
using index::IndexAccessError;
using index::ProductIndexEntry;
using index::ProductIndexSession;

class ProductIndexTest : public LegacyIndexTest {
protected:
    // googletest constructs a new fixture object for each test, so makeCurrentIndex runs ahead of
    // every test body.
    ProductIndexTest() { makeCurrentIndex(); }

    // The session is a local of this helper, so it is destroyed before the caller goes on to read
    // or delete through functions that open the index themselves.
    void write(const ProductIndexEntry& entry)
    {
        ProductIndexSession indexSession;
        index::insertOrUpdateProductInIndex(entry, indexSession.session());
    }
};

// The two builds differ in build number, languages, DLCs and optional values, so a mix-up of local
// and remote rows would show in the comparison. Product 2 is the DLC of the current build only.
ProductIndexEntry fullEntry()
{
    product_management::ProductBuildIdentification current(ProductId("7"), 100ULL, {ProductId("2")}, Language("en-US"),
                                                           std::string("beta"), 101ULL);
    product_management::ProductBuildIdentification target(ProductId("7"), 200ULL, {}, Language("fr-FR"),
                                                          fundamentals::nullOpt, fundamentals::nullOpt);
    content_system::legacy::AvailableProductLanguages languages(
        {{ProductId("7"), {"Seventh Game", {Language("en-US"), Language("fr-FR")}}},
         {ProductId("2"), {"Seventh Game: Extra", {Language("en-US")}}}});
    return ProductIndexEntry(std::move(current), std::move(target),
                             product_modification::ProductInstallationState::UpdatingUnplayable,
                             product_modification::ProductOperationState::Updating, std::move(languages), "/games/7",
                             "/downloads/7", "/support/7", 1000, 2000, std::uint64_t{4242});
}

TEST_F(ProductIndexTest, AnEntryReadsBackAsItWasWritten)
{
    const ProductIndexEntry written = fullEntry();
    write(written);
    const std::vector<ProductIndexEntry> read = index::deserializeIndex();
    ASSERT_EQ(read.size(), 1U);
    EXPECT_EQ(read.front(), written);
    EXPECT_EQ(read.front().targetBuild->language, Language("fr-FR"));
    EXPECT_EQ(read.front().availableLanguages.productName(ProductId("2")), "Seventh Game: Extra");
    // The times are stored as UTC text, not as numbers: 1000 seconds after the epoch is 00:16:40
    // and 2000 seconds is 00:33:20.
    EXPECT_EQ(indexRows("SELECT productId, lastSyncSuccess, lastSyncFailure FROM CloudSyncInfo"),
              std::vector<std::string>{"7|1970-01-01 00:16:40|1970-01-01 00:33:20"});
    // One name row for each of the game ids 7 and 2, both under the locale code "*".
    EXPECT_EQ(indexRows("SELECT locCode FROM AvailableGameIDNames"), (std::vector<std::string>{"*", "*"}));

    // Without a target nothing of endpoint "remote" is written; twice leaves one row of each kind.
    ProductIndexEntry local = written;
    local.targetBuild = fundamentals::nullOpt;
    local.lastSyncSuccess = fundamentals::nullOpt;
    write(local);
    write(local);
    // UNION ALL keeps duplicates, so a doubled row or a "remote" row left from the first write
    // would lengthen the result. The two rows are the local build and its one DLC.
    EXPECT_EQ(indexRows("SELECT endpoint FROM SyncInfo UNION ALL SELECT endpoint FROM DLCs"),
              (std::vector<std::string>{"local", "local"}));
    EXPECT_EQ(indexRows("SELECT count(*) FROM Products"), std::vector<std::string>{"1"});
    EXPECT_EQ(indexRows("SELECT count(*) FROM CloudSyncInfo"), std::vector<std::string>{"1"});
    // Equality with the changed entry also shows that the emptied target build and lastSyncSuccess
    // were cleared, not kept from the first write.
    EXPECT_EQ(index::deserializeIndex(), std::vector<ProductIndexEntry>{local});
}

TEST_F(ProductIndexTest, AGameIdNamedByTwoProductsHasTheLanguagesWrittenLast)
{
    // Products 1 and 3 both name game id 5, with different languages. Languages belong to the game
    // id and not to the pair of product and game id, so the second write changes what the first
    // product reads.
    ProductIndexEntry first = plainIndexEntry("1");
    ProductIndexEntry second = plainIndexEntry("3");
    first.availableLanguages =
        content_system::legacy::AvailableProductLanguages({{ProductId("5"), {"Shared", {Language("de-DE")}}}});
    second.availableLanguages =
        content_system::legacy::AvailableProductLanguages({{ProductId("5"), {"Shared", {Language("pl-PL")}}}});
    ProductIndexEntry empty = plainIndexEntry("4");
    empty.availableLanguages = {};
    write(first);
    write(second);
    write(empty);
    const std::vector<ProductIndexEntry> read = index::deserializeIndex();
    ASSERT_EQ(read.size(), 3U);
    // The indexes rely on the entries coming back as 1, 3, 4, which is also the order they were
    // written in.
    for (const ProductIndexEntry& entry : {read[0], read[1]}) {
        // The set holds pl-PL alone: the later write replaces de-DE and does not add to it.
        EXPECT_EQ(entry.availableLanguages.getLanguagesForProductId(ProductId("5")),
                  std::set<Language>{Language("pl-PL")});
    }
    EXPECT_TRUE(read[2].availableLanguages.empty());
}

TEST_F(ProductIndexTest, AnIncompleteOrForeignIndexFailsTheWholeRead)
{
    // One case: the SQL statement that spoils a good index, and the exact message the read must
    // then fail with.
    struct Row {
        std::string name;
        std::string damage;
        std::string message;
    };
    const std::vector<Row> rows{
        {"no cloud-sync row", "DELETE FROM CloudSyncInfo WHERE productId='9'", "deserializeIndex failed"},
        {"no local build", "DELETE FROM SyncInfo WHERE productId='9'", "deserializeIndex failed"},
        {"a game id without name", "DELETE FROM AvailableGameIDNames WHERE productId='9'", "deserializeIndex failed"},
        {"an unknown language", "UPDATE AvailableLanguages SET language='xx-XX'", "deserializeIndex failed"},
        {"a product id that is no number", "UPDATE Products SET productId='../9' WHERE productId='9'",
         "deserializeIndex failed"},
        {"a table missing", "DROP TABLE DLCs", "deserializeIndex failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The damage stays in the file, so each case needs an index of its own.
        makeCurrentIndex();
        // Several of the cases damage product 9 alone. Product 8 stays whole there, which shows
        // that one bad product fails the read and is not just skipped.
        write(plainIndexEntry("8"));
        write(plainIndexEntry("9"));
        rawExecute({row.damage});
        // The read runs twice because errorMessageOf yields only the text; the second call checks
        // the exception type.
        EXPECT_EQ(test_support::errorMessageOf([] { (void)index::deserializeIndex(); }), row.message);
        EXPECT_THROW((void)index::deserializeIndex(), IndexAccessError);
    }
}

TEST_F(ProductIndexTest, InstallationIdOfAProductAndOfOneTheIndexDoesNotHold)
{
    write(plainIndexEntry("8", std::uint64_t{77}));
    ProductIndexSession indexSession;
    EXPECT_EQ(index::installationIdForProduct(ProductId("8"), indexSession.session()), 77U);
    const std::string message = test_support::errorMessageOf(
        [&indexSession] { (void)index::installationIdForProduct(ProductId("9"), indexSession.session()); });
    // rfind with position 0 matches at the start only, so this is a prefix test. Whatever follows
    // the product id in the message is left open.
    EXPECT_EQ(message.rfind("ProductIndex: could not read installationId for product 9", 0), 0U) << message;
    EXPECT_THROW((void)index::installationIdForProduct(ProductId("9"), indexSession.session()), IndexAccessError);
}

TEST_F(ProductIndexTest, DeletingKeepsTheOthersAndAnUnknownProductLeavesTheFileAlone)
{
    // Products 2 and 3 share game id 5; the languages of a game id go with the last product naming it.
    ProductIndexEntry second = plainIndexEntry("2");
    ProductIndexEntry third = plainIndexEntry("3");
    for (ProductIndexEntry* entry : {&second, &third}) {
        entry->availableLanguages = content_system::legacy::AvailableProductLanguages(
            {{entry->productId(), {"Game", {Language("en-US")}}}, {ProductId("5"), {"Shared", {Language("de-DE")}}}});
    }
    write(plainIndexEntry("1"));
    write(second);
    write(third);
    index::deleteProductFromIndex(ProductId("2"));
    const std::vector<ProductIndexEntry> rest = index::deserializeIndex();
    // Product 1 was written from a temporary with a random installation id, so the expected entry
    // borrows the id that was read back. Without that the comparison would fail on the id alone.
    EXPECT_EQ(rest, (std::vector<ProductIndexEntry>{plainIndexEntry("1", rest.at(0).installationId), third}));
    // Game id 5 keeps its language because product 3 still names it, while the row of product 2 is
    // gone.
    EXPECT_EQ(indexRows("SELECT productId, language FROM AvailableLanguages ORDER BY productId"),
              (std::vector<std::string>{"1|en-US", "3|en-US", "5|de-DE"}));
    index::deleteProductFromIndex(ProductId("3"));
    // With product 3 the last user of game id 5 goes too. Over all five tables only rows of
    // product 1 may remain.
    EXPECT_EQ(indexRows("SELECT productId FROM AvailableLanguages UNION ALL SELECT productId FROM SyncInfo UNION ALL "
                        "SELECT productId FROM DLCs UNION ALL SELECT productId FROM CloudSyncInfo UNION ALL SELECT "
                        "productId FROM AvailableGameIDNames"),
              (std::vector<std::string>{"1", "1", "1", "1"}));
    // The deletions must leave the stored schema version as it was.
    EXPECT_EQ(sql_fundamentals::legacy::fetchVersionPoco(*std::make_unique<Poco::Data::Session>("SQLite", indexPath())),
              fundamentals::Optional<unsigned>(10U));

    const std::string before = indexBytes();
    // The capture has to exist before the call whose log lines it counts.
    const service_library::LogCapture capture;
    index::deleteProductFromIndex(ProductId("9"));
    EXPECT_EQ(capture.count("ProductId 9 not found in index, cannot delete"), 1U);
    EXPECT_EQ(errorLines(capture), 1U);
    // Comparing the bytes catches any write to the file, even one that would leave the rows equal.
    EXPECT_EQ(indexBytes(), before);
}

TEST_F(ProductIndexTest, EntriesWithoutIdGetDistinctRandomIdsThatFitASignedColumn)
{
    std::set<std::uint64_t> ids;
    for (int count = 0; count < 200; ++count) {
        const std::uint64_t id = plainIndexEntry("1").installationId;
        EXPECT_GE(id, 1U);
        // SQLite stores integers as signed 64-bit values, so an id above 2^63-1 would not survive
        // the column.
        EXPECT_LE(id, static_cast<std::uint64_t>(std::numeric_limits<long long>::max()));
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 200U);

    // Threads drawing at once share the one engine and never see the same id.
    std::vector<std::vector<std::uint64_t>> drawn(4);
    std::vector<std::thread> threads;
    // Each thread appends to its own inner vector and the outer one keeps its size, so only the id
    // generator is shared between the threads.
    for (auto& mine : drawn) {
        threads.emplace_back([&mine] {
            for (int count = 0; count < 250; ++count) {
                mine.push_back(index::randomInstallationId());
            }
        });
    }
    // All threads must have ended before their vectors are read below.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& mine : drawn) {
        ids.insert(mine.begin(), mine.end());
    }
    // The 200 ids from above plus 4 threads times 250 draws make 1200; a single repeat anywhere
    // would lower the count.
    EXPECT_EQ(ids.size(), 1200U);
}

TEST_F(ProductIndexTest, TheGuardIsFreeAgainWhenTheFileCannotBeOpened)
{
    // Neither folder of this path exists, so the constructor of the session throws.
    preferences::StoragePath::setStoragePath((m_folder / "missing" / "folder").string());
    EXPECT_ANY_THROW(ProductIndexSession());
    preferences::StoragePath::setStoragePath(m_folder.string());
    // A guard still held by the failed construction would keep this second session from opening.
    ProductIndexSession opened;
    EXPECT_NO_THROW((void)opened.session());
}

}  // namespace
}  // namespace tolvan::product_management_legacy::tests
