#include "cloud_storage/CloudSynchronization.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvan::cloud_storage {
namespace {

using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;
using TimePoint = CloudSynchronization::TimePoint;

// A main database with one installed base product, 100, to which the records belong.
class CloudSynchronizationTest : public test_support::MainDatabaseTest {
protected:
    void SetUp() override
    {
        execute("INSERT INTO Products (id) VALUES (100), (200)");
        execute("INSERT INTO InstalledProducts (productId) VALUES (100)");
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId) SELECT 100, 2, id, '/games/base', 77 FROM Languages WHERE code = 'en-US'");
    }

    CloudSynchronization read(const std::string& product)
    {
        CloudSynchronization record{ProductId(product)};
        lastRetrieval = record.retrieve(session()).first;
        return record;
    }

    DatabaseOperationResult lastRetrieval = DatabaseOperationResult::None;
};

TEST_F(CloudSynchronizationTest, TimesAreStoredToTheSecondAndReadBack)
{
    const TimePoint success{std::chrono::seconds(1'700'000'000)};
    const TimePoint failure{std::chrono::seconds(1'600'000'000)};
    EXPECT_EQ(storeLocked(CloudSynchronization(ProductId("100"), failure, success)), DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT productId, lastSucceededOn, lastFailedOn FROM CloudSynchronisations"),
              std::vector<std::string>{"100|2023-11-14 22:13:20|2020-09-13 12:26:40"});
    EXPECT_EQ(read("100"), CloudSynchronization(ProductId("100"), failure, success));
    EXPECT_EQ(lastRetrieval, DatabaseOperationResult::Retrieved);

    // A second store replaces the row; absent times are NULL.
    EXPECT_EQ(storeLocked(CloudSynchronization(ProductId("100"), {}, success)), DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT productId, lastSucceededOn, lastFailedOn FROM CloudSynchronisations"),
              std::vector<std::string>{"100|2023-11-14 22:13:20|<NULL>"});
    const CloudSynchronization replaced = read("100");
    EXPECT_FALSE(replaced.lastFailure());
    EXPECT_EQ(replaced.lastSuccess(), fundamentals::Optional<TimePoint>(success));
    EXPECT_TRUE(replaced.exists(session()));
}

TEST_F(CloudSynchronizationTest, MissingRowsAndProductsThatAreNotInstalled)
{
    read("100");
    EXPECT_EQ(lastRetrieval, DatabaseOperationResult::MissingEntity);
    const CloudSynchronization absent{ProductId("100")};
    EXPECT_FALSE(absent.exists(session()));
    EXPECT_THROW(absent.remove(session()), sql_fundamentals::GeneralDatabaseError);
    EXPECT_ANY_THROW(storeLocked(CloudSynchronization(ProductId("200"))))
        << "the record belongs to an installed base product";

    EXPECT_EQ(storeLocked(absent), DatabaseOperationResult::Inserted);
    absent.remove(session());
    EXPECT_TRUE(rows("SELECT productId FROM CloudSynchronisations").empty());
}

TEST_F(CloudSynchronizationTest, TheSameRecordIsWrittenOnceAndAMissingRowIsNamed)
{
    const TimePoint at{std::chrono::seconds(1'700'000'000)};
    const CloudSynchronization record(ProductId("100"), at, at);
    EXPECT_EQ(storeLocked(record), DatabaseOperationResult::Inserted);
    EXPECT_EQ(storeLocked(record), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(storeLocked(CloudSynchronization(ProductId("100"), at + std::chrono::seconds(1), at)),
              DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT productId, lastSucceededOn, lastFailedOn FROM CloudSynchronisations"),
              std::vector<std::string>{"100|2023-11-14 22:13:20|2023-11-14 22:13:21"});

    // Neither time: both columns NULL, read back empty.
    EXPECT_EQ(storeLocked(CloudSynchronization(ProductId("100"))), DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT productId, lastSucceededOn, lastFailedOn FROM CloudSynchronisations"),
              std::vector<std::string>{"100|<NULL>|<NULL>"});
    EXPECT_EQ(read("100"), CloudSynchronization(ProductId("100")));

    execute("DELETE FROM CloudSynchronisations");
    CloudSynchronization missing{ProductId("100")};
    EXPECT_EQ(missing.retrieve(session()), (sql_fundamentals::DatabaseOperationOutcome{
                                               DatabaseOperationResult::MissingEntity,
                                               "Entity for cloud synchronization for product '100' is missing."}));
}

TEST(CloudSynchronization, TheLastSyncFailedOnlyWhenTheFailureIsTheLater)
{
    const TimePoint at{std::chrono::seconds(1'700'000'000)};
    const TimePoint later = at + std::chrono::seconds(1);
    struct Case {
        fundamentals::Optional<TimePoint> failure;
        fundamentals::Optional<TimePoint> success;
        bool failed;
    };
    for (const Case& check : {Case{{}, {}, false}, Case{{}, at, false}, Case{at, {}, true}, Case{at, at, false},
                              Case{later, at, true}, Case{at, later, false}}) {
        EXPECT_EQ(CloudSynchronization(ProductId("100"), check.failure, check.success).hasLastSyncFailed(),
                  check.failed)
            << check.failure.hasValue() << " " << check.success.hasValue();
    }
}

TEST(CloudSynchronization, UpdatesTakeTheCurrentTimeToTheSecond)
{
    CloudSynchronization record{ProductId("100")};
    const auto before = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    record.updateLastSuccess();
    record.updateLastFailure();
    const auto after = std::chrono::system_clock::now();
    ASSERT_TRUE(record.lastSuccess());
    ASSERT_TRUE(record.lastFailure());
    EXPECT_LE(before, *record.lastSuccess());
    EXPECT_LE(*record.lastSuccess(), after);
    EXPECT_LE(before, *record.lastFailure());
}

}  // namespace
}  // namespace tolvan::cloud_storage
