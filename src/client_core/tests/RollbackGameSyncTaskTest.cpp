/*
 * Runs RollbackGameSyncTask on a product that a real install task has put in place, and checks
 * what is left on disk, in the database and in the log. Each test installs the build, overwrites
 * the stored state to look like an interrupted operation, and then runs the rollback while
 * collecting its three events. The stored installation state decides the outcome: None leads to
 * complete removal, Installed keeps the game and drops only the unfinished update. A product lock
 * held by someone else makes the task give up and report failure.
 */
#include "client_core/tasks/RollbackGameSyncTask.h"
#include "client_core/tasks/InstallProductTask.h"

#include "content_system/ContentPaths.h"
#include "content_system/InstalledFilesStore.h"
#include "preferences/Preferences.h"
#include "product_management/GameFileWriters.h"
#include "product_management/ProductLocker.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"

#include "TasksTestSupport.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace TolvanClient::tasks_test {
namespace {

namespace fs = std::filesystem;
using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;

// The events of one rollback.
class RollbackEvents {
public:
    // Each handler appends under the same mutex, so events raised on different threads cannot
    // damage the lists.
    void onRemoved(const void*, const RollbackGame& game)
    {
        std::lock_guard lock(m_mutex);
        removed.push_back(game);
    }
    void onPreserved(const void*, const ProductId& id)
    {
        std::lock_guard lock(m_mutex);
        preserved.push_back(id);
    }
    void onFailed(const void*, const ProductId& id)
    {
        std::lock_guard lock(m_mutex);
        failed.push_back(id);
    }

    // The lists are read without the mutex, so a test looks at them only after rollback() has
    // returned.
    std::vector<RollbackGame> removed;
    std::vector<ProductId> preserved;
    std::vector<ProductId> failed;

private:
    std::mutex m_mutex;
};

class RollbackGameSyncTaskTest : public ProductTaskTest {
protected:
    // Goes through the real install task, so that the files, their recorded rows and the stored
    // state are those an actual installation leaves behind.
    void installBuild()
    {
        const tolvan::test_support::TestBuild build(cdn, repository);
        serve(build);
        prepareInstallation(installationPath);
        Poco::AutoPtr<tolvan::task::InstallProductTask> task(new tolvan::task::InstallProductTask(
            ProductId("1207"), false, sender, controller.paused(), synchronizer, 7, 250));
        // The second AutoPtr shares the task's reference count with the first, so the task lives
        // until both are gone.
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
        ASSERT_EQ(storedState().installationState(), ProductInstallationState::Installed);
    }

    // Replaces the Installed state left by installBuild, which lets a test pose as an install or
    // update that was broken off.
    void setState(ProductInstallationState installation, ProductOperationState operation)
    {
        session() << tolvan::product_modification::ProductState(ProductId("1207"), installation, operation);
        // The state is written through the test's own session; letting go of the database here
        // hands the change over before the task looks at it.
        m_database->release();
        m_database->reacquire();
    }

    void rollback()
    {
        Poco::AutoPtr<RollbackGameSyncTask> task(new RollbackGameSyncTask(
            ProductId("1207"), installationPath, tolvan::product_management::GameFileWriter::Install));
        // The handlers are attached before the run, as an event raised during it would otherwise
        // be lost.
        task->gameRemovedEvent += Poco::delegate(&events, &RollbackEvents::onRemoved);
        task->gamePreservedEvent += Poco::delegate(&events, &RollbackEvents::onPreserved);
        task->rollbackFailedEvent += Poco::delegate(&events, &RollbackEvents::onFailed);
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    }

    // Counts the rows of all products, which equals the files of 1207 as long as a test installs
    // nothing else.
    std::size_t recordedFiles() { return static_cast<std::size_t>(count("SELECT COUNT(*) FROM GameFiles")); }

    // The query must yield at least one row whose first value is a number; a COUNT(*) query does
    // so even when nothing matches.
    long long count(const std::string& sql)
    {
        // A fresh transaction sees what the task committed.
        m_database->release();
        m_database->reacquire();
        return std::stoll(rows(sql).front());
    }

    std::string supportFolder() const
    {
        return tolvan::content_system::supportPrefix(tolvan::preferences::Preferences::Instance().supportPath(),
                                                     ProductId("1207"));
    }

