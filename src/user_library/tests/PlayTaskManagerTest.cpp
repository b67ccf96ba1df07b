/*
 * Drives the play task manager through linking, unlinking, pruning and launching, against a test
 * database and files in a temporary folder. The manager tests store or link tasks and then compare
 * committed rows, published actions, pushed game-data changes, log lines and the manager's two
 * signals, which the fixture collects in vectors. Reading the actions or the changes also empties
 * them, so a later check sees just what happened since the last read. The tests at the end need no
 * manager: they call the working directory rule and the executable check directly.
 */
#include "user_library/PlayTaskManager.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "file_system/tests/FileSystemTestSupport.h"
#include "fundamentals/PlayTaskId.h"
#include "scheduling/OperationExecutor.h"
#include "sql_fundamentals/PlayTask.h"
#include "test_support/TemporaryDirectory.h"
#include "user_library/internals/LinkedExecutables.h"
#include "user_library/tests/PlayTaskTestSupport.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::nullOpt;
using fundamentals::Optional;
using internals::LinkedExecutableCheck;
using sql_fundamentals::PlayTask;
using sql_fundamentals::PlayTaskType;
using testing_support::loggedAt;
using testing_support::writeProgram;

// One of the two users the fixture inserts. The manager acts for this one; rows of user 32 stand
// for somebody else's tasks, which it must leave alone.
constexpr unsigned long long playTaskUser = 31;

// Gives one row per task as key|user|order|path|arguments|label|type|primary. A NULL shows as '-',
// which keeps it apart from an empty string: a linked tool reads "...|tool||tool|Custom|true"
// because its arguments are stored as empty, not as NULL. The LEFT JOIN keeps tasks that have no
// launch parameters, and the fixed order lets the tests compare whole vectors.
const char* const playTaskRowsSql =
    "SELECT t.gameReleaseKey, ifnull(t.userId, '-'), t.\"order\", ifnull(p.executablePath, '-'), "
    "ifnull(p.commandLineArgs, '-'), ifnull(p.label, '-'), y.type, t.isPrimary FROM PlayTasks t "
    "JOIN PlayTaskTypes y ON y.id = t.typeId LEFT JOIN PlayTaskLaunchParameters p ON p.playTaskId = t.id "
    "ORDER BY t.gameReleaseKey, t.userId, t.\"order\"";

class PlayTaskManagerTest : public testing_support::UserDataDatabaseTest {
protected:
    // The users have to exist before a test stores tasks for them. The database is released again
    // once they are in, as it is after each later use by a test, so that the manager finds it
    // free. The two slots turn the manager's signals into plain vectors the tests can compare.
    PlayTaskManagerTest()
    {
        execute("INSERT INTO Users (id) VALUES (31), (32)");
        m_database->release();
        registry().serviceCalls();
        QObject::connect(&m_manager, &PlayTaskManager::launchCustomPlayTaskExecutable,
                         [this](const game_tracking::LaunchRequest& request) { m_launches.push_back(request); });
        QObject::connect(&m_manager, &PlayTaskManager::findExecutable,
                         [this](const GameReleaseKey& key, const Optional<unsigned int>& id) {
                             m_finds.push_back(fmt::format("{} {}", key.str(), id ? std::to_string(*id) : "none"));
                         });
    }

    // This body runs before the members are destroyed, so the executor is shut down while
    // m_manager and the message queue still exist.
    ~PlayTaskManagerTest() override
    {
        m_executor.shutdown();
        registry().serviceCalls();
    }

    static communication::ClientMonitorRegistry& registry() { return communication::ClientMonitorRegistry::Instance(); }

    // Writes the task straight to the database, past the manager's own checks. That is how the
    // tests get tasks linkExecutable would refuse, such as one with a missing file or one of
    // another user.
    void store(const PlayTask& task)
    {
        m_database->reacquire();
        session() << task;
        m_database->release();
    }

    std::vector<std::string> playTaskRows() { return committedRows(playTaskRowsSql); }

    std::vector<std::string> settingsRows()
    {
        return committedRows("SELECT gameReleaseKey, autoUpdate, cloudStorage, overlay, desktopShortcut, "
                             "customLaunchParameters, ifnull(selectedBuildId, '-') FROM ProductSettings");
    }

