/*
 * Sends settings requests to GameSettingsController and checks the committed rows, the log and the
 * product updates it asks for. A test prepares the database inside write or installGame, passes an
 * action to deliver, which runs the queued operation to its end, and then reads the result back.
 * Two tests call the functions behind the controller directly, to try many combinations of
 * changes. Several others show that a request takes effect as a whole or not at all: a refused
 * play task, a held lock or a failing insert leaves nothing of it behind.
 */
#include "user_library/GameSettingsController.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platform_actions/GameSettingsActions.h"
#include "frontend_communication/ApplyGameSettingsAction.h"
#include "fundamentals/Language.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ManuallyUninstalledDlc.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_modification/ProductState.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "scheduling/OperationExecutor.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/Product.h"
#include "test_support/TemporaryDirectory.h"
#include "user_library/internals/GameSettings.h"
#include "user_library/tests/PlayTaskTestSupport.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using frontend_communication::ApplyGameSettingsAction;
using fundamentals::GameReleaseKey;
using fundamentals::nullOpt;
using fundamentals::Optional;
using fundamentals::ProductId;
using product_management::ProductBuildIdentification;
using product_management::ProductSettings;
using sql_fundamentals::PlayTask;
using sql_fundamentals::PlayTaskType;
using testing_support::loggedAt;
using testing_support::writeProgram;

// The user whom the controller sees as signed in. User 32 has a row in Users too, so a refusal for
// 32 is due to the sign-in check and not to a missing user.
constexpr unsigned long long settingsUser = 31;

// The rows are compared as text with a bar between columns and '-' for null:
// qov_13|5|beta|true|true|true|false is build 5 on branch beta with automatic updates, cloud
// storage and overlay on and custom launch parameters off. The order by key keeps lists of several
// rows comparable.
const char* const settingsRowsSql =
    "SELECT gameReleaseKey, ifnull(selectedBuildId, '-'), ifnull(branch, '-'), autoUpdate, cloudStorage, overlay, "
    "customLaunchParameters FROM ProductSettings ORDER BY gameReleaseKey";

class GameSettingsControllerTest : public testing_support::UserDataDatabaseTest {
protected:
    GameSettingsControllerTest()
    {
        execute("INSERT INTO Users (id) VALUES (31), (32)");
        for (const char* id : {"12", "13", "14"}) {
            session() << sql_fundamentals::Product(ProductId(id), std::string("Game ") + id);
        }
        // From here on the fixture holds the database only inside write and installGame; requests
        // are delivered while it is released.
        m_database->release();
        // The installed products are kept in a process-wide object, which would otherwise still
        // hold those of an earlier test.
        product_management::InstalledProducts::Instance().resetForTesting();
    }

    ~GameSettingsControllerTest() override
    {
        // The executor stops first, so that no operation still runs when the database goes. The
        // members themselves are destroyed only after this body.
        m_executor.shutdown();
        m_database.reset();
        product_management::InstalledProducts::Instance().resetForTesting();
    }

