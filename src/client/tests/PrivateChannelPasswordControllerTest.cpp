/*
 * Follows a private channel's password from the game's page through the controller into the
 * settings, the cached build lists and the log. A change drops the game's cached list and asks for
 * a new fetch at once, while the status for the page waits until the registry services its calls.
 * The fixture collects both in one list, so their order can be compared. Failure is caused by a
 * lock held in another thread or by database triggers, and the page still hears back in both
 * cases.
 */
#include "client/app/PrivateChannelPasswordController.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "file_system/Path.h"
#include "fundamentals/Version.h"
#include "logging/LoggerConfig.h"
#include "logging/LoggerStartup.h"
#include "product_management/ProductSettings.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/FileContents.h"

#include "client/tests/ClientAppTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tolvan::client::app {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::ProductId;

// Writes down, in one list, the status actions the pages receive and the fetch requests.
class PasswordPageEvents : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // The action calls back the visit() overload for its own type, so the class needs no test of
    // types.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const communication::SendPrivateChannelPasswordStatusAction& action) override
    {
        events.push_back("status(" + action.key().str() + ", " + action.status() + ")");
    }

    std::vector<std::string> events;
};

// Game 1005 installed, 1006 known but not installed; both with a cached builds list.
class PrivateChannelPasswordControllerTest : public testing_support::InstalledGamesTest {
protected:
    PrivateChannelPasswordControllerTest()
    {
        // Gives 1005 a place in the installed set; 1006 stays a catalogue entry, so the two take
        // different paths when a password is stored.
        install("1005", true);
        for (const char* id : {"1005", "1006"}) {
            execute(std::string("INSERT INTO Builds (productId, manifest, createdAt) VALUES (") + id +
                    ", '{\"total_count\": 0, \"has_private_branches\": true, \"items\": []}', 0)");
        }
        // Commits the rows, so that the controller finds them through a session of its own.
        reopenDatabase();
        // The connection has no receiver object, so the lambda runs inside the emit. That is why a
        // fetch is listed before the status, which waits for the service step.
        QObject::connect(
            &m_controller, &PrivateChannelPasswordController::fetchGameViewInformation,
            [this](const ProductId& productId) { m_page.events.push_back("fetch(" + productId.str() + ")"); });
    }

    // Hands the password over as the game's page does and delivers what was published.
    std::vector<std::string> change(const std::string& id, const Optional<std::string>& password)
    {
        // Starts from an empty list, so the result holds the events of this one change.
        m_page.events.clear();
        ui::PrivateChannelPasswordChangeMonitor& monitor = m_controller;
        monitor.handlePrivateChannelPasswordChange(ProductId(id), password);
        // Delivers the queued status to the page. Without this step the list would hold nothing
        // but the fetch.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        // Gives the test a fresh session, so the checks that follow see what the controller has
        // committed.
        reopenDatabase();
        return m_page.events;
    }

    Optional<std::string> storedPassword(const std::string& id)
    {
        // Reads the row in the database rather than the installed set, and gives an empty value
        // where no password is stored.
        return product_management::ProductSettings::storedSettingsOrDefault(GameReleaseKey(ProductId(id)), session())
            .branchPassword;
    }