    // The keys of the generic game-data changes pushed so far, one entry per push.
    std::vector<std::string> genericChanges()
    {
        std::vector<std::string> pushes;
        // Popping until the queue is empty makes each call consume what it reports: a second call
        // returns just the pushes that came after the first. Several tests use this to discard
        // changes from their setup.
        while (auto event = m_gameData.queue()->tryPop()) {
            // Events with other reasons are taken off the queue too, but leave no entry in the
            // result.
            if (!event->reasons.contains(client_base::GameDataChangedReason::GenericGameChange)) {
                continue;
            }
            std::vector<std::string> keys;
            for (const auto& key : event->gameReleaseKeys) {
                keys.push_back(key.str());
            }
            // The keys of one push are joined by a space, so "generic_1 generic_2" is a single
            // push for two games, while two pushes would give two strings.
            pushes.push_back(fmt::format("{}", fmt::join(keys, " ")));
        }
        return pushes;
    }

    // Runs the queued work in rounds until the executor reports that it is empty. The condition is
    // checked again after each round, so work queued by a running operation is run as well.
    void runExecutor()
    {
        while (!m_executor.empty()) {
            m_executor.runConsumers(std::chrono::milliseconds(100));
        }
    }

    std::string binPath(const std::string& name) const { return (m_files / "bin" / name).string(); }

    test_support::TemporaryDirectory m_files;
    // Declared before m_manager, so the queue is registered before the manager is constructed and
    // is still there when the manager is destroyed.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    scheduling::OperationExecutor m_executor{"Generic Executor", 3};
    PlayTaskManager m_manager{[] { return playTaskUser; }};
    testing_support::PlayTaskActionLog m_actions;
    std::vector<game_tracking::LaunchRequest> m_launches;
    // One "key id" string per request for a file, with "none" in place of the id when the request
    // names no play task.
    std::vector<std::string> m_finds;
};

TEST_F(PlayTaskManagerTest, ALinkedFileBecomesTheOnlyPlayTaskOfAHandAddedGame)
{
    const GameReleaseKey game("generic_5");
    const std::string tool = writeProgram(binPath("tool"), 0755);
    // Without a play task id the file is linked to the game itself, and the manager stores the
    // task.
    m_manager.linkExecutable(game, nullOpt, tool);

    // The label comes from the file name, the arguments are empty, and the task is the primary one
    // with order 1.
    EXPECT_EQ(playTaskRows(), std::vector<std::string>{"generic_5|31|1|" + tool + "||tool|Custom|true"});
    // Linking also creates the game's settings row, in which customLaunchParameters is the one
    // switch that is on.
    EXPECT_EQ(settingsRows(), std::vector<std::string>{"generic_5|false|false|false|false|true|-"});
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"NotifyGameInstalled(generic_5, [generic_5])",
                                                          "ExecutableFileLinked(generic_5)"}));
    EXPECT_EQ(genericChanges(), std::vector<std::string>{"generic_5"});

    // Another file takes the same slot; a link through a symbolic link counts as its target.
    const std::string other = writeProgram(binPath("other"), 0755);
    std::filesystem::create_symlink(other, binPath("shortcut"));
    m_manager.linkExecutable(game, nullOpt, binPath("shortcut"));
    // The checks follow the symbolic link, but the stored path and the label are those of the
    // link: "shortcut", not "other". There is still one row with order 1, so the first link was
    // replaced and not added to.
    EXPECT_EQ(playTaskRows(),
              std::vector<std::string>{"generic_5|31|1|" + binPath("shortcut") + "||shortcut|Custom|true"});
}

TEST_F(PlayTaskManagerTest, ALinkWhoseTaskCannotBeStoredKeepsNoSettingsEither)
{
    const std::string tool = writeProgram(binPath("tool"), 0755);
    m_database->reacquire();
    // The trigger makes SQLite refuse the task's insert, which is the failure in the middle of a
    // link: the settings belong to the same link and must not remain without the task.
    execute("CREATE TRIGGER RefusePlayTasks BEFORE INSERT ON PlayTasks BEGIN SELECT RAISE(ABORT, 'tasks refused'); "
            "END");
    m_database->release();
    // The error reaches the caller here, unlike in the unlinking action further down. No action
    // and no change may go out for a link that was not stored.
    EXPECT_THROW(m_manager.linkExecutable(GameReleaseKey("generic_5"), nullOpt, tool), std::exception);
    EXPECT_TRUE(playTaskRows().empty());
    EXPECT_TRUE(settingsRows().empty());
    EXPECT_TRUE(m_actions.take().empty());
    EXPECT_TRUE(genericChanges().empty());
}

