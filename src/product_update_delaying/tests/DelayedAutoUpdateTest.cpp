#include "product_update_delaying/DelayedAutoUpdate.h"

#include "error_handling/TracedError.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvan::product_update_delaying {
namespace {

using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;
using TimePoint = DelayedAutoUpdate::TimePoint;

// A main database with two installed base products, 100 and 101; 200 is known but not installed.
class DelayedAutoUpdateTest : public test_support::MainDatabaseTest {
protected:
    void SetUp() override
    {
        execute("INSERT INTO Products (id) VALUES (100), (101), (200)");
        execute("INSERT INTO InstalledProducts (productId) VALUES (100), (101)");
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId) SELECT 100, 2, id, '/games/a', 77 FROM Languages WHERE code = 'en-US'");
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId) SELECT 101, 2, id, '/games/b', 78 FROM Languages WHERE code = 'en-US'");
    }
};

TEST_F(DelayedAutoUpdateTest, StoredReadListedAndForgotten)
{
    const TimePoint later{std::chrono::seconds(1'700'000'000)};
    EXPECT_EQ(storeLocked(DelayedAutoUpdate(ProductId("100"), later)), DatabaseOperationResult::Inserted);
    EXPECT_EQ(storeLocked(DelayedAutoUpdate(ProductId("101"), TimePoint{std::chrono::seconds(5)})),
              DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT productId, runAfter FROM DelayedAutoUpdates ORDER BY productId"),
              (std::vector<std::string>{"100|2023-11-14 22:13:20", "101|1970-01-01 00:00:05"}));

    DelayedAutoUpdate read{ProductId("100")};
    EXPECT_EQ(read.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_EQ(read, DelayedAutoUpdate(ProductId("100"), later));
    EXPECT_EQ(
        sql_fundamentals::allEntries<DelayedAutoUpdate>(session()),
        (std::vector<DelayedAutoUpdate>{DelayedAutoUpdate(ProductId("100"), later),
                                        DelayedAutoUpdate(ProductId("101"), TimePoint{std::chrono::seconds(5)})}));

    // A later store replaces the time of the product's row; the same time again changes nothing.
    EXPECT_EQ(storeLocked(DelayedAutoUpdate(ProductId("100"), TimePoint{std::chrono::seconds(60)})),
              DatabaseOperationResult::Updated);
    EXPECT_EQ(storeLocked(DelayedAutoUpdate(ProductId("100"), TimePoint{std::chrono::seconds(60)})),
              DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(rows("SELECT runAfter FROM DelayedAutoUpdates WHERE productId = 100"),
              std::vector<std::string>{"1970-01-01 00:01:00"});

    // Deleting is keyed by the product id alone.
    EXPECT_TRUE(sql_fundamentals::hasEntry(session(), DelayedAutoUpdate(ProductId("100"))));
    sql_fundamentals::deleteEntry(session(), DelayedAutoUpdate(ProductId("100")));
    EXPECT_FALSE(sql_fundamentals::hasEntry(session(), DelayedAutoUpdate(ProductId("100"))));
    EXPECT_EQ(rows("SELECT productId FROM DelayedAutoUpdates"), std::vector<std::string>{"101"});
}

TEST_F(DelayedAutoUpdateTest, NothingToForgetIsNoErrorButABrokenTableIs)
{
    DelayedAutoUpdate missing{ProductId("101")};
    EXPECT_EQ(missing.retrieve(session()),
              (sql_fundamentals::DatabaseOperationOutcome{DatabaseOperationResult::MissingEntity,
                                                          "Couldn't find scheduled auto update for product '101.'"}));
    EXPECT_THROW(static_cast<void>(DelayedAutoUpdate{ProductId("")}), error_handling::TracedError);
    EXPECT_NO_THROW(sql_fundamentals::deleteEntry(session(), DelayedAutoUpdate(ProductId("101"))));

    // Only installed base products can be postponed.
    EXPECT_THROW(storeLocked(DelayedAutoUpdate(ProductId("200"), TimePoint{std::chrono::seconds(1)})), Poco::Exception);

    execute("DROP TABLE DelayedAutoUpdates");
    EXPECT_THROW(sql_fundamentals::deleteEntry(session(), DelayedAutoUpdate(ProductId("101"))),
                 sql_fundamentals::GeneralDatabaseError);
}

TEST_F(DelayedAutoUpdateTest, UninstallingTheProductTakesItsRowAlong)
{
    ASSERT_EQ(storeLocked(DelayedAutoUpdate(ProductId("100"), TimePoint{std::chrono::seconds(9)})),
              DatabaseOperationResult::Inserted);
    execute("DELETE FROM InstalledProducts WHERE productId = 100");
    EXPECT_FALSE(DelayedAutoUpdate(ProductId("100")).exists(session()));
}

}  // namespace
}  // namespace tolvan::product_update_delaying
