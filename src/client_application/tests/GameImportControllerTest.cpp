/*
 * Drives a GameImportController from the test's own thread and checks what its scans report and
 * hand over. Two outputs are followed. Progress actions arrive in ImportProgress while the test
 * calls runConsumers() and serviceCalls(), and found games arrive through the importedProduct
 * signal on another thread, which the fixture records under a mutex. A test therefore requests a
 * scan, pumps until an end state shows up, and then compares the recorded states, games, threads
 * and log lines. Without the pumping the test would wait in vain for an end state.
 */
#include "client_application/GameImportController.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/InstalledProduct.h"
#include "service_library/LogCapture.h"

#include "offline_products/tests/OfflineProductsTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::client_application {
namespace {

using offline_products::testing_support::baseManifest;
using offline_products::testing_support::writeBundle;

// The progress actions of the scans, as "state" or "state count".
class ImportProgress : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // Double dispatch: execute() calls back the visit() overload that fits the action's type. The
    // using declaration below keeps the inherited overloads visible, which the override of one of
    // them would otherwise hide.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const communication::ScanAndImportStateChangeAction& action) override
    {
        // The count is optional. Without one the entry is the bare state, such as "started" or
        // "error"; with one a space and the number follow, such as "success 2" or "success 0".
        states.push_back(fmt::format("{}{:`` {}}", action.state(), action.foundGames()));
    }

    // Read without a lock by scanEnded() and the tests, so actions have to be delivered on the
    // test's thread.
    std::vector<std::string> states;
};

// The scan fixture of the offline products with a controller whose games handed over are written
// down with the thread that handed them.
class GameImportControllerTest : public offline_products::testing_support::OfflineProductsDatabaseTest {
protected:
    GameImportControllerTest()
    {
        // The connection names no receiver object, so Qt calls the lambda directly on the thread
        // that emits the signal. That makes the recorded thread id meaningful, and it is why the
        // containers need the mutex.
        QObject::connect(&m_controller, &GameImportController::importedProduct,
                         [this](const product_management::InstalledProduct& product,
                                const offline_products::MiniManifestContents& miniManifest) {
                             const std::lock_guard lock(m_mutex);
                             m_imported.push_back(product.productId().str() + "|" + miniManifest.name);
                             m_importThreads.insert(std::this_thread::get_id());
                         });
    }

