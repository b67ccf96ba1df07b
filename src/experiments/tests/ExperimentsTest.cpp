#include "experiments/Experiment.h"
#include "experiments/ExperimentEntity.h"
#include "experiments/UserExperiment.h"

#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "test_support/MainDatabaseTest.h"

#include <gmock/gmock.h>

#include <fmt/format.h>

namespace tolvan::experiments {
namespace {

using fundamentals::nullOpt;
using sql_fundamentals::DatabaseOperationResult;

Experiment experimentOf(const std::string& id, std::uint64_t count,
                        fundamentals::Optional<std::uint64_t> finalVariant = nullOpt)
{
    return Experiment(ExperimentId(id), count, finalVariant);
}

TEST(ExperimentAssignmentTest, TheLastDigestBytesModuloTheCountPickTheVariant)
{
    // MD5("1_abc") = 2a7ecb05e6966556aa1426ab24fb4c10; aa1426ab24fb4c10 mod 2, 3 and 10.
    struct Row {
        std::uint64_t count;
        std::uint64_t variant;
    };
    for (const Row& row : {Row{2, 0}, Row{3, 1}, Row{10, 8}}) {
        EXPECT_EQ(userExperimentAssignment(1, experimentOf("abc", row.count)), row.variant) << row.count;
        // A decided experiment is still assigned by the hash.
        EXPECT_EQ(userExperimentAssignment(1, experimentOf("abc", row.count, row.count - 1)), row.variant);
        EXPECT_EQ(*UserExperiment::autoAssigned(1, experimentOf("abc", row.count)).assignedVariant(), row.variant);
    }
    EXPECT_THAT([] { userExperimentAssignment(0, experimentOf("abc", 2)); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("Cannot assign user experiment for an empty user")));
}

TEST(ExperimentAssignmentTest, ConstructorsRefuseInvalidCountsAndVariants)
{
    EXPECT_THAT([] { experimentOf("a", 1); }, testing::ThrowsMessage<error_handling::TracedError>(testing::HasSubstr(
                                                  "Experiment variant count is below the minimum: 1 < 2")));
    EXPECT_THAT([] { experimentOf("a", 3, 3); },
                testing::ThrowsMessage<error_handling::TracedError>(testing::HasSubstr(
                    "The final experiment variant is greater or equal to the variant count: 3 >= 3")));
    EXPECT_THAT([] { UserExperiment::manuallyAssigned(5, experimentOf("a", 3), 3); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("The manually-assigned variant (3) must be in the range [0, 2]")));
    EXPECT_EQ(fmt::format("{}", experimentOf("a", 3)), "Experiment ID='a', variant count=3, final variant=none");
    EXPECT_EQ(fmt::format("{}", experimentOf("a", 3, 2)), "Experiment ID='a', variant count=3, final variant=2");
    EXPECT_EQ(experimentOf("a", 3), experimentOf("a", 3));
    EXPECT_FALSE(experimentOf("a", 3) == experimentOf("a", 3, 1));
}

class ExperimentsDatabaseTest : public test_support::MainDatabaseTest {};

TEST_F(ExperimentsDatabaseTest, StoringReportsInsertedAlreadyUpToDateAndUpdated)
{
    EXPECT_EQ(storeLocked(ExperimentEntity(experimentOf("colour", 2))), DatabaseOperationResult::Inserted);
    const long long before = totalChanges();
    EXPECT_EQ(storeLocked(ExperimentEntity(experimentOf("colour", 2))), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(totalChanges(), before);
    EXPECT_EQ(storeLocked(ExperimentEntity(experimentOf("colour", 4, 3))), DatabaseOperationResult::Updated);
    EXPECT_THAT(rows("SELECT id, variantCount, finalVariant FROM Experiments"), testing::ElementsAre("colour|4|3"));

    ExperimentEntity retrieved = ExperimentEntity::placeholder(ExperimentId("colour"));
    EXPECT_EQ(retrieved.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_EQ(retrieved.experiment(), experimentOf("colour", 4, 3));
    ExperimentEntity missing = ExperimentEntity::placeholder(ExperimentId("shape"));
    EXPECT_EQ(missing.retrieve(session()), std::make_pair(DatabaseOperationResult::MissingEntity,
                                                          std::string("Experiment with ID 'shape' was not found")));
}

TEST_F(ExperimentsDatabaseTest, UserExperimentsStoreTheirUserAndExperimentAndRefuseIncompleteRows)
{
    EXPECT_EQ(storeLocked(UserExperiment(0, experimentOf("colour", 2), 1)), DatabaseOperationResult::InvalidData);
    EXPECT_EQ(UserExperiment(0, experimentOf("colour", 2), 1).store(session()).second, "The user ID cannot be empty");
    EXPECT_EQ(
        UserExperiment(7, experimentOf("colour", 2), nullOpt).store(session()),
        std::make_pair(DatabaseOperationResult::InvalidData, std::string("The assigned variant must have a value")));

    EXPECT_EQ(storeLocked(UserExperiment(7, experimentOf("colour", 3), 2)), DatabaseOperationResult::Inserted);
    EXPECT_EQ(storeLocked(UserExperiment(7, experimentOf("colour", 3), 2)), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(storeLocked(UserExperiment(7, experimentOf("colour", 3), 1)), DatabaseOperationResult::Updated);
    EXPECT_THAT(rows("SELECT id FROM Users"), testing::ElementsAre("7"));
    EXPECT_THAT(rows("SELECT userId, experimentId, assignedVariant FROM UserExperiments"),
                testing::ElementsAre("7|colour|1"));

    UserExperiment retrieved = UserExperiment::prototype(7, ExperimentId("colour"));
    EXPECT_EQ(retrieved.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_EQ(retrieved, UserExperiment(7, experimentOf("colour", 3), 1));
    UserExperiment otherUser = UserExperiment::prototype(8, ExperimentId("colour"));
    EXPECT_EQ(otherUser.retrieve(session()).second, "Experiment 'colour' for user 8 was not found");
}

TEST_F(ExperimentsDatabaseTest, BulkAssignmentStoresEveryExperimentOnceAndKeepsAHeldLock)
{
    storeLocked(ExperimentEntity(experimentOf("abc", 3)));
    storeLocked(ExperimentEntity(experimentOf("decided", 2, 1)));
    // An earlier assignment of another count is overwritten by the hash.
    storeLocked(UserExperiment(1, experimentOf("abc", 3), 0));

    service_library::LogCapture log;
    insertOrUpdateAutoAssignedUserExperiments(session(), 1);
    EXPECT_FALSE(session().isWriteLocked());
    EXPECT_TRUE(log.contains("Inserting or updating auto-assigned experiments for user 1."));
    EXPECT_TRUE(log.contains("Inserted or updated 2 user experiment(s) for user 1."));
    const auto expected = std::vector<std::string>{
        "abc|1", fmt::format("decided|{}", userExperimentAssignment(1, experimentOf("decided", 2)))};
    EXPECT_EQ(rows("SELECT experimentId, assignedVariant FROM UserExperiments WHERE userId = 1 ORDER BY experimentId"),
              expected);

    // Inside a write lock the caller holds, the operation neither locks again nor gives the lock up.
    const long long before = totalChanges();
    {
        const sql_fundamentals::DatabaseSessionLockGuard guard("caller", session());
        insertOrUpdateAutoAssignedUserExperiments(session(), 1);
        EXPECT_TRUE(session().isWriteLocked());
    }
    EXPECT_EQ(totalChanges(), before);
    EXPECT_THAT([this] { insertOrUpdateAutoAssignedUserExperiments(session(), 0); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("Cannot insert or update user experiments for an empty user")));
}

TEST_F(ExperimentsDatabaseTest, ReadingSkipsAStoredVariantThatNoLongerFits)
{
    storeLocked(UserExperiment(4, experimentOf("abc", 3), 2));
    storeLocked(UserExperiment(4, experimentOf("decided", 2, 1), 0));
    storeLocked(UserExperiment(5, experimentOf("abc", 3), 1));
    // The count was lowered below the stored variant.
    execute("UPDATE Experiments SET variantCount = 2 WHERE id = 'abc'");

    service_library::LogCapture log;
    const std::vector<UserExperiment> read = allUserExperimentsFor(session(), 4);
    EXPECT_THAT(read, testing::ElementsAre(UserExperiment(4, experimentOf("decided", 2, 1), 0)));
    EXPECT_EQ(log.count("Failed to retrieve a user experiment for user 4: "), 1U);
    EXPECT_THAT(allUserExperimentsFor(session(), 5),
                testing::ElementsAre(UserExperiment(5, experimentOf("abc", 2), 1)));
    EXPECT_THAT([this] { allUserExperimentsFor(session(), 0); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("Cannot retrieve all user experiments for an empty user")));
}

}  // namespace
}  // namespace tolvan::experiments