    // qov_12 installed at build 5117 in English with the DLCs, its settings the defaults.
    void installGame(std::set<ProductId> dlcs)
    {
        namespace pm = product_management;
        const ProductId productId("12");
        m_database->reacquire();
        execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT 12, 5117, id FROM "
                "Languages WHERE code = 'en-US'");
        // Installed with no operation under way is the state in which settings can be applied;
        // AGameBeingModifiedKeepsItsSettings replaces it with Updating to see them refused.
        session() << product_modification::ProductState(productId,
                                                        product_modification::ProductInstallationState::Installed,
                                                        product_modification::ProductOperationState::Nothing);
        // Build 5117 is the installed one. The 5200 at the end of the identification is carried
        // over into an update asked for later, whereas the build is left null there.
        const pm::InstalledProduct product(
            ProductBuildIdentification(productId, 5117ULL, std::move(dlcs), fundamentals::language::Language("en-US"),
                                       nullOpt, 5200ULL),
            pm::InstalledProduct::latestGeneration, (m_files / "game12").string(),
            ProductSettings(GameReleaseKey(productId)), pm::ProductConfiguration(productId), nullOpt);
        {
            // Storing takes the product's lock as an argument. The block gives it back at once,
            // since a lock still held would make the next request fail, as
            // AGameLockedByAnotherOperationGetsNoneOfTheRequest shows.
            const auto lock = pm::ProductLocker::Instance().lock(productId, "test");
            pm::InstalledProducts::Instance().store(product, lock, session());
        }
        m_database->release();
    }

    void write(const std::function<void()>& work)
    {
        m_database->reacquire();
        work();
        m_database->release();
    }

    // The controller only queues its work, so the executor is run until it is empty and the
    // effects are in place on return. For a request that is refused at once the queue stays empty
    // and the loop does not run.
    void deliver(const communication::Action& action)
    {
        m_controller.handleAction(action);
        while (!m_executor.empty()) {
            m_executor.runConsumers(std::chrono::milliseconds(100));
        }
    }

    std::vector<std::string> settingsRows() { return committedRows(settingsRowsSql); }

    test_support::TemporaryDirectory m_files;
    // Declared ahead of the controller, so the queue is registered before the controller is built
    // and until after it is destroyed. The same order keeps the executor alive for as long as the
    // controller refers to it.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    scheduling::OperationExecutor m_executor{"Generic runner", 10};
    std::vector<ProductBuildIdentification> m_updates;
    GameSettingsController m_controller{m_executor,
                                        [this](const ProductBuildIdentification& build) { m_updates.push_back(build); },
                                        [] { return settingsUser; }};
};

