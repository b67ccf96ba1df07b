#include "product_update_delaying/UpdateDelaySelection.h"
#include "product_update_delaying/ProductUpdateDelayConfigurationMonitor.h"

#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "product_management/InstalledProduct.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tolvan::product_update_delaying {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

TEST(UpdateDelaySelectionTest, TheLargestReachedKeyGivesTheDelay)
{
    const EpochSeconds since{seconds(1'000'000)};
    struct Row {
        ProductUpdateDelayConfiguration::Delays delays;
        seconds elapsed;
        seconds expected;
    };
    const std::vector<Row> rows{
        {{}, hours(500), seconds(0)},
        {builtInUpdateDelays(), seconds(0), seconds(0)},
        {builtInUpdateDelays(), hours(72) - seconds(1), seconds(0)},
        {builtInUpdateDelays(), hours(72), hours(168)},
        {builtInUpdateDelays(), hours(719), hours(168)},
        {builtInUpdateDelays(), hours(720), hours(720)},
        {builtInUpdateDelays(), hours(9000), hours(720)},
        {{{hours(5), hours(2)}}, hours(4), seconds(0)},
        {{{hours(5), hours(2)}}, hours(5), hours(2)},
        // A reference in the future counts as just now.
        {{{hours(0), hours(3)}}, -hours(10), hours(3)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(internals::selectUpdateDelay(row.delays, since, since + row.elapsed), row.expected)
            << row.elapsed.count() << " s with " << row.delays.size() << " entries";
    }
}

class UpdateDelayForProductTest : public test_support::MainDatabaseTest {
protected:
    void SetUp() override { communication::ClientMonitorRegistry::Instance().serviceCalls(); }
    void TearDown() override { communication::ClientMonitorRegistry::Instance().serviceCalls(); }

    static product_management::InstalledProduct installedSince(fundamentals::Optional<EpochSeconds> date)
    {
        const fundamentals::ProductId id("1207");
        return product_management::InstalledProduct(
            product_management::ProductBuildIdentification(id), 2, "/games/tolvan",
            product_management::ProductSettings(fundamentals::GameReleaseKey(id)),
            product_management::ProductConfiguration(id), date);
    }

    static EpochSeconds now()
    {
        return EpochSeconds(
            std::chrono::duration_cast<seconds>(fundamentals::chrono_algorithms::epochNow().time_since_epoch()));
    }
};

TEST_F(UpdateDelayForProductTest, CountsFromTheInstallationDateByTheTableOfTheLatestRemoteConfiguration)
{
    ProductUpdateDelayConfigurationMonitor monitor;
    EXPECT_TRUE(monitor.configuration().delays().empty());
    const auto product = installedSince(now() - hours(80));
    EXPECT_EQ(findUpdateDelayFor(7, product, monitor.configuration(), session()), hours(168)) << "built-in table";

    communication::ClientRemoteConfiguration remote;
    remote.schedulingDelays = {{0, 2}, {100, 9}};
    communication::ActionPublisher publisher;
    publisher.publishAction<communication::RemoteConfigRetrievedAction>(remote);
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_EQ(monitor.configuration(), ProductUpdateDelayConfiguration({{hours(0), hours(2)}, {hours(100), hours(9)}}));
    EXPECT_EQ(findUpdateDelayFor(7, product, monitor.configuration(), session()), hours(2));

    publisher.publishAction<communication::RemoteConfigRetrievedAction>(communication::ClientRemoteConfiguration{});
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_TRUE(monitor.configuration().delays().empty()) << "an empty table replaces the old one";
}

TEST_F(UpdateDelayForProductTest, AProductWithoutDatesIsNotHeldBack)
{
    const service_library::LogCapture capture;
    EXPECT_EQ(findUpdateDelayFor(
                  7, installedSince({}),
                  ProductUpdateDelayConfiguration(ProductUpdateDelayConfiguration::Delays{{hours(0), hours(5)}}),
                  session()),
              seconds(0));
    EXPECT_TRUE(capture.contains("Installed product 1207 does not have last played date nor an installation date."));
}

TEST_F(UpdateDelayForProductTest, TheLastPlayCountsBeforeTheInstallation)
{
    // The game was installed long ago; how recently it was played decides.
    struct Row {
        fundamentals::Optional<hours> playedAgo;
        fundamentals::Optional<hours> installedAgo;
        seconds expected;
    };
    const std::vector<Row> rows{
        {hours(71), hours(2000), seconds(0)},
        {hours(72), hours(2000), hours(168)},
        {fundamentals::nullOpt, hours(240), hours(168)},
        {hours(800), hours(1), hours(720)},
    };
    const fundamentals::GameReleaseKey key(fundamentals::known_platform::Qov, "1207");
    for (const Row& row : rows) {
        game_tracking::LastPlayedDateEntity stored(7, key);
        if (sql_fundamentals::hasEntry(session(), stored)) {
            stored.remove(session());
        }
        if (row.playedAgo.hasValue()) {
            (void)storeLocked(game_tracking::LastPlayedDateEntity(7, key, now() - *row.playedAgo));
        }
        const auto installed = row.installedAgo.hasValue()
                                   ? fundamentals::Optional<EpochSeconds>(now() - *row.installedAgo)
                                   : fundamentals::Optional<EpochSeconds>();
        EXPECT_EQ(findUpdateDelayFor(7, installedSince(installed), ProductUpdateDelayConfiguration(), session()),
                  row.expected)
            << (row.playedAgo.hasValue() ? row.playedAgo->count() : -1) << " h since the last play";
    }
    // Another user's last play says nothing of this user's.
    EXPECT_EQ(findUpdateDelayFor(8, installedSince(now() - hours(240)), ProductUpdateDelayConfiguration(), session()),
              hours(168));
}

}  // namespace
}  // namespace tolvan::product_update_delaying
