/*
 * Covers the stored client credentials of a product: writing and reading them in the main test
 * database, keeping the secret out of plain sight, and comparing and expiring them in memory.
 * Values go in through storeLocked or <<, and come back through >> into an object that has only
 * its product id, or through tryLoadAuthorisedProduct. Some tests write rows with raw SQL to
 * create states that the class itself would not produce.
 */
#include "website_data/ProductAuthorization.h"

#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"

#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tolvan::website_data {
namespace {

using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;

// The same number is written out in the raw SQL below, so both have to change together.
const ProductId authorizationProduct("1207664643");

std::chrono::system_clock::time_point authorizationTime(long long seconds, long long microseconds = 0)
{
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) +
                                                 std::chrono::microseconds(microseconds));
}

class ProductAuthorizationStoreTest : public test_support::MainDatabaseTest {};

TEST_F(ProductAuthorizationStoreTest, InsertsThenUpdatesAndReadsBackWholeSeconds)
{
    // The extra 750 microseconds are there to be lost: only whole seconds reach the table, as the
    // last check of this test shows.
    const ProductAuthorization first(authorizationProduct, "client-1", "secret-1", authorizationTime(1700000000, 750));
    EXPECT_EQ(storeLocked(first), DatabaseOperationResult::Inserted);
    const ProductAuthorization second(authorizationProduct, "client-2", "secret-2", authorizationTime(1700000100));
    EXPECT_EQ(storeLocked(second), DatabaseOperationResult::Updated);
    // The product alone identifies the row, so new credentials replace the old ones.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ProductAuthorizations;"), std::vector<std::string>{"1"});

    ProductAuthorization read(authorizationProduct);
    session() >> read;
    EXPECT_EQ(read, second);
    EXPECT_EQ(read.clientSecret(), "secret-2");
    // Checked separately because equality of two authorizations ignores the creation time.
    EXPECT_EQ(read.createdAt(), ProductAuthorization::TimePoint(std::chrono::seconds(1700000100)));

    // This puts older data over a newer row, and it is accepted: storing does not compare creation
    // times.
    session() << first;
    session() >> read;
    EXPECT_EQ(read.createdAt(), ProductAuthorization::TimePoint(std::chrono::seconds(1700000000)));
}

TEST_F(ProductAuthorizationStoreTest, SecretIsNeverStoredInClearNorShown)
{
    service_library::LogCapture logs;
    session() << ProductAuthorization(authorizationProduct, "visible-client", "hidden-secret", authorizationTime(1));
    const auto stored = rows("SELECT clientId, clientSecret FROM ProductAuthorizations;");
    ASSERT_EQ(stored.size(), 1U);
    // rfind with position 0 tests for a prefix. The client id is stored readable, while the secret
    // must not appear in its column.
    EXPECT_EQ(stored.front().rfind("visible-client|", 0), 0U);
    EXPECT_EQ(stored.front().find("hidden-secret"), std::string::npos);

    const auto loaded = tryLoadAuthorisedProduct(session(), authorizationProduct);
    ASSERT_TRUE(loaded);
    // Protection is undone on loading, so callers work with the original secret.
    EXPECT_EQ(loaded->clientSecret(), "hidden-secret");
    std::ostringstream text;
    text << *loaded;
    // The printed form leaves the secret out, which matters wherever an authorization is streamed
    // into a log.
    EXPECT_EQ(text.str(), "product ID=1207664643, client ID=visible-client");
    EXPECT_TRUE(logs.contains("Retrieved valid product authorisation for '1207664643' from the database."));
    EXPECT_FALSE(logs.contains("hidden-secret"));
}

