/*
 * Turns requests about linked executables into database changes, signals and answering actions.
 * Linking takes two steps: a visit emits findExecutable, and the answer comes back through
 * linkExecutable, which either stores the file or hands it to the pages. Whether a play-task id is
 * present decides between the two, so the id must survive the round trip unchanged. Launching
 * loads one play task and branches on its type. The database is the only state shared by these
 * operations, and changes to it are announced after they are written.
 */
#include "user_library/PlayTaskManager.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/GameSettingsActions.h"
#include "fundamentals/PlayTaskId.h"
#include "fundamentals/SupportedPlatform.h"
#include "message_queues/GameDataChangedPush.h"
#include "offline_products/LaunchAction.h"
#include "preferences/Preferences.h"
#include "product_management/ProductSettings.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "user_library/PlayTaskActions.h"
#include "user_library/internals/LinkedExecutables.h"
#include "user_library/internals/SynchronizerOperations.h"

#include <set>
#include <utility>

namespace tolvan::user_library {

using fundamentals::GameReleaseKey;
using internals::LinkedExecutableCheck;
using service_library::Logger;

namespace {

// Names both the database object and the executor's operation of the pruning.
constexpr const char* playTaskPruningName = "Pruning non-existing linked executables";
constexpr const char* customPlayTaskName = "Custom play task";
constexpr const char* genericGameName = "Generic";

// The play-task id the pages know of the only task a linked executable of a hand-added game is.
constexpr unsigned int linkedExecutableOrder = 1;

// Cuts after the last slash: "/games/demo/run.sh" gives "run.sh". A path without a slash comes
// back whole, and one that ends in a slash gives an empty string.
std::string fileNameOf(const std::string& path)
{
    const std::string::size_type separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Deletes task by task and returns the releases that lost at least one. The set names a release
// once, even if several of its tasks went. It runs on a worker, so it opens a database object of
// its own and takes the user id as a value instead of asking the manager.
std::set<GameReleaseKey> pruneLinkedExecutables(unsigned long long userId)
{
    product_storage::tolvan_db::TolvanDb database(playTaskPruningName);
    std::set<GameReleaseKey> pruned;
    for (const auto& [key, tasks] : sql_fundamentals::allPlayTasksFor(database.session(), userId)) {
        // Tasks of games from other platforms stay, even when they are custom ones whose file is
        // gone.
        if (key.platform() != fundamentals::known_platform::Generic) {
            continue;
        }
        for (const sql_fundamentals::PlayTask& task : tasks) {
            // A task without a stored path is checked as an empty path, so the check alone decides
            // whether it stays.
            const std::string path = task.executablePath().valueOr(std::string());
            if (internals::checkLinkedExecutable(path) == LinkedExecutableCheck::Runnable) {
                continue;
            }
            sql_fundamentals::deleteEntry(database.session(), task);
            pruned.insert(key);
        }
    }
    database.release();
    return pruned;
}

}  // namespace

PlayTaskManager::PlayTaskManager(std::function<unsigned long long()> userIdProvider)
    : m_userIdProvider(std::move(userIdProvider))
{
}

PlayTaskManager::~PlayTaskManager() = default;

void PlayTaskManager::handleAction(const communication::Action& action)
{
    // Double dispatch: the action calls back the visit overload for its own type.
    action.execute(*this);
}

// Sorts out a cancelled choice, an empty path, a wrong platform and an unusable file, in that
// order, before it acts. Each of these cases returns early, so the end of the method is reached
// only with a file that passed the check.
void PlayTaskManager::linkExecutable(const GameReleaseKey& releaseKey,
                                     const fundamentals::Optional<unsigned int>& playTaskId,
                                     const fundamentals::Optional<std::string>& path)
{
    if (!path) {
        // The id tells that the pages are editing a task, so they get the cancellation as an
        // answer without a path. Without an id there is nothing to answer, and a log line is
        // enough.
        if (playTaskId) {
            publishAction<ExecutableSelectedAction>(releaseKey, *playTaskId, fundamentals::nullOpt);
            return;
        }
        Logger::Info("Failed to link executable with no path, user '{}' and game '{}'.", m_userIdProvider(),
                     releaseKey.str());
        return;
    }
    if (path->empty()) {
        Logger::Info("Failed to link executable with no path, user '{}' and game '{}'.", m_userIdProvider(),
                     releaseKey.str());
        return;
    }
    // Only a game the user added by hand is played through a file of the user's choosing; every
    // other game has play tasks of its own that the pages edit.
    if (!playTaskId && releaseKey.platform() != fundamentals::known_platform::Generic) {
        Logger::Error("Can't link executable to non-generic game '{}'.", releaseKey.str());
        return;
    }
    // Checked ahead of the split below, so that neither the database nor the pages receive a path
    // that is missing or not executable.
    switch (internals::checkLinkedExecutable(*path)) {
    case LinkedExecutableCheck::Missing:
        Logger::Error("Can't link non executable file, because it doesn't exist: {}.", *path);
        return;
    case LinkedExecutableCheck::NotExecutable:
        Logger::Error("Can't link non executable file, because it is not executable: {}.", *path);
        return;
    case LinkedExecutableCheck::Runnable:
        break;
    }
    // With an id nothing is written here: the path travels back together with the id it was asked
    // for.
    if (playTaskId) {
        publishAction<ExecutableSelectedAction>(releaseKey, *playTaskId, *path);
    } else {
        storeLinkedExecutable(releaseKey, *path);
    }
    // Published for both branches. If storing throws, this line is skipped and no success is
    // announced.
    publishAction<ExecutableFileLinkedAction>(releaseKey);
}

void PlayTaskManager::storeLinkedExecutable(const GameReleaseKey& releaseKey, const std::string& path)
{
    const unsigned long long userId = m_userIdProvider();
    {
        // Settings and task are one change: a failing task store leaves no settings behind.
        product_storage::tolvan_db::TolvanDb database("Adding a new play task for linked executable.");
        auto& session = database.session();
        internals::runAllOrNothing(session, "Linking an executable", [&] {
            session << product_management::ProductSettings(releaseKey, false, false, false, false, true);
            // The order is always 1, so linking another file for the same game and user addresses
            // the same play task instead of adding a second one.
            session << sql_fundamentals::PlayTask(releaseKey, userId, linkedExecutableOrder, path, std::string(),
                                                  fileNameOf(path), sql_fundamentals::PlayTaskType::Custom, true);
        });
        database.release();
    }
    // Both announcements wait until the database scope has ended. A failing store throws before
    // this point, so a game is not reported as installed without its link.
    publishAction<communication::NotifyGameInstalledAction>(releaseKey, communication::GameReleaseKeys{releaseKey});
    communication::message_queues::pushGenericGameDataChangedForGrk(releaseKey);
}

void PlayTaskManager::cleanupLinkedExecutables(scheduling::OperationExecutor& executor)
{
    // Read on the calling thread and captured by value: the worker never touches the manager, and
    // a change of user during the run does not redirect the deletions.
    const unsigned long long userId = m_userIdProvider();
    // The three callbacks are the work, the handling of its result and the handling of its
    // failure; the set returned by the first is what the second receives.
    executor.runProducer(
        playTaskPruningName, [userId](const fundamentals::AbortSignal&) { return pruneLinkedExecutables(userId); },
        [userId](std::set<GameReleaseKey>&& pruned) {
            Logger::Debug("Pruned {} linked executables for user {}.", pruned.size(), userId);
            // Also called with an empty set when nothing was pruned.
            communication::message_queues::pushGenericGameDataChangedForGrk(pruned);
        },
        [](const std::exception& error) {
            Logger::Error("Error while pruning linked executables table, error {}",
                          error_handling::shortErrorMessage(error));
        });
}

void PlayTaskManager::visit(const LinkExecutableAction& action)
{
    // The missing id comes back with the chosen file and makes linkExecutable store it.
    internals::runVisitKeepingFailures("PlayTaskManager::visit(LinkExecutableAction)",
                                       [&] { emit findExecutable(action.key(), fundamentals::nullOpt); });
}

void PlayTaskManager::visit(const SelectExecutableAction& action)
{
    // The same question with an id: a request for task 3 comes back with 3 and is answered by an
    // ExecutableSelectedAction for task 3.
    internals::runVisitKeepingFailures("PlayTaskManager::visit(SelectExecutableAction)", [&] {
        emit findExecutable(action.key(), fundamentals::Optional<unsigned int>(action.playTaskId()));
    });
}

void PlayTaskManager::visit(const RemoveExecutablesAction& action)
{
    internals::runVisitKeepingFailures("PlayTaskManager::visit(RemoveExecutablesAction)", [&] {
        const GameReleaseKey key = action.key();
        {
            product_storage::tolvan_db::TolvanDb database("Removing all executables for a release.");
            // The entity is built from release and user alone, so no task ids have to be known
            // here.
            sql_fundamentals::deleteEntry(database.session(), sql_fundamentals::UserPlayTasks(key, m_userIdProvider()));
            database.release();
        }
        communication::message_queues::pushGenericGameDataChangedForGrk(key);
    });
}

void PlayTaskManager::visit(const communication::LaunchPlayTaskAction& action)
{
    internals::runVisitKeepingFailures("PlayTaskManager::visit(LaunchPlayTaskAction)", [&] {
        // Asked outside the try block because the handler below logs it too.
        const unsigned long long userId = m_userIdProvider();
        // Caught this close to the launch so that the log line can name the game and the user.
        try {
            launchPlayTask(action, userId);
        } catch (const std::exception& error) {
            Logger::Error("Failed to launch play-task for game '{}' and user '{}'. {}", action.key().str(), userId,
                          error_handling::shortErrorMessage(error));
        }
    });
}

// Picks the task, loads it, and then either passes it on to a platform or builds a launch request
// from it. Failed checks are logged and end the launch; exceptions are left to the calling visit.
void PlayTaskManager::launchPlayTask(const communication::LaunchPlayTaskAction& action, unsigned long long userId)
{
    const GameReleaseKey key = action.key();
    product_storage::tolvan_db::TolvanDb database("Checking for play tasks");
    const sql_fundamentals::PlayTask primary = sql_fundamentals::primaryPlayTask(database.session(), key, userId);
    // An id in the action wins over the primary task: with a primary of order 1, an action for 3
    // starts 3, and an action without an id starts 1. The primary task is read in both cases.
    const unsigned int order = action.playTaskId() ? action.playTaskId()->value() : primary.order();
    // Holds only its identity so far; type, path, arguments and label are valid after the load
    // below, which the entry check guards.
    sql_fundamentals::PlayTask task(key, userId, order);
    if (!sql_fundamentals::hasEntry(database.session(), task)) {
        Logger::Error("No play task found for game '{}' and user '{}' of ID '{}'", key.str(), userId, order);
        return;
    }
    database.session() >> task;
    database.release();

    if (task.type() != sql_fundamentals::PlayTaskType::Custom) {
        // Only the Qov action carries the task id and the launch options; the action for other
        // platforms names just the game.
        if (key.platform() == fundamentals::known_platform::Qov) {
            publishAction<communication::QovLaunchGameAction>(key, fundamentals::PlayTaskId(order),
                                                              action.launchOptions());
        } else {
            publishAction<external_platforms::ExternalLaunchGameAction>(key);
        }
        return;
    }
    // The stored path came from the pages: it is checked again right before it is started.
    const std::string path = task.executablePath().valueOr(std::string());
    switch (internals::checkLinkedExecutable(path)) {
    case LinkedExecutableCheck::Missing:
        Logger::Error("Play task executable doesn't exist: {}.", path);
        return;
    case LinkedExecutableCheck::NotExecutable:
        Logger::Error("Play task executable can't be run: {}.", path);
        return;
    case LinkedExecutableCheck::Runnable:
        break;
    }
    const std::string workingDirectory = internals::linkedExecutableWorkingDirectory(path);
    // A local copy: the options of this launch are joined to it and do not change the stored task.
    std::string arguments = task.commandLineArgs().valueOr(std::string());
    if (action.launchOptions()) {
        offline_products::concatenateLaunchParameters(arguments, *action.launchOptions());
    }
    // The game name is "Generic" for every custom task, whatever the platform, while the label
    // falls back to "Custom play task" only when the task has none.
    offline_products::LaunchAction launch(offline_products::LaunchType::File,
                                          offline_products::LaunchCategory::LinkedExecutable, genericGameName,
                                          task.label().valueOr(std::string(customPlayTaskName)), path, arguments,
                                          workingDirectory, std::string(), false, false, false, {});
    const game_tracking::LaunchRequest request(std::move(launch), task.gameReleaseKey(), workingDirectory,
                                               fundamentals::nullOpt, preferences::Preferences::Instance().language(),
                                               genericGameName, std::string());
    // The start itself is left to the receiver of the signal.
    emit launchCustomPlayTaskExecutable(request);
}

}  // namespace tolvan::user_library