    // Every write of the release's settings row fails, as a database that refuses it.
    void refuseSettingsOf(const std::string& key)
    {
        // Both operations are covered, since storing may add a row or change one. The operation is
        // part of the trigger's name, which keeps the two names apart.
        for (const char* operation : {"INSERT", "UPDATE"}) {
            execute(std::string("CREATE TRIGGER Refuse") + operation + "Settings BEFORE " + operation +
                    " ON ProductSettings WHEN NEW.gameReleaseKey = '" + key +
                    "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }
        reopenDatabase();
    }

    std::vector<std::string> cachedBuildLists() { return rows("SELECT productId FROM Builds ORDER BY productId"); }

    PasswordPageEvents m_page;
    PrivateChannelPasswordController m_controller;
};

TEST_F(PrivateChannelPasswordControllerTest, APasswordOfAnInstalledGameIsStoredAndTheListFetchedAgain)
{
    EXPECT_EQ(change("1005", std::string("s3cr3t")),
              (std::vector<std::string>{"fetch(1005)", "status(qov_1005, pending)"}))
        << "the fetch is asked for at once, the status reaches the page in the next service step";
    // The installed set and the database are checked separately, because a change could reach one
    // and not the other.
    EXPECT_EQ(installedProducts().product(ProductId("1005")).settings.branchPassword, Optional<std::string>("s3cr3t"));
    EXPECT_EQ(storedPassword("1005"), Optional<std::string>("s3cr3t"));
    // Only the list of the changed game is dropped; the other game keeps its own.
    EXPECT_EQ(cachedBuildLists(), std::vector<std::string>{"1006"});
    // Looks for the password as readable text anywhere in the column and expects no row, though
    // storedPassword() has just returned it in the clear.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ProductSettings WHERE password LIKE '%s3cr3t%'"),
              std::vector<std::string>{"0"})
        << "the row holds it protected";

    // Cleared: no status, the fetch still follows, and the stored password goes.
    EXPECT_EQ(change("1005", {}), std::vector<std::string>{"fetch(1005)"});
    EXPECT_FALSE(installedProducts().product(ProductId("1005")).settings.branchPassword);
    EXPECT_FALSE(storedPassword("1005"));
    // Nobody may be left holding the product, or the next job for the game would be refused.
    EXPECT_FALSE(product_management::ProductLocker::Instance().isLocked(ProductId("1005")));
}

TEST_F(PrivateChannelPasswordControllerTest, AGameThatIsNotInstalledGetsASettingsRowWithDefaults)
{
    EXPECT_EQ(change("1006", std::string("branch-pass")),
              (std::vector<std::string>{"fetch(1006)", "status(qov_1006, pending)"}));
    const auto settings =
        product_management::ProductSettings::storedSettingsOrDefault(GameReleaseKey(ProductId("1006")), session());
    // The expected value spells out each default by position, with the password as the last
    // argument, so a change of a default shows up here.
    EXPECT_EQ(settings, product_management::ProductSettings(GameReleaseKey(ProductId("1006")), true, true, true, false,
                                                            false, {}, {}, std::string("branch-pass")));
    EXPECT_EQ(rows("SELECT gameReleaseKey FROM ProductSettings WHERE gameReleaseKey = 'qov_1006'"),
              std::vector<std::string>{"qov_1006"});
    EXPECT_EQ(cachedBuildLists(), std::vector<std::string>{"1005"});
    // A settings row does not make the game installed.
    EXPECT_FALSE(installedProducts().hasProduct(ProductId("1006")));
}

TEST_F(PrivateChannelPasswordControllerTest, AGameLockedByAJobKeepsItsSettingsButThePageStillHearsBack)
{
    service_library::LogCapture capture;
    std::vector<std::string> events;
    {
        // The scope ends the lock before the checks, so they read settings that nobody holds.
        const testing_support::LockHeldElsewhere held(ProductId("1005"));
        events = change("1005", std::string("s3cr3t"));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"fetch(1005)", "status(qov_1005, pending)"}));
    // The message is checked in two pieces because it names the holder in between with text that
    // the test does not fix.
    EXPECT_EQ(capture.count("Unable to persist password for product 1005. Failed locking product 1005. The product is "
                            "already locked by "),
              1U);
    EXPECT_EQ(capture.count("(UpdateProductJob)'. Cannot lock 'PrivateChannelPasswordController'."), 1U);
    // The page is told pending although nothing was stored: that status speaks of the fetch, not
    // of the saved password.
    EXPECT_FALSE(storedPassword("1005"));
    EXPECT_EQ(cachedBuildLists(), std::vector<std::string>{"1006"}) << "the cached list goes first in any case";
}

