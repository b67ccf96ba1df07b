/*
 * Exercises the controller's reaction to the global automatic-update switch against a real
 * database holding three installed games with differing flags and pins. The tests flip the switch
 * or call the per-game step directly, then compare the recorded check requests, the pins, the
 * postponed rows and the captured log lines. Reopening the database between steps separates what
 * was committed from what was merely pending.
 */
#include "client/app/AutoUpdateController.h"

#include "product_update_delaying/DelayedAutoUpdate.h"
#include "service_library/LogCapture.h"

#include "client/tests/ClientAppTestSupport.h"

#include <QMetaType>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvan::client::app {
namespace {

using fundamentals::ProductId;

// Games 1001 (own automatic updates on, build 77 pinned), 1002 (own flag off, build 88 pinned) and
// 1003 (own flag on, nothing pinned), each with a postponed automatic update; the controller's
// check requests written down.
class AutoUpdateControllerTest : public testing_support::InstalledGamesTest {
protected:
    AutoUpdateControllerTest()
    {
        install("1001", true, 77ULL);
        install("1002", false, 88ULL);
        install("1003", true);
        for (const char* id : {"1001", "1002", "1003"}) {
            execute(std::string("INSERT INTO DelayedAutoUpdates (productId, runAfter) VALUES (") + id +
                    ", '2030-01-01 00:00:00')");
        }
        reopenDatabase();
        // The lambda writes to m_checks through this, with no context object to cut the
        // connection; it ends when m_controller, the sender, is destroyed.
        QObject::connect(&m_controller, &AutoUpdateController::scheduleSingleProductCheckTask,
                         [this](const ProductId& productId) { m_checks.push_back(productId.str()); });
    }

    fundamentals::Optional<std::uint64_t> pinnedBuild(const std::string& id)
    {
        return installedProducts().product(ProductId(id)).settings.selectedBuildId;
    }

