#include "client_application/ProductEventProvider.h"

#include "fundamentals/StdChronoClock.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvan::client_application {
namespace {

using namespace std::chrono_literals;

class ProductEventProviderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProductEventProvider::setClock(m_productEventClock);
        ProductEventProvider::clearEventsForAllProducts();
    }

    void TearDown() override
    {
        ProductEventProvider::clearEventsForAllProducts();
        ProductEventProvider::setClock(fundamentals::stdChronoClock);
    }

    test_support::ManualSteadyClock m_productEventClock{std::chrono::steady_clock::time_point{} + 1000h};
};

TEST_F(ProductEventProviderFixture, AnEventIsSetStrictlyBeforeItsExpiry)
{
    service_library::LogCapture capture;
    ProductEventProvider provider(fundamentals::ProductId("42"));
    provider.setEvent(ProductEvent::RecentlyChecked, 0min);
    EXPECT_FALSE(provider.isEventSet(ProductEvent::RecentlyChecked));

    provider.setEvent(ProductEvent::RecentlyChecked, 5min);
    EXPECT_TRUE(capture.contains("Setting product event RecentlyChecked for product '42' for 05min."));
    EXPECT_TRUE(provider.isEventSet(ProductEvent::RecentlyChecked));
    EXPECT_FALSE(provider.isEventSet(ProductEvent::WaitingForDiffPatch));
    m_productEventClock.advance(5min - 1ns);
    EXPECT_TRUE(provider.isEventSet(ProductEvent::RecentlyChecked));
    m_productEventClock.advance(1ns);
    EXPECT_FALSE(provider.isEventSet(ProductEvent::RecentlyChecked));

    provider.setEvent(ProductEvent::RecentlyChecked, 10min);
    provider.setEvent(ProductEvent::RecentlyChecked, 1min);
    m_productEventClock.advance(2min);
    EXPECT_FALSE(provider.isEventSet(ProductEvent::RecentlyChecked)) << "a shorter expiry replaces a longer one";
}

TEST_F(ProductEventProviderFixture, ProductsShareTheTableButNotTheirEvents)
{
    ProductEventProvider first(fundamentals::ProductId("1"));
    ProductEventProvider sameProduct(fundamentals::ProductId("1"));
    ProductEventProvider other(fundamentals::ProductId("2"));
    first.setEvent(ProductEvent::DisableSyncDetected, 3min);
    first.setEvent(ProductEvent::WaitingForDiffPatch, 3min);
    other.setEvent(ProductEvent::WaitingForDiffPatch, 3min);
    EXPECT_TRUE(sameProduct.isEventSet(ProductEvent::DisableSyncDetected));
    EXPECT_FALSE(other.isEventSet(ProductEvent::DisableSyncDetected));

    sameProduct.clearEvent(ProductEvent::DisableSyncDetected);
    EXPECT_FALSE(first.isEventSet(ProductEvent::DisableSyncDetected));
    EXPECT_TRUE(first.isEventSet(ProductEvent::WaitingForDiffPatch));

    first.clearEvents();
    EXPECT_FALSE(first.isEventSet(ProductEvent::WaitingForDiffPatch));
    EXPECT_TRUE(other.isEventSet(ProductEvent::WaitingForDiffPatch));

    first.setEvent(ProductEvent::RecentlyChecked, 3min);
    ProductEventProvider::clearEventsForAllProducts();
    EXPECT_FALSE(first.isEventSet(ProductEvent::RecentlyChecked));
    EXPECT_FALSE(other.isEventSet(ProductEvent::WaitingForDiffPatch));
}

TEST_F(ProductEventProviderFixture, EventsHaveTheirNames)
{
    EXPECT_EQ(fmt::format("{}", ProductEvent::InstallationFailedDueToInvalidMiniManifest),
              "InstallationFailedDueToInvalidMiniManifest");
    EXPECT_EQ(fmt::format("{}", ProductEvent::DiffPatchStatusCheckFailed), "DiffPatchStatusCheckFailed");
    try {
        (void)fmt::format("{}", static_cast<ProductEvent>(7));
        ADD_FAILURE() << "a value outside the enumeration must throw";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(
            error.what(),
            "Unrecognised conversion of the strong enumeration type ProductEvent(7) to its weak type mapping.");
    }
}

}  // namespace
}  // namespace tolvan::client_application