TEST_F(PlayTaskManagerTest, RefusedLinksStoreAndPublishNothing)
{
    // Mode 0744 lets the owner execute and the other classes just read; 0755 lets all three
    // classes execute. The first is refused even though the test's own user is the owner.
    writeProgram(binPath("owner-only"), 0744);
    writeProgram(binPath("plain"), 0644);
    writeProgram(binPath("tool"), 0755);
    std::filesystem::create_directories(m_files / "folder");
    std::filesystem::create_symlink(m_files / "folder", binPath("folder-link"));
    // Nothing creates "nowhere", so this link exists while its target does not.
    std::filesystem::create_symlink(m_files / "nowhere", binPath("dangling"));
    // One refused link and the log entry it has to leave: the priority and the text.
    struct Row {
        const char* name;
        GameReleaseKey key;
        Optional<std::string> path;
        int priority;
        std::string line;
    };
    const std::string missing = (m_files / "nope").string();
    // The messages name the path as it was given, so a dangling link is reported under its own
    // path and not under its target's. Folders count as not executable, also when reached through
    // a link. The last two rows use the runnable tool, which leaves the game's key as the sole
    // reason for the refusal.
    const std::vector<Row> rows = {
        {"execute bit for the owner only", GameReleaseKey("generic_5"), binPath("owner-only"), 3,
         "Can't link non executable file, because it is not executable: " + binPath("owner-only") + "."},
        {"no execute bit", GameReleaseKey("generic_5"), binPath("plain"), 3,
         "Can't link non executable file, because it is not executable: " + binPath("plain") + "."},
        {"missing file", GameReleaseKey("generic_5"), missing, 3,
         "Can't link non executable file, because it doesn't exist: " + missing + "."},
        {"dangling link", GameReleaseKey("generic_5"), binPath("dangling"), 3,
         "Can't link non executable file, because it doesn't exist: " + binPath("dangling") + "."},
        {"a folder", GameReleaseKey("generic_5"), (m_files / "folder").string(), 3,
         "Can't link non executable file, because it is not executable: " + (m_files / "folder").string() + "."},
        {"a link to a folder", GameReleaseKey("generic_5"), binPath("folder-link"), 3,
         "Can't link non executable file, because it is not executable: " + binPath("folder-link") + "."},
        {"empty path", GameReleaseKey("generic_5"), std::string(), 6,
         "Failed to link executable with no path, user '31' and game 'generic_5'."},
        {"cancelled without a play task", GameReleaseKey("generic_5"), nullOpt, 6,
         "Failed to link executable with no path, user '31' and game 'generic_5'."},
        {"a store game", GameReleaseKey("qov_12"), binPath("tool"), 3,
         "Can't link executable to non-generic game 'qov_12'."},
        {"another platform's game", GameReleaseKey("steam_4"), binPath("tool"), 3,
         "Can't link executable to non-generic game 'steam_4'."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row keeps an earlier row's entry from satisfying a later one; the
        // empty path and the cancelled choice expect the very same line.
        const service_library::LogCapture capture;
        m_manager.linkExecutable(row.key, nullOpt, row.path);
        EXPECT_TRUE(loggedAt(capture, row.priority, row.line));
        EXPECT_TRUE(m_actions.take().empty());
    }
    EXPECT_TRUE(playTaskRows().empty());
    EXPECT_TRUE(settingsRows().empty());
    EXPECT_TRUE(genericChanges().empty());
}

TEST_F(PlayTaskManagerTest, AChoiceForAPlayTaskOfThePagesGoesBackToThemUnstored)
{
    const GameReleaseKey game("generic_5");
    const std::string tool = writeProgram(binPath("tool"), 0755);

    // With a play task id, a cancelled choice is an answer the pages wait for, so it is passed on
    // as "none". The same missing path without an id is logged as a failure.
    m_manager.linkExecutable(game, 3U, nullOpt);
    EXPECT_EQ(m_actions.take(), std::vector<std::string>{"ExecutableSelected(generic_5, 3, none)"});

    // A chosen file gives two actions, first the selection for the pages and then the notice that
    // a file was linked. A cancelled choice gives the first alone.
    m_manager.linkExecutable(game, 3U, tool);
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"ExecutableSelected(generic_5, 3, " + tool + ")",
                                                          "ExecutableFileLinked(generic_5)"}));
    // Tasks the pages edit may belong to any game.
    m_manager.linkExecutable(GameReleaseKey("qov_12"), 2U, tool);
    EXPECT_EQ(m_actions.take(), (std::vector<std::string>{"ExecutableSelected(qov_12, 2, " + tool + ")",
                                                          "ExecutableFileLinked(qov_12)"}));
    // The checks hold for them too.
    writeProgram(binPath("plain"), 0644);
    m_manager.linkExecutable(game, 3U, binPath("plain"));
    EXPECT_TRUE(m_actions.take().empty());

    EXPECT_TRUE(playTaskRows().empty());
    EXPECT_TRUE(settingsRows().empty());
}