TEST_F(GameSettingsControllerTest, PreparedSettingsFollowTheRequestAndTheTwoAutoUpdateRules)
{
    write([&] {
        // The fifth flag ends up in the last column of settingsRows; the fourth has no column
        // there. Build 5 is stored together with automatic updates on, a pair that stays as it is
        // until a request touches one of the two.
        session() << ProductSettings(GameReleaseKey("qov_13"), true, true, true, false, false, 5ULL,
                                     std::string("beta"));
        session() << ProductSettings(GameReleaseKey("epic_fn"), false, false, true, false, true);
    });
    struct Row {
        const char* name;
        GameReleaseKey key;
        // Three states: an empty change means that the request does not mention the setting, a
        // change holding an empty Optional clears it, and one holding a value sets it.
        internals::SettingChange<std::uint64_t> build;
        internals::SettingChange<std::string> branch;
        Optional<bool> overlay;
        Optional<bool> autoUpdate;
        // selected build, branch, auto-update, overlay, play tasks enabled
        std::string settings;
        std::string line;
    };
    using BuildChange = internals::SettingChange<std::uint64_t>;
    using BranchChange = internals::SettingChange<std::string>;
    // qov_12 has no stored row and starts from the defaults, with automatic updates and overlay
    // on. Choosing build 77 alone switches automatic updates off and gives 77|-|false|true|false.
    // Asking for automatic updates in the same request lets them win, which gives
    // -|-|true|true|false. On qov_13 they also remove the stored build 5, but the branch beta
    // stays.
    const std::vector<Row> rows = {
        {"a chosen build stops automatic updates",
         GameReleaseKey("qov_12"),
         BuildChange(Optional<std::uint64_t>(77)),
         {},
         {},
         {},
         "77|-|false|true|false",
         "Build ID has changed to non-null while auto-updates are enabled and unchanged for game 'qov_12'. Disabling "
         "per-game auto-updates."},
        {"a chosen build with automatic updates asked for drops the build",
         GameReleaseKey("qov_12"),
         BuildChange(Optional<std::uint64_t>(77)),
         {},
         {},
         true,
         "-|-|true|true|false",
         "The game 'qov_12' has a selected build ID and has enabled auto-updates, removing the selected build ID."},
        {"automatic updates on drop a stored build",
         GameReleaseKey("qov_13"),
         {},
         {},
         {},
         true,
         "-|beta|true|true|false",
         "removing the selected build ID."},
        {"a cleared branch and build",
         GameReleaseKey("qov_13"),
         BuildChange(Optional<std::uint64_t>()),
         BranchChange(Optional<std::string>()),
         false,
         {},
         "-|-|true|false|false",
         ""},
        {"unmentioned settings stay", GameReleaseKey("qov_13"), {}, {}, {}, {}, "5|beta|true|true|false", ""},
        {"another platform's stored row is the base",
         GameReleaseKey("epic_fn"),
         {},
         {},
         {},
         {},
         "-|-|false|true|true",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const service_library::LogCapture capture;
        const ProductSettings settings = internals::prepareGameSettings(row.key, row.build, row.branch, {}, row.overlay,
                                                                        {}, {}, row.autoUpdate, session());
        EXPECT_EQ(fmt::format("{}|{}|{}|{}|{}",
                              settings.selectedBuildId ? std::to_string(*settings.selectedBuildId) : "-",
                              settings.selectedBranch.valueOr(std::string("-")), settings.autoUpdateEnabled,
                              settings.overlayEnabled, settings.customLaunchParameters),
                  row.settings);
        if (!std::string(row.line).empty()) {
            EXPECT_TRUE(loggedAt(capture, 6, row.line));
        }
    }
    // Nothing was written.
    EXPECT_EQ(settingsRows(),
              (std::vector<std::string>{"epic_fn|-|-|false|false|true|true", "qov_13|5|beta|true|true|true|false"}));
}

TEST_F(GameSettingsControllerTest, DeselectedDlcsAreMarkedAndTheGameIsUpdatedToTheNewSet)
{
    installGame({ProductId("13"), ProductId("14")});
    // qov_13 is installed and marked as manually uninstalled at the same time, so that selecting
    // it has a mark to remove.
    write([&] {
        session() << product_management::ManuallyUninstalledDlc(GameReleaseKey("qov_12"), GameReleaseKey("qov_13"));
    });
    ApplyGameSettingsAction::Settings request;
    request.userId = settingsUser;
    // The list is the whole wanted set: 13 is in it and loses its mark, 14 is installed but not in
    // it and gains one.
    request.dlcs = std::vector<GameReleaseKey>{GameReleaseKey("qov_13")};
    const service_library::LogCapture capture;
    deliver(ApplyGameSettingsAction(GameReleaseKey("qov_12"), request));

    EXPECT_EQ(committedRows("SELECT baseProductId, dlcProductId FROM ManuallyUninstalledDlcs"),
              std::vector<std::string>{"12|14"});
    EXPECT_TRUE(
        loggedAt(capture, 6, "User selected 1 DLCs of 'qov_12': '13'. They will be unmarked as manually uninstalled."));
    EXPECT_TRUE(
        loggedAt(capture, 6, "User deselected 1 DLCs of 'qov_12': '14'. They will be marked as manually uninstalled."));
    EXPECT_TRUE(
        loggedAt(capture, 6, "A product update is needed after the application of game settings for 'qov_12'."));
    ASSERT_EQ(m_updates.size(), 1U);
    EXPECT_EQ(m_updates[0], ProductBuildIdentification(ProductId("12"), nullOpt, {ProductId("13")},
                                                       fundamentals::language::Language("en-US"), nullOpt, 5200ULL));
    // The installed record keeps its DLCs until the update changes them.
    EXPECT_EQ(product_management::InstalledProducts::Instance().product(ProductId("12")).buildIdentification.dlcs,
              (std::set<ProductId>{ProductId("13"), ProductId("14")}));
}

TEST_F(GameSettingsControllerTest, AnUpdateIsNeededOnlyForWhatTheRequestMentions)
{
    installGame({});
    struct Row {
        const char* name;
        internals::SettingChange<std::uint64_t> build;
        internals::SettingChange<std::string> branch;
        Optional<bool> autoUpdate;
        Optional<fundamentals::language::Language> language;
        bool automaticGameUpdates;
        bool updated;
        bool postponedUpdateKept;
    };
    using BuildChange = internals::SettingChange<std::uint64_t>;
    using BranchChange = internals::SettingChange<std::string>;
    // Mentioning a build, a branch or a language is enough for an update, even if the branch is
    // the one already stored. Automatic updates ask for one when they are switched on and the
    // client's switch is on too. The postponed update outlives the request only while both
    // switches are on, so build 77 drops it as well, because it turns the game's own switch off.
    const std::vector<Row> rows = {
        {"nothing mentioned", {}, {}, {}, {}, true, false, true},
        {"a chosen build", BuildChange(Optional<std::uint64_t>(77)), {}, {}, {}, true, true, false},
        {"the same branch again", {}, BranchChange(Optional<std::string>()), {}, {}, true, true, true},
        {"a language", {}, {}, {}, fundamentals::language::Language("de-DE"), true, true, true},
        {"automatic updates on", {}, {}, true, {}, true, true, true},
        {"automatic updates on while the client's switch is off", {}, {}, true, {}, false, false, false},
        {"automatic updates off", {}, {}, false, {}, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Optional<ProductBuildIdentification> update;
        write([&] {
            // Puts each row of the table on the same footing: default settings, no installed
            // record held in memory, and a postponed update, which the row before may have
            // deleted.
            session() << ProductSettings(GameReleaseKey("qov_12"));
            product_management::InstalledProducts::Instance().resetForTesting();
            session() << product_update_delaying::DelayedAutoUpdate(ProductId("12"));
            const ProductSettings settings = internals::prepareGameSettings(
                GameReleaseKey("qov_12"), row.build, row.branch, {}, {}, {}, {}, row.autoUpdate, session());
            // The changes go in next to the finished settings because the settings alone cannot
            // show whether a value was mentioned or was there before.
            update = internals::applyGameSettings(GameReleaseKey("qov_12"), settingsUser, settings, row.build,
                                                  row.branch, row.autoUpdate, row.language, nullOpt,
                                                  row.automaticGameUpdates, nullOpt, session());
        });
        EXPECT_EQ(update.hasValue(), row.updated);
        EXPECT_EQ(committedRows("SELECT productId FROM DelayedAutoUpdates").size(), row.postponedUpdateKept ? 1U : 0U);
        if (row.language && update) {
            EXPECT_EQ(update->language, *row.language);
        }
    }
}

TEST_F(GameSettingsControllerTest, AGameBeingModifiedKeepsItsSettings)
{
    installGame({});
    write([&] {
        session() << product_modification::ProductState(ProductId("12"),
                                                        product_modification::ProductInstallationState::Installed,
                                                        product_modification::ProductOperationState::Updating);
    });
    const auto before = settingsRows();
    ApplyGameSettingsAction::Settings request;
    request.userId = settingsUser;
    request.overlayEnabled = false;
    // By itself a chosen build calls for an update, as the table in the test above shows. Here it
    // must lead to none, because the settings are not applied at all.
    request.selectedBuild = internals::SettingChange<std::uint64_t>(Optional<std::uint64_t>(77));
    const service_library::LogCapture capture;
    deliver(ApplyGameSettingsAction(GameReleaseKey("qov_12"), request));
    EXPECT_TRUE(loggedAt(capture, 4, "Game settings for 'qov_12' cannot be applied while the game is being modified."));
    EXPECT_TRUE(
        loggedAt(capture, 6, "No product update is needed after the application of game settings for 'qov_12'."));
    EXPECT_EQ(settingsRows(), before);
    EXPECT_TRUE(m_updates.empty());
}

TEST_F(GameSettingsControllerTest, AnotherPlatformsGameGetsOnlyItsPlayTasksAndTheirSwitch)
{
    const std::string tool = writeProgram(m_files / "bin" / "tool", 0755);
    const PlayTask task(GameReleaseKey("epic_fn"), settingsUser, 1, tool, std::string(), std::string("tool"),
                        PlayTaskType::Custom, true);
    const service_library::LogCapture capture;
    // The same action is sent twice, first for user 32 and then for the signed-in one, so only the
    // user can make the difference.
    deliver(external_platforms::ExternalApplyGameSettingsAction(GameReleaseKey("epic_fn"), 32, true,
                                                                std::unordered_set<PlayTask>{task}));
    EXPECT_TRUE(loggedAt(capture, 3, "Game settings for 'epic_fn' of user '32' are not applied"));
    EXPECT_TRUE(settingsRows().empty());

    deliver(external_platforms::ExternalApplyGameSettingsAction(GameReleaseKey("epic_fn"), settingsUser, true,
                                                                std::unordered_set<PlayTask>{task}));
    EXPECT_TRUE(loggedAt(capture, 7, "Applied external game settings for 'epic_fn'."));
    // The row is new. Automatic updates and cloud storage are off in it, where a new row for
    // qov_12 has them on; the last column is the switch that came with the action.
    EXPECT_EQ(settingsRows(), std::vector<std::string>{"epic_fn|-|-|false|false|true|true"});
    EXPECT_EQ(committedRows("SELECT gameReleaseKey, userId, \"order\" FROM PlayTasks"),
              std::vector<std::string>{"epic_fn|31|1"});
}

TEST_F(GameSettingsControllerTest, PlayTasksFromThePagesThatCannotBeKeptRefuseTheWholeRequest)
{
    const std::string tool = writeProgram(m_files / "bin" / "tool", 0755);
    const std::string plain = writeProgram(m_files / "bin" / "plain", 0644);
    struct Row {
        const char* name;
        PlayTask task;
        std::string error;
    };
    // The first two rows fail on the file, the last two on the owner. Those two use the runnable
    // tool, so that the file cannot be what refuses them.
    const std::vector<Row> rows = {
        {"a custom task of a file without execute bits",
         PlayTask(GameReleaseKey("qov_12"), settingsUser, 1, plain, nullOpt, std::string("x"), PlayTaskType::Custom,
                  true),
         "The custom play task 1 of 'qov_12' names no file that can be run: '" + plain + "'."},
        {"a custom task of a missing file",
         PlayTask(GameReleaseKey("qov_12"), settingsUser, 1, (m_files / "gone").string(), nullOpt, std::string("x"),
                  PlayTaskType::Custom, true),
         "The custom play task 1 of 'qov_12' names no file that can be run: '" + (m_files / "gone").string() + "'."},
        {"another user's task",
         PlayTask(GameReleaseKey("qov_12"), 32ULL, 1, tool, nullOpt, std::string("x"), PlayTaskType::Custom, true),
         "Added play task's user ID mismatches collection's user ID."},
        {"another game's task",
         PlayTask(GameReleaseKey("qov_13"), settingsUser, 1, tool, nullOpt, std::string("x"), PlayTaskType::Custom,
                  true),
         "Added play task's game release key mismatches collection's key."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ApplyGameSettingsAction::Settings request;
        request.userId = settingsUser;
        // A valid change travels with the bad task. The empty tables after the loop show that it
        // is not kept either.
        request.overlayEnabled = false;
        request.playTasks = std::unordered_set<PlayTask>{row.task};
        const service_library::LogCapture capture;
        deliver(ApplyGameSettingsAction(GameReleaseKey("qov_12"), request));
        EXPECT_TRUE(loggedAt(capture, 3, "Error during the application of game settings for 'qov_12'. " + row.error))
            << fmt::format("{}", fmt::join(capture.lines(), "\n"));
    }
    EXPECT_TRUE(settingsRows().empty());
    EXPECT_TRUE(committedRows("SELECT id FROM PlayTasks").empty());

    // A request for a user who is not signed in starts nothing.
    ApplyGameSettingsAction::Settings otherUser;
    otherUser.userId = 32;
    otherUser.overlayEnabled = false;
    {
        // The capture includes the executor's own lines, so the missing 'Apply Game Settings to
        // qov_12' means that no operation was started. The block ends it before the next capture
        // begins.
        const service_library::LogCapture capture(8, {"OperationExecutor"});
        deliver(ApplyGameSettingsAction(GameReleaseKey("qov_12"), otherUser));
        EXPECT_TRUE(loggedAt(capture, 3, "Game settings for 'qov_12' of user '32' are not applied"));
        EXPECT_FALSE(capture.contains("Apply Game Settings to qov_12"));
    }
    EXPECT_TRUE(settingsRows().empty());

    // A runnable file of the user's own is kept with the settings.
    ApplyGameSettingsAction::Settings request;
    request.userId = settingsUser;
    request.playTasksEnabled = true;
    request.playTasks = std::unordered_set<PlayTask>{PlayTask(GameReleaseKey("qov_12"), settingsUser, 1, tool, nullOpt,
                                                              std::string("x"), PlayTaskType::Custom, true)};
    const service_library::LogCapture capture;
    deliver(ApplyGameSettingsAction(GameReleaseKey("qov_12"), request));
    // The overlay is on in this row, so nothing of the refused requests, which all switched it
    // off, has been left behind.
    EXPECT_EQ(settingsRows(), std::vector<std::string>{"qov_12|-|-|true|true|true|true"})
        << fmt::format("{}", fmt::join(capture.lines(), "\n"));
    EXPECT_EQ(committedRows("SELECT gameReleaseKey, userId FROM PlayTasks"), std::vector<std::string>{"qov_12|31"});
}

TEST_F(GameSettingsControllerTest, AGameLockedByAnotherOperationGetsNoneOfTheRequest)
{
    installGame({});
    const std::string tool = writeProgram(m_files / "bin" / "tool", 0755);
    const auto before = settingsRows();
    ApplyGameSettingsAction::Settings request;
    request.userId = settingsUser;
    request.overlayEnabled = false;
    request.playTasks = std::unordered_set<PlayTask>{PlayTask(GameReleaseKey("qov_12"), settingsUser, 1, tool, nullOpt,
                                                              std::string("x"), PlayTaskType::Custom, true)};
    const service_library::LogCapture capture;
    {
        // The test holds the product's lock until deliver returns. The operation therefore cannot
        // wait for the lock to come free; it has to give up with an error.
        const auto held = product_management::ProductLocker::Instance().lock(ProductId("12"), "verify");
        deliver(ApplyGameSettingsAction(GameReleaseKey("qov_12"), request));
    }
    EXPECT_TRUE(loggedAt(capture, 3, "Error during the application of game settings for 'qov_12'. Failed locking"));
    EXPECT_EQ(settingsRows(), before);
    EXPECT_TRUE(committedRows("SELECT id FROM PlayTasks").empty());
    // The settings exist twice, as a row and in the in-memory record of the installed product;
    // both must be unchanged.
    EXPECT_TRUE(product_management::InstalledProducts::Instance().product(ProductId("12")).settings.overlayEnabled);
    EXPECT_TRUE(m_updates.empty());
}

TEST_F(GameSettingsControllerTest, AFailureHalfWayLeavesNoneOfTheRequestBehind)
{
    installGame({ProductId("13"), ProductId("14")});
    const std::string tool = writeProgram(m_files / "bin" / "tool", 0755);
    write([&] {
        // Stored before the trigger exists, which would refuse this insert too.
        session() << product_management::ManuallyUninstalledDlc(GameReleaseKey("qov_12"), GameReleaseKey("qov_13"));
        // The play tasks and the removed mark come first; the new mark fails.
        execute("CREATE TRIGGER RefuseDlcMarks BEFORE INSERT ON ManuallyUninstalledDlcs BEGIN SELECT "
                "RAISE(ABORT, 'marks refused'); END");
    });
    const auto before = settingsRows();
    ApplyGameSettingsAction::Settings request;
    request.userId = settingsUser;
    request.overlayEnabled = false;
    // Keeping 13 and leaving out 14 gives the request both halves: the mark of 13 is deleted, then
    // the insert of a mark for 14 hits the trigger.
    request.dlcs = std::vector<GameReleaseKey>{GameReleaseKey("qov_13")};
    request.playTasks = std::unordered_set<PlayTask>{PlayTask(GameReleaseKey("qov_12"), settingsUser, 1, tool, nullOpt,
                                                              std::string("x"), PlayTaskType::Custom, true)};
    const service_library::LogCapture capture;
    deliver(ApplyGameSettingsAction(GameReleaseKey("qov_12"), request));

    EXPECT_TRUE(loggedAt(capture, 3, "Error during the application of game settings for 'qov_12'."));
    EXPECT_TRUE(committedRows("SELECT id FROM PlayTasks").empty());
    // RAISE(ABORT) undoes only the failing statement in SQLite. The mark of 13, deleted before it,
    // can be back only if the whole transaction was rolled back.
    EXPECT_EQ(committedRows("SELECT baseProductId, dlcProductId FROM ManuallyUninstalledDlcs"),
              std::vector<std::string>{"12|13"});
    EXPECT_EQ(settingsRows(), before);
    EXPECT_TRUE(product_management::InstalledProducts::Instance().product(ProductId("12")).settings.overlayEnabled);
    EXPECT_TRUE(m_updates.empty());
}

}  // namespace
}  // namespace tolvan::user_library