    // Adds up over several rollbacks, so a test that loops has to clear the list it checks at the
    // start of each pass.
    RollbackEvents events;
};

TEST_F(RollbackGameSyncTaskTest, AProductNeverInstalledIsRemovedCompletely)
{
    for (const bool titled : {true, false}) {
        SCOPED_TRACE(titled ? "titled" : "untitled");
        events.removed.clear();
        installBuild();
        if (!titled) {
            // Without a name the removal event has to fall back to the product id, so the expected
            // game name is "1207" instead of "Tolvan Game".
            execute("UPDATE Products SET name = NULL WHERE id = 1207");
        }
        // None with Installing stands for a first installation that never finished, the case in
        // which nothing is worth keeping.
        setState(ProductInstallationState::None, ProductOperationState::Installing);
        // Makes sure the support folder exists, so that its absence afterwards is the work of the
        // rollback.
        tolvan::test_support::writeFileContents(fs::path(supportFolder()) / "setup", "s");
        // Without this check, the zero rows expected after the rollback could also come from an
        // install that recorded none.
        ASSERT_GT(recordedFiles(), 0U);
        tolvan::service_library::LogCapture capture;
        rollback();

        EXPECT_FALSE(fs::exists(installationPath));
        EXPECT_TRUE(fs::exists(fs::path(installationPath).parent_path())) << "only the game's folder";
        EXPECT_FALSE(fs::exists(supportFolder()));
        EXPECT_EQ(count("SELECT COUNT(*) FROM ProductStates WHERE productId = 1207"), 0);
        EXPECT_EQ(recordedFiles(), 0U);
        ASSERT_EQ(events.removed.size(), 1U);
        EXPECT_EQ(events.removed[0].productId, ProductId("1207"));
        EXPECT_EQ(events.removed[0].gameName, titled ? "Tolvan Game" : "1207");
        EXPECT_TRUE(events.preserved.empty());
        EXPECT_TRUE(events.failed.empty());
        EXPECT_TRUE(capture.contains("The game folder '" + installationPath + "' of product '1207' is removed."));
        // The next pass installs the same product again, so it has to vanish from both the
        // process-wide list and the table. Resetting once more after the delete keeps the list
        // from carrying the product over.
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        execute("DELETE FROM InstalledProducts");
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
    }
}

TEST_F(RollbackGameSyncTaskTest, AnInstalledProductKeepsItsFilesAndLosesOnlyTheUpdateDownload)
{
    installBuild();
    setState(ProductInstallationState::Installed, ProductOperationState::Updating);
    const std::string downloads = tolvan::content_system::updateDownloadPathForProduct(
        installationPath, ProductId("1207"), tolvan::preferences::Preferences::Instance().temporaryUpdatePath());
    // A partial file in the download folder gives the rollback something to delete outside the
    // installed game's own files.
    tolvan::test_support::writeFileContents(fs::path(downloads) / "game.dat.part", "partial");
    const std::size_t files = recordedFiles();
    rollback();

    EXPECT_FALSE(fs::exists(downloads));
    EXPECT_EQ(tolvan::test_support::readFileContents(fs::path(installationPath) / "game.dat"), gameBytes);
    // Only the operation is undone: Updating becomes Nothing while the installation state stays
    // Installed.
    EXPECT_EQ(storedState(),
              tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::Installed,
                                                         ProductOperationState::Nothing));
    EXPECT_EQ(recordedFiles(), files);
    ASSERT_EQ(events.preserved.size(), 1U);
    EXPECT_EQ(events.preserved[0], ProductId("1207"));
    EXPECT_TRUE(events.removed.empty());
}

TEST_F(RollbackGameSyncTaskTest, TheSelectionFollowsTheInstalledBuildUnlessTheGameUpdatesItself)
{
    installBuild();
    // The preference is read and not set, so the expectation below is computed from it and holds
    // for either value.
    const bool featureOn = tolvan::preferences::Preferences::Instance().featureAutoUpdateGames();
    for (const bool autoUpdate : {false, true}) {
        SCOPED_TRACE(autoUpdate ? "automatic updates" : "held on a build");
        events.preserved.clear();
        {
            auto product = tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207"));
            product.settings.autoUpdateEnabled = autoUpdate;
            // Build 200 differs from the installed 5117, so it shows whether the rollback changed
            // the selection.
            product.settings.selectedBuildId = 200;
            product.settings.selectedBranch = std::string("beta");
            // The lock is needed to store the product and must be gone before the rollback, which
            // fails on a locked product; the enclosing block ends it in time.
            const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("1207"), "test");
            tolvan::product_management::InstalledProducts::Instance().store(product, lock, session());
            m_database->release();
            m_database->reacquire();
        }
        setState(ProductInstallationState::Installed, ProductOperationState::Updating);
        tolvan::service_library::LogCapture capture;
        rollback();

        ASSERT_EQ(events.preserved.size(), 1U);
        const auto settings =
            tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207")).settings;
        // With autoUpdate false the selection moves from 200 to 5117. With autoUpdate true it
        // stays at 200 if the feature is on, and moves to 5117 if it is off.
        const bool follows = !(autoUpdate && featureOn);
        EXPECT_EQ(settings.selectedBuildId, tolvan::fundamentals::Optional<std::uint64_t>(follows ? 5117U : 200U));
        EXPECT_EQ(capture.contains("RollbackGameSyncTask changing product 1207 version from 200 to 5117."), follows);
        // The branch is cleared in both passes, even in the one that leaves the selected build
        // alone.
        EXPECT_FALSE(settings.selectedBranch);
        EXPECT_TRUE(capture.contains("RollbackGameSyncTask changing product 1207 branch from 'beta' to '(none)'."));
    }
}

TEST_F(RollbackGameSyncTaskTest, AProductLockedElsewhereIsLeftAloneAndTheFailureIsRaised)
{
    installBuild();
    setState(ProductInstallationState::None, ProductOperationState::Installing);
    tolvan::service_library::LogCapture capture;
    {
        // Held until after rollback() returns, so the task meets the lock for its whole run.
        const auto held = tolvan::product_management::ProductLocker::Instance().lock(ProductId("1207"), "Elsewhere");
        rollback();
    }
    EXPECT_TRUE(capture.contains("RollbackGameSyncTask failed locking product 1207 changes in database: "));
    // The same state without the lock leads to complete removal, as the first test shows, so the
    // surviving folder is due to the lock alone.
    EXPECT_TRUE(fs::exists(installationPath));
    EXPECT_TRUE(events.removed.empty());
    EXPECT_TRUE(events.preserved.empty());
    ASSERT_EQ(events.failed.size(), 1U);
    // The row must still be there with the value set above; a completed removal would have deleted
    // it.
    EXPECT_EQ(storedState().installationState(), ProductInstallationState::None);
}

}  // namespace
}  // namespace TolvanClient::tasks_test