TEST_F(PlayTaskManagerTest, ThePagesRequestsAskTheShellForAFile)
{
    // Drops whatever was recorded before the requests under test.
    m_actions.take();
    m_manager.handleAction(LinkExecutableAction(GameReleaseKey("generic_5")));
    m_manager.handleAction(SelectExecutableAction(GameReleaseKey("qov_12"), 4));
    // Both requests end in the findExecutable signal. Linking carries no play task id, while
    // selecting passes on the id it was given, here 4.
    EXPECT_EQ(m_finds, (std::vector<std::string>{"generic_5 none", "qov_12 4"}));
}

TEST_F(PlayTaskManagerTest, UnlinkingRemovesTheUsersAndTheSharedTasksOfTheGame)
{
    const std::string tool = writeProgram(binPath("tool"), 0755);
    // Four tasks, each differing from the first in what decides its fate: the user's own, a shared
    // one without a user, one of user 32 and one of another game.
    store(PlayTask(GameReleaseKey("generic_5"), playTaskUser, 1, tool, std::string(), std::string("tool"),
                   PlayTaskType::Custom, true));
    store(PlayTask(GameReleaseKey("generic_5"), nullOpt, 2, tool, std::string(), std::string("shared"),
                   PlayTaskType::BuiltIn, false));
    store(PlayTask(GameReleaseKey("generic_5"), 32ULL, 1, tool, std::string(), std::string("theirs"),
                   PlayTaskType::Custom, true));
    store(PlayTask(GameReleaseKey("generic_6"), playTaskUser, 1, tool, std::string(), std::string("kept"),
                   PlayTaskType::Custom, true));
    genericChanges();

    m_manager.handleAction(RemoveExecutablesAction(GameReleaseKey("generic_5")));
    // The first two are gone, the user's own and the shared one. The other user's task for the
    // same game stays, and so does generic_6.
    EXPECT_EQ(playTaskRows(), (std::vector<std::string>{"generic_5|32|1|" + tool + "||theirs|Custom|true",
                                                        "generic_6|31|1|" + tool + "||kept|Custom|true"}));
    EXPECT_EQ(genericChanges(), std::vector<std::string>{"generic_5"});

    // A failure stays in the manager's log: the bus goes on offering the action to other monitors.
    m_database->reacquire();
    // From here on SQLite refuses to delete tasks, so the next removal fails inside the database.
    execute("CREATE TRIGGER KeepPlayTasks BEFORE DELETE ON PlayTasks BEGIN SELECT RAISE(ABORT, 'kept'); END");
    m_database->release();
    const service_library::LogCapture capture;
    EXPECT_NO_THROW(m_manager.handleAction(RemoveExecutablesAction(GameReleaseKey("generic_6"))));
    EXPECT_TRUE(loggedAt(capture, 3, "PlayTaskManager::visit(RemoveExecutablesAction) failed: "));
    // Both remaining rows are untouched, and since nothing was removed no change is pushed.
    EXPECT_EQ(playTaskRows().size(), 2U);
    EXPECT_TRUE(genericChanges().empty());
}

