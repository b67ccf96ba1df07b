/*
 * Emits the updater's signal from a second thread and checks that a directly connected slot runs
 * on that thread, once, with the result's code intact. The updater itself is created on the test's
 * thread, so a queued delivery would not match.
 */
#include "client_core/ProductOperationNeededStateUpdater.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace TolvanClient {
namespace {

TEST(ProductOperationNeededStateUpdater, ItsDirectConnectionsRunOnTheCheckingThread)
{
    ProductOperationNeededStateUpdater updater;
    std::vector<std::thread::id> threads;
    std::vector<tolvan::client::core::ProductCheckCode> codes;
    QObject::connect(
        &updater, &ProductOperationNeededStateUpdater::checkForUpdateManifest, &updater,
        [&threads, &codes](const ProductCheckResult& result) {
            threads.push_back(std::this_thread::get_id());
            codes.push_back(result.code());
        },
        Qt::DirectConnection);
    std::thread::id checkingThread;
    std::thread check([&updater, &checkingThread] {
        checkingThread = std::this_thread::get_id();
        emit updater.checkForUpdateManifest(ProductCheckResult(
            tolvan::fundamentals::ProductId("1207"), tolvan::client::core::ProductCheckCode::NeedsUpdating, {},
            tolvan::product_management::UpdateCheckMode::Regular, 77));
    });
    // The join orders the slot's writes before the reads below, so the vectors and
    // `checkingThread` need no lock. It also guarantees that the emit has finished.
    check.join();

    EXPECT_EQ(threads, std::vector<std::thread::id>{checkingThread});
    EXPECT_EQ(codes, std::vector<tolvan::client::core::ProductCheckCode>{
                         tolvan::client::core::ProductCheckCode::NeedsUpdating});
}

}  // namespace
}  // namespace TolvanClient
