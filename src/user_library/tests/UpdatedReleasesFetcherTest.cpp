#include "user_library/internals/UpdatedReleasesFetcher.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/ManualClock.h"

#include <gmock/gmock.h>

#include <string>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::GameReleaseKey;
using test_support::BackendRoutes;
using Seconds = std::chrono::sys_seconds;

Seconds updatedAt(long long seconds)
{
    return Seconds(std::chrono::seconds(seconds));
}

std::string updatedItem(const std::string& platform, const std::string& id, long long date)
{
    return R"({"platform_id": ")" + platform + R"(", "external_id": ")" + id + R"(", "date_updated": )" +
           std::to_string(date) + "}";
}

class UpdatedReleasesFetcherTest : public testing::Test {
protected:
    test_support::ManualSystemClock m_clock{std::chrono::system_clock::time_point(std::chrono::seconds(1700001000))};
    test_support::StandInClient m_client{BackendRoutes::userId};
    BackendRoutes m_routes{test_support::backendStandIn()};
    fundamentals::AbortSignal m_abort;
    UpdatedReleasesFetcher m_fetcher{m_clock, m_client.sender(), m_abort};
};

TEST(UpdatedReleasesSinceTest, TimesAreRoundedDownToTheirStep)
{
    const std::chrono::seconds step(1200);
    EXPECT_EQ(normalizeUpdatedSince(updatedAt(1699569000), step), updatedAt(1699568400));
    EXPECT_EQ(normalizeUpdatedSince(updatedAt(1699568400), step), updatedAt(1699568400));
    EXPECT_EQ(normalizeUpdatedSince(updatedAt(1699569599), step), updatedAt(1699568400));
}

TEST_F(UpdatedReleasesFetcherTest, TheWalkKeepsWhatIsNotOlderSkipsWhatItCannotNameAndEndsAtTheFirstOlderItem)
{
    service_library::LogCapture log(8);
    m_routes.answer("updatedReleases", 200,
                    R"({"items": [)" + updatedItem("steam", "4", 1699570000) + ", " +
                        updatedItem("nope", "9", 1699569500) + ", " + updatedItem("steam", "5", 1699569000) + ", " +
                        updatedItem("steam", "6", 1699568999) + ", " + updatedItem("steam", "7", 1699570000) +
                        R"(], "next_page_token": "page2"})",
                    1);
    // The oldest time accepted: it is rounded below the minimum and sent one step later.
    EXPECT_EQ(m_fetcher.fetchAllSince(updatedAt(1699569000)),
              (std::set<GameReleaseKey>{GameReleaseKey("steam_4"), GameReleaseKey("steam_5")}));
    const auto sent = m_routes.requestsOf("updatedReleases");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].query, "updated_since=1699569600");
    EXPECT_EQ(log.count("Skipping the item within updated releases, as it cannot be extracted. Error: "), 1U);
    EXPECT_EQ(log.count("Skipping updated release 'steam_6' because it was updated before the last update time "
                        "(1699568999 < 1699569000)."),
              1U);
}

TEST_F(UpdatedReleasesFetcherTest, AllPagesAreWalkedWhileNothingIsOlder)
{
    m_routes.answer("updatedReleases", 200,
                    R"({"items": [)" + updatedItem("steam", "4", 1699600000) + R"(], "next_page_token": "page2"})", 1);
    m_routes.answer("updatedReleases", 200, R"({"items": [)" + updatedItem("steam", "6", 1699600000) + "]}", 2);
    EXPECT_EQ(m_fetcher.fetchAllSince(updatedAt(1699599999)),
              (std::set<GameReleaseKey>{GameReleaseKey("steam_4"), GameReleaseKey("steam_6")}));
    const auto sent = m_routes.requestsOf("updatedReleases");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].query, "updated_since=1699599600");
}

TEST_F(UpdatedReleasesFetcherTest, ATimeOlderThanTheBackendKeepsIsRefusedBeforeAnyRequest)
{
    EXPECT_THAT([this] { m_fetcher.fetchAllSince(updatedAt(1699568999)); },
                testing::ThrowsMessage<error_handling::TracedError>(testing::HasSubstr(
                    "Passed updated since time point '1699568999' is smaller than the minimum '1699569000'.")));
    EXPECT_EQ(m_routes.hits("updatedReleases"), 0U);
}

}  // namespace
}  // namespace tolvan::user_library::internals
