/*
 * Publishes prune actions on the bus and checks which LibraryReleases rows and log lines they
 * leave behind. The fixture stores the releases of users 31 and 32 first; deliver() then runs the
 * executor until it is empty, so rows and log can be compared as soon as it returns. One test
 * walks a table of platforms and users over the same database, the other makes the commit fail and
 * expects the rows unchanged.
 */
#include "user_library/LibraryReleaseSynchronizer.h"

#include "external_platform_actions/LibraryDataActions.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/LibraryRelease.h"
#include "user_library/tests/LibrarySynchronizerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using external_platforms::PruneLibraryReleasesAction;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;

class LibraryReleaseSynchronizerTest : public testing_support::LibrarySynchronizerTest {
protected:
    LibraryReleaseSynchronizerTest()
    {
        // The keys are near misses for platform "gw": "gw2_1" shares its first letters and "GW_1"
        // differs only in case.
        sql_fundamentals::storeLibraryReleases(
            session(), 31,
            {GameReleaseKey("gw_1"), GameReleaseKey("gw2_1"), GameReleaseKey("GW_1"), GameReleaseKey("aionl_3")});
        sql_fundamentals::storeLibraryReleases(session(), 32, {GameReleaseKey("gw_1")});
        m_database->release();
    }

    std::vector<std::string> libraryReleases()
    {
        return committedRows("SELECT userId || ' ' || releaseKey FROM LibraryReleases ORDER BY userId, releaseKey");
    }

    // As a member of the derived class it is destroyed before the base destructor shuts the
    // executor and the controller down.
    LibraryReleaseSynchronizer m_synchronizer{m_executor, m_controller};
};

TEST_F(LibraryReleaseSynchronizerTest, OnlyTheUsersReleasesOfExactlyThatPlatformGo)
{
    struct Row {
        const char* platform;
        unsigned long long userId;
        std::vector<std::string> left;
    };
    // The rows run in order on one database, so each list is the state after all deliveries up to
    // that row. "aion" is only the beginning of "aionl", and "g_" would reach "GW_1" if its
    // underscore acted as a wildcard in a caseless match.
    const std::vector<Row> rows = {
        {"gw", 31, {"31 GW_1", "31 aionl_3", "31 gw2_1", "32 gw_1"}},
        // Nothing of the platform left for the user: nothing goes, and the end is logged all the same.
        {"gw", 31, {"31 GW_1", "31 aionl_3", "31 gw2_1", "32 gw_1"}},
        {"aion", 31, {"31 GW_1", "31 aionl_3", "31 gw2_1", "32 gw_1"}},
        {"g_", 31, {"31 GW_1", "31 aionl_3", "31 gw2_1", "32 gw_1"}},
        {"gw", 32, {"31 GW_1", "31 aionl_3", "31 gw2_1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.platform) + " " + std::to_string(row.userId));
        // A new capture for each row keeps the count of 1 from including the lines of earlier
        // rows.
        service_library::LogCapture capture(8, {testing_support::operationExecutorLogChannel});
        deliver(PruneLibraryReleasesAction(SupportedPlatform(row.platform), row.userId));
        EXPECT_EQ(libraryReleases(), row.left);
        EXPECT_EQ(capture.count("Completed pruning '" + std::string(row.platform) + "' library releases for user " +
                                std::to_string(row.userId)),
                  1U);
        EXPECT_TRUE(capture.contains("Pruning user " + std::to_string(row.userId) + " '" + row.platform +
                                     "' library releases from the local database"));
    }
    EXPECT_EQ(m_routes.totalHits(), 0U) << "the library service is not told";
}

TEST_F(LibraryReleaseSynchronizerTest, ADatabaseFailureIsLoggedWithItsShortText)
{
    // Another connection's open read keeps the prune's commit from finishing past the short busy
    // time-out.
    auto reader = readerBlockingCommits();
    service_library::LogCapture capture;
    deliver(PruneLibraryReleasesAction(SupportedPlatform("gw"), 31));
    reader.reset();
    EXPECT_EQ(capture.count("Failed to prune 'gw' library releases for user 31. "), 1U);
    EXPECT_FALSE(capture.contains("Completed pruning"));
    // "31 gw_1" is still there, so the failed prune left no partial result.
    EXPECT_EQ(libraryReleases(), (std::vector<std::string>{"31 GW_1", "31 aionl_3", "31 gw2_1", "31 gw_1", "32 gw_1"}));
}

}  // namespace
}  // namespace tolvan::user_library