TEST_F(PlayTaskManagerTest, PruningRemovesTheTasksOfHandAddedGamesThatCanNoLongerRun)
{
    const std::string kept = writeProgram(binPath("kept"), 0755);
    const std::string plain = writeProgram(binPath("plain"), 0644);
    const std::string gone = (m_files / "gone").string();
    // Three tasks that cannot run, each for its own reason: an empty path, a missing file and a
    // file without execute bits. After them come the tasks that must stay: a runnable one, one of
    // another platform and one of user 32, the last two with a missing file as well.
    store(PlayTask(GameReleaseKey("generic_1"), playTaskUser, 1, std::string(), std::string(), std::string("empty"),
                   PlayTaskType::Custom, true));
    store(PlayTask(GameReleaseKey("generic_1"), playTaskUser, 2, gone, std::string(), std::string("gone"),
                   PlayTaskType::Custom, false));
    store(PlayTask(GameReleaseKey("generic_2"), playTaskUser, 1, plain, std::string(), std::string("plain"),
                   PlayTaskType::Custom, true));
    store(PlayTask(GameReleaseKey("generic_3"), playTaskUser, 1, kept, std::string(), std::string("kept"),
                   PlayTaskType::Custom, true));
    store(PlayTask(GameReleaseKey("steam_4"), playTaskUser, 1, gone, std::string(), std::string("other platform"),
                   PlayTaskType::Custom, true));
    store(PlayTask(GameReleaseKey("generic_7"), 32ULL, 1, gone, std::string(), std::string("another user's"),
                   PlayTaskType::Custom, true));
    genericChanges();

    const service_library::LogCapture capture;
    // The pruning is handed to the executor, so its results are checked after runExecutor has
    // worked off the queue. The capture above has to span both calls to hold the log line.
    m_manager.cleanupLinkedExecutables(m_executor);
    runExecutor();
    // Three rows go but the log says 2: generic_1 loses two tasks and generic_2 one, so the number
    // counts games and not tasks.
    EXPECT_TRUE(loggedAt(capture, 7, "Pruned 2 linked executables for user 31."));
    EXPECT_EQ(playTaskRows(), (std::vector<std::string>{"generic_3|31|1|" + kept + "||kept|Custom|true",
                                                        "generic_7|32|1|" + gone + "||another user's|Custom|true",
                                                        "steam_4|31|1|" + gone + "||other platform|Custom|true"}));
    // All pruned games share one push, and generic_1 appears in it once despite its two tasks.
    EXPECT_EQ(genericChanges(), std::vector<std::string>{"generic_1 generic_2"});
}