    // Runs the controller's consumers and delivers its actions, as the client-core proxy's
    // service step does, until a scan has ended.
    void serviceUntilTheScanEnds()
    {
        // The limit turns a scan that hangs into a failed test. The steady clock keeps it
        // independent of changes to the system time.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!scanEnded() && std::chrono::steady_clock::now() < giveUp) {
            m_controller.runConsumers();
            communication::ClientMonitorRegistry::Instance().serviceCalls();
        }
        // A failed ASSERT leaves just this helper, not the calling test, so the callers still
        // compare the states themselves.
        ASSERT_TRUE(scanEnded());
    }

    // Matches by prefix, because a success carries its count: "success 2" ends the wait, "started"
    // does not. "aborted" is no end here either, so a cancelled scan must not be waited for with
    // serviceUntilTheScanEnds().
    bool scanEnded() const
    {
        for (const auto& state : m_progress.states) {
            if (state.rfind("success", 0) == 0 || state.rfind("error", 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // Returns a copy made under the lock, so the caller can compare it while a scan may still be
    // adding games.
    std::vector<std::string> imported()
    {
        const std::lock_guard lock(m_mutex);
        return m_imported;
    }

    std::set<std::thread::id> importThreads()
    {
        const std::lock_guard lock(m_mutex);
        return m_importThreads;
    }

    ImportProgress m_progress;
    std::mutex m_mutex;
    std::vector<std::string> m_imported;
    std::set<std::thread::id> m_importThreads;
    // Declared last and so destroyed first: the mutex and the containers its slot writes to
    // outlive it.
    GameImportController m_controller;
};

TEST_F(GameImportControllerTest, ACancelledChoiceOfFolderStartsNothing)
{
    service_library::LogCapture capture;
    m_controller.scanAndImport(fundamentals::nullOpt, 7);
    m_controller.runConsumers();
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    // One service round is enough here, and the exact list also proves that no "started" came
    // before the abort.
    EXPECT_EQ(m_progress.states, std::vector<std::string>{"aborted"});
    EXPECT_EQ(capture.count("Scan and import was aborted by the user."), 1U);
    EXPECT_EQ(capture.count("OfflineGameAdder starting scan"), 0U);
}

TEST_F(GameImportControllerTest, EveryGameFoundReachesTheCoreOnTheScansThread)
{
    const auto library = m_games / "library";
    writeBundle(library, "One.app", {{"qovgame-1.info", baseManifest("1", "Game One")}}, {{"bin/g", "one"}});
    // Lies one folder deeper than the first bundle, so finding it shows that the scan descends.
    writeBundle(library / "more", "Two.app", {{"qovgame-2.info", baseManifest("2", "Game Two")}}, {{"bin/g", "two"}});
    service_library::LogCapture capture;
    m_controller.scanAndImport(file_system::Path(library.string()), 7);
    serviceUntilTheScanEnds();

    EXPECT_EQ(m_progress.states, (std::vector<std::string>{"started", "success 2"}));
    EXPECT_EQ(imported(), (std::vector<std::string>{"1|Game One", "2|Game Two"}));
    const std::set<std::thread::id> threads = importThreads();
    // A set of one id means that both games came from the same thread; the next check tells it
    // apart from the test's thread.
    ASSERT_EQ(threads.size(), 1U);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id()) << "handed over while the scan goes on";
    EXPECT_EQ(capture.count("Starting to scan and import games under: " + library.string() + "."), 1U);
    EXPECT_EQ(capture.count("Scan and import from '" + library.string() + "' succeeded, found 2 game(s)."), 1U);
    EXPECT_TRUE(installedProducts().hasProduct(fundamentals::ProductId("2")));

    // A folder without games succeeds with none.
    m_progress.states.clear();
    m_controller.scanAndImport(file_system::Path((m_games / "empty").string()), 7);
    // This wait depends on the states having been cleared: the earlier "success 2" would end it
    // before the second scan had reported anything.
    serviceUntilTheScanEnds();
    EXPECT_EQ(m_progress.states, (std::vector<std::string>{"started", "success 0"}));
}

TEST_F(GameImportControllerTest, AScanThatThrowsEndsInAnErrorWithoutCount)
{
    const auto library = m_games / "library";
    writeBundle(library, "One.app", {{"qovgame-1.info", baseManifest("1", "Game One")}}, {{"bin/g", "one"}});
    // Qt calls slots in the order they were connected, so the fixture's slot has noted the game
    // before this one throws. That is why imported() still holds "1|Game One" at the end.
    QObject::connect(&m_controller, &GameImportController::importedProduct,
                     [](const product_management::InstalledProduct&, const offline_products::MiniManifestContents&) {
                         throw error_handling::TracedError("The core refused the game.");
                     });
    service_library::LogCapture capture;
    m_controller.scanAndImport(file_system::Path(library.string()), 7);
    serviceUntilTheScanEnds();
    EXPECT_EQ(m_progress.states, (std::vector<std::string>{"started", "error"}));
    EXPECT_EQ(capture.count("Scan and import from '" + library.string() + "' failed: The core refused the game."), 1U);
    EXPECT_EQ(imported(), std::vector<std::string>{"1|Game One"}) << "what was handed over stays";
}

TEST_F(GameImportControllerTest, ScansRunOneAtATimeInTheirOrder)
{
    for (const std::string id : {"1", "2"}) {
        writeBundle(m_games / ("library" + id), "Game.app", {{"qovgame-" + id + ".info", baseManifest(id, "G" + id)}},
                    {{"bin/g", id}});
    }
    service_library::LogCapture capture(8, {"OperationExecutor"});
    // Both scans are requested before any consumer runs, so the second finds the first one still
    // ahead of it.
    m_controller.scanAndImport(file_system::Path((m_games / "library1").string()), 7);
    m_controller.scanAndImport(file_system::Path((m_games / "library2").string()), 7);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Waits for four states, two per scan. serviceUntilTheScanEnds() would return at the first
    // "success 1" and could miss the second scan.
    while (m_progress.states.size() < 4 && std::chrono::steady_clock::now() < giveUp) {
        m_controller.runConsumers();
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }
    // Both "started" entries precede the first success although the second scan is postponed, so a
    // start is reported without waiting for the scan ahead of it.
    EXPECT_EQ(m_progress.states, (std::vector<std::string>{"started", "started", "success 1", "success 1"}));
    EXPECT_EQ(imported(), (std::vector<std::string>{"1|G1", "2|G2"}));
    EXPECT_EQ(capture.count("The executor 'Game Importer' is postponing operation 'Import offline games from '" +
                            (m_games / "library2").string() + "'"),
              1U);
}

}  // namespace
}  // namespace tolvan::client_application