TEST_F(PrivateChannelPasswordControllerTest, ASettingsRowTheDatabaseRefusesIsReportedNotStored)
{
    // Game 1006 has no settings row yet, so its write is an insert, which one of the two triggers
    // refuses.
    refuseSettingsOf("qov_1006");
    service_library::LogCapture capture;
    EXPECT_EQ(change("1006", std::string("s3cr3t")),
              (std::vector<std::string>{"fetch(1006)", "status(qov_1006, pending)"}));
    EXPECT_EQ(capture.count("Unable to persist password for product 1006."), 1U);
    EXPECT_FALSE(storedPassword("1006"));
    EXPECT_EQ(cachedBuildLists(), std::vector<std::string>{"1005"});
    // The lock has to be given back after a failed write as well.
    EXPECT_FALSE(product_management::ProductLocker::Instance().isLocked(ProductId("1006")));
}

TEST_F(PrivateChannelPasswordControllerTest, TheStatusOfTheFetchReachesThePage)
{
    // Called directly in place of a fetch that has ended. The product id goes in and the page gets
    // the release key, so 1005 arrives as qov_1005.
    m_controller.updateStatus(ProductId("1005"), "success");
    m_controller.updateStatus(ProductId("1006"), "error");
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_EQ(m_page.events, (std::vector<std::string>{"status(qov_1005, success)", "status(qov_1006, error)"}));
}

// Every channel at trace level through each road a password takes: stored for an installed game,
// for one that is not installed, refused by a lock and by the database, and cleared. Neither the
// log files nor the lines any capture receives show it; the log says only whether one was given.
TEST_F(PrivateChannelPasswordControllerTest, NoPasswordReachesALog)
{
    test_support::TemporaryDirectory folder;
    const std::filesystem::path logs = folder / "Logs";
    std::filesystem::create_directories(logs);
    logging::LoggerConfig config;
    config.level = 8;
    config.consoleStream = logging::ConsoleChannelStream::None;
    // These channels get the detailed level by name, so their own lines are searched for the
    // password too.
    for (const char* channel : {"Database", "ProductLocker", "OperationExecutor", "Timer"}) {
        config.channels.emplace_back(channel, 8);
    }
    // The log starts once per process; a repeated run of the test switches it to its own folder.
    const auto startLog =
        service_library::Logger::name() == "Default" ? logging::startLoggerFile : logging::changeLoggerFile;
    startLog("tolvan_client", "TolvanClient.log", config, fundamentals::Version(2, 0, 1, 1), "build",
             file_system::Path(logs.string()));
    service_library::LogCapture capture;
    const std::string secret = "s3cr3t";
    change("1005", secret);
    change("1006", secret);
    {
        const testing_support::LockHeldElsewhere held(ProductId("1005"));
        // The longer password contains the first one, so a single search finds either of them.
        change("1005", secret + "2");
    }
    // A third game is used, so the refusal does not stop the other changes.
    refuseSettingsOf("qov_1007");
    change("1007", secret);
    // The lock from the block above is gone by now, so the clearing can go through and log its own
    // line.
    change("1005", {});

    const std::string written = test_support::readAllFileContentsBelow(logs);
    // These four lines prove that each path was taken and logged. Without them the search for the
    // password would also succeed on an empty log.
    ASSERT_NE(written.find("Private branch password <set> for product 1005."), std::string::npos);
    ASSERT_NE(written.find("Private branch password cleared for product 1005."), std::string::npos);
    ASSERT_NE(written.find("Unable to persist password for product 1007."), std::string::npos);
    ASSERT_NE(written.find("Unable to persist password for product 1005."), std::string::npos);
    EXPECT_EQ(written.find(secret), std::string::npos);
    // The captured lines are searched as well as the files, since a capture may receive text that
    // no file holds.
    for (const std::string& line : capture.lines()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tolvan::client::app