TEST_F(PlayTaskManagerTest, ALaunchFollowsTheTypeOfThePlayTask)
{
    const std::string tool = writeProgram(binPath("tool"), 0755);
    writeProgram(binPath("plain"), 0644);
    const std::string gone = (m_files / "gone").string();
    // The tasks of generic_5 cover the launch cases by order: 1 has arguments but no label, 2 a
    // label but no arguments, 3 a missing file and 4 a file without execute bits.
    store(PlayTask(GameReleaseKey("generic_5"), playTaskUser, 1, tool, std::string("-a"), nullOpt, PlayTaskType::Custom,
                   true));
    store(PlayTask(GameReleaseKey("generic_5"), playTaskUser, 2, tool, nullOpt, std::string("Editor"),
                   PlayTaskType::Custom, false));
    store(PlayTask(GameReleaseKey("generic_5"), playTaskUser, 3, gone, nullOpt, nullOpt, PlayTaskType::Custom, false));
    store(PlayTask(GameReleaseKey("generic_5"), playTaskUser, 4, binPath("plain"), nullOpt, nullOpt,
                   PlayTaskType::Custom, false));
    store(PlayTask(GameReleaseKey("qov_12"), nullOpt, 1, std::string("/games/a"), nullOpt, std::string("Play"),
                   PlayTaskType::BuiltInPrimary, true));
    store(PlayTask(GameReleaseKey("qov_12"), nullOpt, 2, std::string("/games/b"), nullOpt, std::string("Other"),
                   PlayTaskType::BuiltIn, false));
    store(PlayTask(GameReleaseKey("steam_4"), nullOpt, 1, std::string("/games/s"), nullOpt, std::string("Play"),
                   PlayTaskType::BuiltInPrimary, true));
    m_actions.take();

    // One launch request and its outcome. An order without a value asks for the game's primary
    // task.
    struct Row {
        const char* name;
        GameReleaseKey key;
        Optional<unsigned int> order;
        Optional<std::string> parameters;
        // "launch name|arguments" for a custom launch, else the published action or the Error line.
        std::string outcome;
    };
    // Stored arguments come before the request's parameters with one space between: "-a" and "-b"
    // give "-a -b". A missing side adds no space, so "-b" alone stays "-b". A task without a label
    // is launched as "Custom play task". For qov_12 a missing order becomes 1, the primary task's.
    // For steam_4 neither an order nor "-x" appears in the published action. For generic_9 the
    // missing primary task is the reported error even though the request names order 1.
    const std::vector<Row> rows = {
        {"the primary custom task with parameters", GameReleaseKey("generic_5"), nullOpt, std::string("-b"),
         "launch Custom play task|-a -b"},
        {"a labelled task without arguments", GameReleaseKey("generic_5"), 2U, std::string("-b"), "launch Editor|-b"},
        {"a labelled task without parameters", GameReleaseKey("generic_5"), 2U, nullOpt, "launch Editor|"},
        {"a store game's built-in task", GameReleaseKey("qov_12"), 2U, std::string("-x"),
         "QovLaunchGame(qov_12, 2, -x)"},
        {"the store game's primary task", GameReleaseKey("qov_12"), nullOpt, nullOpt, "QovLaunchGame(qov_12, 1, none)"},
        {"another platform's game", GameReleaseKey("steam_4"), nullOpt, std::string("-x"),
         "ExternalLaunchGame(steam_4)"},
        {"a file that is gone", GameReleaseKey("generic_5"), 3U, nullOpt,
         "error Play task executable doesn't exist: " + gone + "."},
        {"a file that lost its execute bits", GameReleaseKey("generic_5"), 4U, nullOpt,
         "error Play task executable can't be run: " + binPath("plain") + "."},
        {"an order without a task", GameReleaseKey("generic_5"), 7U, nullOpt,
         "error No play task found for game 'generic_5' and user '31' of ID '7'"},
        {"a game without a primary task", GameReleaseKey("generic_9"), 1U, nullOpt,
         "error Failed to launch play-task for game 'generic_9' and user '31'. Could not retrieve primary play task "
         "for user '31' and game 'generic_9'."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The slot appends to this vector, so it is emptied for each row; the checks below expect
        // one launch or none.
        m_launches.clear();
        const service_library::LogCapture capture;
        Optional<fundamentals::PlayTaskId> order;
        if (row.order) {
            order = fundamentals::PlayTaskId(*row.order);
        }
        m_manager.handleAction(communication::LaunchPlayTaskAction(row.key, order, row.parameters));
        // Taken before the branches, so that a row's actions are consumed whatever outcome it
        // expects and cannot show up in the next row.
        const auto published = m_actions.take();
        if (row.outcome.starts_with("launch ")) {
            // An assertion that ends the test, because front() on an empty vector is undefined.
            ASSERT_EQ(m_launches.size(), 1U);
            const auto& request = m_launches.front();
            const auto& launch = request.launchAction;
            EXPECT_EQ("launch " + launch.name + "|" + launch.arguments, row.outcome);
            EXPECT_EQ(launch.path, tool);
            // The program starts in the folder that holds it, and the same folder is given as the
            // install folder.
            EXPECT_EQ(launch.workingDirectory, (m_files / "bin").string());
            EXPECT_EQ(launch.type, offline_products::LaunchType::File);
            EXPECT_EQ(launch.category, offline_products::LaunchCategory::LinkedExecutable);
            EXPECT_EQ(launch.productName, "Generic");
            EXPECT_FALSE(launch.isPrimary || launch.isHidden || launch.runAsAdmin);
            EXPECT_EQ(request.releaseKey, row.key);
            EXPECT_EQ(request.installFolder, (m_files / "bin").string());
            EXPECT_FALSE(request.buildId.hasValue());
            EXPECT_EQ(request.gameName, "Generic");
            EXPECT_TRUE(published.empty());
        } else if (row.outcome.starts_with("error ")) {
            // The prefix "error " has six characters; what follows is the log line itself.
            EXPECT_TRUE(loggedAt(capture, 3, row.outcome.substr(6)));
            EXPECT_TRUE(m_launches.empty());
            EXPECT_TRUE(published.empty());
        } else {
            EXPECT_EQ(published, std::vector<std::string>{row.outcome});
            EXPECT_TRUE(m_launches.empty());
        }
    }
}

TEST(LinkedExecutableWorkingDirectoryTest, ABundleRunsInsideItselfAndAFileInItsFolder)
{
    struct Row {
        const char* path;
        const char* folder;
    };
    // The path has to end in ".app", in lower case, to count as a bundle: "Tool.APP" and
    // "Tool.app.zip" are treated as files. A file's folder is what stands before the last slash,
    // which for "/tool" is an empty string.
    const Row rows[] = {
        {"/x/Tool.app", "/x/Tool.app/Contents/MacOS"},
        {"/x/Tool.APP", "/x"},
        {"/x/Tool.app.zip", "/x"},
        {"/x/y/tool", "/x/y"},
        {"/tool", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(internals::linkedExecutableWorkingDirectory(row.path), row.folder) << row.path;
    }
    // A path without a slash has no folder to run in and is refused with an exception.
    EXPECT_THROW(static_cast<void>(internals::linkedExecutableWorkingDirectory("tool")), error_handling::TracedError);
}

// Gives `user` read access alone through the file's access list; the mode bits keep showing
// execute for every class. False when the file system keeps no access lists.
bool allowReadingOnly(const std::string& path, uid_t user)
{
    // The binary form in which Linux keeps an access list in an extended attribute. An entry takes
    // 2 + 2 + 4 = 8 bytes and the list 4 + 5 * 8 = 44 with no padding, so sizeof(list) below is
    // the exact length the kernel reads.
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    // Marks the entries that name no particular user or group.
    constexpr std::uint32_t noId = 0xFFFFFFFFU;
    // Permissions add up from read 4, write 2 and execute 1. The named user gets 4, and the mask 5
    // leaves that at 4. With a mask present, the group bits of the mode show the mask, so 7, 5 and
    // 5 still read as 0755. The entries stand in the order of their tags, which the kernel
    // requires.
    struct List {
        std::uint32_t version = 2;
        Entry entries[5];
    } list{2,
           {{0x01, 7, noId},  // owner
            {0x02, 4, static_cast<std::uint32_t>(user)},
            {0x04, 5, noId},    // owning group
            {0x10, 5, noId},    // mask
            {0x20, 5, noId}}};  // others
    return ::setxattr(path.c_str(), "system.posix_acl_access", &list, sizeof(list), 0) == 0;
}

TEST(LinkedExecutableCheckTest, AFileThisUserMayNotRunIsRefusedThoughItsModeAllowsIt)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root can start the child of another user that this check needs.";
    }
    const test_support::TemporaryDirectory folder;
    const std::string denied = writeProgram(folder / "denied", 0755);
    const std::string allowed = writeProgram(folder / "allowed", 0755);
    if (!allowReadingOnly(denied, file_system::test::unprivilegedId)) {
        GTEST_SKIP() << "The temporary folder's file system keeps no access lists.";
    }
    ::chmod(folder.path().c_str(), 0711);
    // Root may run it; the other user, whom the access list allows only reading, may not.
    EXPECT_EQ(internals::checkLinkedExecutable(denied), LinkedExecutableCheck::Runnable);
    // The child's number tells what went wrong: 10 when the allowed file is refused, 11 when the
    // denied file is not reported as NotExecutable. The allowed file comes first to show that the
    // other user can get through the folder at all; otherwise a refusal of the second file would
    // say nothing about its access list.
    const int childResult = file_system::test::runUnprivileged([&] {
        if (internals::checkLinkedExecutable(allowed) != LinkedExecutableCheck::Runnable) {
            return 10;
        }
        return internals::checkLinkedExecutable(denied) == LinkedExecutableCheck::NotExecutable ? 0 : 11;
    });
    EXPECT_EQ(childResult, 0);
}

}  // namespace
}  // namespace tolvan::user_library