    // Declared before the controller and therefore destroyed after it, so the recording lambda has
    // a live vector for as long as the controller exists.
    std::vector<std::string> m_checks;
    AutoUpdateController m_controller;
};

TEST_F(AutoUpdateControllerTest, SwitchedOnReleasesThePinsOfGamesThatUpdateThemselvesAndChecksThem)
{
    m_controller.onFeatureAutoUpdateGamesChanged(true);
    EXPECT_EQ(m_checks, (std::vector<std::string>{"1001", "1003"}));
    // An empty optional means no pin: build 77 was released, while 1002 below keeps build 88.
    EXPECT_FALSE(pinnedBuild("1001"));
    EXPECT_EQ(pinnedBuild("1002"), fundamentals::Optional<std::uint64_t>(88ULL)) << "its own flag is off";

    // What the set holds was committed to the main database.
    reopenDatabase();
    // Resetting the set after the reopen makes the following pin checks look at stored data
    // instead of the objects the controller has just changed.
    installedProducts().resetForTesting();
    EXPECT_FALSE(pinnedBuild("1001"));
    EXPECT_EQ(pinnedBuild("1002"), fundamentals::Optional<std::uint64_t>(88ULL));
    // Switching on leaves the postponed rows alone: three were inserted and three remain.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM DelayedAutoUpdates"), std::vector<std::string>{"3"});
    EXPECT_FALSE(product_management::ProductLocker::Instance().isLocked(ProductId("1001")));
}

TEST_F(AutoUpdateControllerTest, AGameLockedElsewhereIsSkippedAndTheOthersAreHandled)
{
    service_library::LogCapture capture;
    {
        // The inner block keeps the lock held for exactly the controller's pass. Game 1001 would
        // otherwise be handled like 1003, as its own flag is on too.
        const testing_support::LockHeldElsewhere held(ProductId("1001"));
        m_controller.onFeatureAutoUpdateGamesChanged(true);
    }
    EXPECT_EQ(m_checks, std::vector<std::string>{"1003"});
    // The message is checked in two pieces, its start and its end, which leaves the holder's
    // details between them unpinned.
    EXPECT_EQ(
        capture.count("Unable to lock product '1001': Failed locking product 1001. The product is already locked by "),
        1U);
    EXPECT_EQ(capture.count("(UpdateProductJob)'. Cannot lock 'AutoUpdateController'."), 1U);
    EXPECT_EQ(pinnedBuild("1001"), fundamentals::Optional<std::uint64_t>(77ULL));
}

TEST_F(AutoUpdateControllerTest, AGameThatIsNoLongerInstalledIsReportedAndSkipped)
{
    // The copy taken at the start of the pass may name a game that was removed meanwhile: a record
    // with an installation id the set does not hold.
    product_management::InstalledProduct gone = installedProducts().product(ProductId("1003"));
    {
        // remove() takes the lock as proof, and the block frees it before the controller runs, so
        // the outcome comes from the missing record and not from a product that is still locked.
        const product_management::ProductLock lock =
            product_management::ProductLocker::Instance().lock(ProductId("1003"), "test uninstall");
        installedProducts().remove(ProductId("1003"), lock, session());
    }
    reopenDatabase();
    service_library::LogCapture capture;
    // The per-game step is called directly with the copy saved before the removal, because a pass
    // started now would no longer find 1003 among the installed games.
    m_controller.onGlobalSettingReEnabled(session(), gone);
    EXPECT_TRUE(m_checks.empty());
    EXPECT_EQ(capture.count("Can't persist user auto-update settings because product 1003 cannot be found"), 1U);
}

TEST_F(AutoUpdateControllerTest, SwitchedOffForgetsEveryPostponedUpdateAndChecksNothing)
{
    m_controller.onFeatureAutoUpdateGamesChanged(false);
    EXPECT_TRUE(m_checks.empty());
    reopenDatabase();
    // The row of 1002 goes as well, although its own flag is off: three rows become none.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM DelayedAutoUpdates"), std::vector<std::string>{"0"});
    EXPECT_EQ(pinnedBuild("1001"), fundamentals::Optional<std::uint64_t>(77ULL)) << "pins stay when switched off";
}

TEST_F(AutoUpdateControllerTest, ARowThatCannotBeDeletedKeepsOnlyItsGamePostponed)
{
    // In SQLite, RAISE(ABORT) undoes the failing statement but keeps the transaction and its
    // earlier changes. One refused delete can therefore leave 1002 behind while the rows of 1001
    // and 1003 still disappear.
    execute("CREATE TRIGGER RefuseDelayedUpdateDelete BEFORE DELETE ON DelayedAutoUpdates WHEN OLD.productId = 1002 "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    reopenDatabase();
    service_library::LogCapture capture;
    m_controller.onFeatureAutoUpdateGamesChanged(false);
    EXPECT_EQ(capture.count("AutoUpdateController failed to forget the delayed automatic update of product '1002'."),
              1U);
    reopenDatabase();
    EXPECT_EQ(rows("SELECT productId FROM DelayedAutoUpdates"), std::vector<std::string>{"1002"});
}

TEST_F(AutoUpdateControllerTest, ADatabaseThatCannotCommitKeepsEveryRowAndEachGameIsReported)
{
    const auto reader = readerBlockingCommits();
    service_library::LogCapture capture;
    m_controller.onFeatureAutoUpdateGamesChanged(false);
    // Nothing was committed, so the failure concerns all three games and one message is expected
    // for each.
    for (const char* id : {"1001", "1002", "1003"}) {
        EXPECT_EQ(capture.count(std::string("AutoUpdateController failed to forget the delayed automatic update of "
                                            "product '") +
                                id + "'."),
                  1U)
            << id;
    }
    // The reader's transaction is ended before counting; the three rows found afterwards show that
    // no delete took effect.
    reader->rollback();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM DelayedAutoUpdates"), std::vector<std::string>{"3"});
}

TEST_F(AutoUpdateControllerTest, WithoutInstalledGamesNothingHappens)
{
    installedProducts().resetForTesting();
    execute("DELETE FROM InstalledProducts");
    reopenDatabase();
    // The set is reset again after the table was emptied and the database reopened, so the
    // controller meets an empty set in both directions of the switch.
    installedProducts().resetForTesting();
    for (const bool enabled : {true, false}) {
        m_controller.onFeatureAutoUpdateGamesChanged(enabled);
    }
    EXPECT_TRUE(m_checks.empty());
}

TEST(AutoUpdateControllerMetaTypeTest, TheSignalsProductIdIsKnownByItsName)
{
    // Built before the lookup, since QMetaType::fromName finds only names registered by then.
    // Comparing ids afterwards shows that the name leads to ProductId itself and not to another
    // type.
    const AutoUpdateController controller;
    const QMetaType type = QMetaType::fromName(AutoUpdateController::productIdMetaTypeName);
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type.id(), QMetaType::fromType<fundamentals::ProductId>().id());
}

}  // namespace
}  // namespace tolvan::client::app