TEST_F(ProductAuthorizationStoreTest, PlainSecretOfAnEarlierVersionIsReadAndProtectedOnStore)
{
    execute("INSERT INTO Products (id) VALUES (1207664643);");
    // Raw SQL bypasses the protection, so the secret is in the column as plain text.
    execute("INSERT INTO ProductAuthorizations (productId, isProduction, clientId, clientSecret, createdAt) VALUES "
            "(1207664643, 1, 'old-client', 'old-secret', DATETIME(1000, 'UNIXEPOCH'));");
    ProductAuthorization read(authorizationProduct);
    session() >> read;
    EXPECT_EQ(read.clientSecret(), "old-secret");
    // Reading alone does not convert the row; storing the value again is what replaces the plain
    // text.
    session() << read;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ProductAuthorizations WHERE clientSecret = 'old-secret';"),
              std::vector<std::string>{"0"});
    session() >> read;
    EXPECT_EQ(read.clientSecret(), "old-secret");
}

TEST_F(ProductAuthorizationStoreTest, RowOfTheOtherEnvironmentExistsButIsNotReadUntilTakenOver)
{
    // The tests run against production; the row below was written under another environment.
    execute("INSERT INTO Products (id) VALUES (1207664643);");
    execute("INSERT INTO ProductAuthorizations (productId, isProduction, clientId, clientSecret, createdAt) VALUES "
            "(1207664643, 0, 'dev-client', 'dev-secret', DATETIME(1000, 'UNIXEPOCH'));");
    ProductAuthorization read(authorizationProduct);
    // exists() asks about the product only, whereas reading also needs the environment to match. A
    // true result therefore does not promise that >> will fill the object, and here the client id
    // stays empty.
    EXPECT_TRUE(read.exists(session()));
    session() >> read;
    EXPECT_TRUE(read.clientId().empty());

    service_library::LogCapture logs;
    EXPECT_FALSE(tryLoadAuthorisedProduct(session(), authorizationProduct));
    EXPECT_TRUE(logs.contains("There is not any authorisation values for '1207664643' in the database."));

    EXPECT_EQ(
        storeLocked(ProductAuthorization(authorizationProduct, "prod-client", "prod-secret", authorizationTime(5))),
        DatabaseOperationResult::Updated);
    EXPECT_EQ(rows("SELECT isProduction, clientId FROM ProductAuthorizations;"),
              std::vector<std::string>{"true|prod-client"});
}

TEST_F(ProductAuthorizationStoreTest, BlankCredentialsAreRefusedByTheTable)
{
    // A single space is not an empty string but is refused all the same, and storing reports it by
    // throwing.
    EXPECT_THROW(session() << ProductAuthorization(authorizationProduct, " ", "secret", authorizationTime(1)),
                 std::exception);
}

TEST(ProductAuthorizationValueTest, ExpiryComparisonAndRemove)
{
    // Credentials last 7 days. The first value keeps 5 seconds in hand because the clock runs on
    // before isExpired() reads it; the second is already past the limit by one microsecond, and
    // more time cannot change that.
    const auto now = std::chrono::system_clock::now();
    EXPECT_FALSE(
        ProductAuthorization(authorizationProduct, "a", "b", now - std::chrono::hours(24 * 7) + std::chrono::seconds(5))
            .isExpired());
    EXPECT_TRUE(ProductAuthorization(authorizationProduct, "a", "b",
                                     now - std::chrono::hours(24 * 7) - std::chrono::microseconds(1))
                    .isExpired());

    const ProductAuthorization early(authorizationProduct, "a", "b", authorizationTime(1));
    const ProductAuthorization late(authorizationProduct, "a", "b", authorizationTime(2));
    // The values differ only in time, so they are equal and neither sorts before the other; an
    // ordered set would keep just one of them. The secret does take part in the order, as "b"
    // before "c" shows.
    EXPECT_EQ(early, late);
    EXPECT_FALSE(early < late);
    EXPECT_FALSE(late < early);
    EXPECT_TRUE(early < ProductAuthorization(authorizationProduct, "a", "c", authorizationTime(1)));
}

}  // namespace
}  // namespace tolvan::website_data
