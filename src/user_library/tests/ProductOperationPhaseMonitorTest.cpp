#include "user_library/ProductOperationPhaseMonitor.h"

#include <gtest/gtest.h>

#include <map>

namespace tolvan::user_library {
namespace {

using fundamentals::ProductId;
using scheduling::ProductOperationPhase;

TEST(ProductOperationPhaseMonitor, KeepsEachProductsLatestPhaseAndForgetsItAtNone)
{
    auto& monitor = ProductOperationPhaseMonitor::Instance();
    monitor.setPhase(ProductId("8101"), ProductOperationPhase::DownloadingFiles);
    monitor.setPhase(ProductId("8102"), ProductOperationPhase::InstallStarted);
    monitor.setPhase(ProductId("8101"), ProductOperationPhase::MovingFiles);
    EXPECT_EQ(monitor.phase(ProductId("8101")),
              fundamentals::Optional<ProductOperationPhase>(ProductOperationPhase::MovingFiles));
    EXPECT_EQ(monitor.phases().count(ProductId("8102")), 1U);

    monitor.setPhase(ProductId("8101"), ProductOperationPhase::None);
    monitor.setPhase(ProductId("8102"), ProductOperationPhase::None);
    EXPECT_FALSE(monitor.phase(ProductId("8101")));
    EXPECT_EQ(monitor.phases().count(ProductId("8101")) + monitor.phases().count(ProductId("8102")), 0U);
}

}  // namespace
}  // namespace tolvan::user_library
