/*
 * Checks how a product's modification target (build, language, branch, DLCs and installation path)
 * is written to the main database, read back and removed. The fixture first inserts the product,
 * DLC and language rows that the targets refer to. Targets are then stored through store(),
 * storeLocked() or the session's << operator, and read through retrieve() or >>. An object built
 * from a product id alone serves as the key for reading, testing and removing. Invalid input is
 * reported in two ways: store() and retrieve() return an outcome with a message, while exists()
 * and remove() throw.
 */
#include "product_management/ProductModificationTarget.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "test_support/MainDatabaseTest.h"

#include <fmt/format.h>

namespace tolvan::product_management {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;
using sql_fundamentals::DatabaseOperationResult;

// Prepares product 1207 with the DLCs 2, 3 and 4, whose parentId points to it.
class ProductModificationTargetTest : public test_support::MainDatabaseTest {
protected:
    // The base product goes in before the rows that refer to it. The language id is looked up by
    // code, so Languages must already contain 'en-US'; without it the last statement would insert
    // nothing.
    ProductModificationTargetTest()
    {
        execute("INSERT INTO Products (id) VALUES (1207)");
        execute("INSERT INTO Products (id, parentId) VALUES (2, 1207), (3, 1207), (4, 1207)");
        execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, 55, id FROM Languages "
                "WHERE code = 'en-US'");
    }

    // Registers the queue for as long as the fixture lives. Members are initialised before the
    // constructor body, so the queue is there before the first insert.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};

    // Builds a complete target. Build 55 and en-US match the AvailableLanguages row inserted by
    // the fixture, so the tests vary just the DLCs and the path.
    static ProductModificationTarget target(std::set<ProductId> dlcs, const std::string& path = "/games/x")
    {
        return ProductModificationTarget(ProductBuildIdentification(ProductId("1207"), 55ULL, std::move(dlcs),
                                                                    Language("en-US"), std::string("main"), {}),
                                         path);
    }
};

TEST_F(ProductModificationTargetTest, StoresRetrievesAndRemoves)
{
    ProductModificationTarget missing(ProductId("1207"));
    EXPECT_FALSE(missing.exists(session()));
    // The second part of the outcome is the message; a missing target is reported there and not
    // thrown.
    EXPECT_EQ(missing.retrieve(session()).second,
              "Entity for product modification target for product '1207' is missing.");

    const auto first = target({ProductId("2"), ProductId("3")});
    EXPECT_EQ(storeLocked(first), DatabaseOperationResult::Inserted);
    // Storing an equal target again must write nothing, so the change counter is compared as well
    // as the result.
    const long long before = totalChanges();
    EXPECT_EQ(storeLocked(first), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(totalChanges(), before);

    // The DLC rows of the earlier target stay until the target is removed.
    session() << target({ProductId("4")}, "/games/y");
    // Just the product id is set; the extraction below fills in the rest from the database.
    ProductModificationTarget read(ProductId("1207"));
    session() >> read;
    // The union of both stores: 2 and 3 from the first, 4 from the second. The path, by contrast,
    // is replaced by the newer one.
    EXPECT_EQ(read.buildIdentification.dlcs, (std::set<ProductId>{ProductId("2"), ProductId("3"), ProductId("4")}));
    EXPECT_EQ(read.installationPath, "/games/y");
    EXPECT_EQ(fmt::format("{}", read),
              "productId '1207' (language 'English' buildId '55' latestBuildId '0' branch 'main' dlcs '2 3 4'), "
              "installation path='/games/y'");

    read.remove(session());
    EXPECT_FALSE(read.exists(session()));
    // Removing the target of the base product takes the rows of its DLCs with it.
    EXPECT_TRUE(rows("SELECT * FROM ModificationTargets").empty());
    ProductModificationTarget noBuild(ProductBuildIdentification(ProductId("1207")), "/x");
    EXPECT_EQ(noBuild.store(session()).first, DatabaseOperationResult::InvalidData);
}

TEST_F(ProductModificationTargetTest, StoreLineAndRefusedTargets)
{
    service_library::LogCapture capture;
    session() << target({ProductId("2")});
    EXPECT_TRUE(capture.contains("Stored product modification target: 'productId '1207' (language 'English' buildId "
                                 "'55' latestBuildId '0' branch 'main' dlcs '2'), installation path='/games/x''"));

    const struct {
        ProductModificationTarget target;
        std::string message;
    } refused[] = {
        {ProductModificationTarget(ProductId()),
         "Product ID must be specified when storing a product modification target."},
        {ProductModificationTarget(ProductBuildIdentification(ProductId("1207")), "/x"),
         "A build ID must be specified when storing the modification target of product '1207'."},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(row.target.store(session()),
                  (sql_fundamentals::DatabaseOperationOutcome{DatabaseOperationResult::InvalidData, row.message}));
    }
    // Braces are needed here: with parentheses around `ProductId()` the line would declare a
    // function. The object is separate from the rows above because those are const and retrieve()
    // fills its object.
    ProductModificationTarget empty{ProductId()};
    EXPECT_EQ(empty.retrieve(session()),
              (sql_fundamentals::DatabaseOperationOutcome{
                  DatabaseOperationResult::InvalidData,
                  "Product ID must be specified when retrieving a product modification target."}));
    try {
        empty.remove(session());
        ADD_FAILURE() << "a target without a product was removed";
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Product ID cannot be empty when deleting a product modification target");
    }
    EXPECT_THROW(empty.exists(session()), sql_fundamentals::GeneralDatabaseError);
    // Removing a target that was never stored is no error, unlike removing one with an empty
    // product id.
    EXPECT_NO_THROW(ProductModificationTarget(ProductId("1300")).remove(session()));
    // What the first store wrote is still there: one row for the DLC and one for the base product.
    // The refused calls and the removal for product 1300 changed nothing. The order is numeric;
    // sorted as text, "1207" would come before "2".
    EXPECT_EQ(rows("SELECT productId FROM ModificationTargets ORDER BY productId"),
              (std::vector<std::string>{"2", "1207"}));
}

}  // namespace
}  // namespace tolvan::product_management
