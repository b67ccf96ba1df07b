/*
 * Checks how play tasks are stored, updated, read and removed, on a database file in the real
 * schema with its triggers. A task's slot is its game key, user and order. Built-in tasks are
 * shared, stored with a NULL user, while custom tasks belong to one user, and many tests here put
 * the two kinds into the same slot. Most write through store() or the session's stream operator
 * and then look at the rows with storedTask or row counts, so that a half-finished write shows up.
 */
#include "error_handling/TracedError.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/tests/LibraryTablesFixture.h"
#include "sql_fundamentals/tests/PlayTaskSamples.h"

#include <Poco/Exception.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <sstream>
#include <stdexcept>

namespace tolvan::sql_fundamentals {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::nullOpt;
using fundamentals::Optional;
using ::testing::HasSubstr;
using testing_support::game;
using testing_support::LibraryTablesTest;
using testing_support::task;
using Result = DatabaseOperationResult;
using Text = Optional<std::string>;

class PlayTasksTest : public LibraryTablesTest {
protected:
    // Passes when the action throws an error whose text contains the message; no error at all
    // counts as a failure.
    void expectThrows(const std::function<void()>& action, const std::string& message)
    {
        try {
            action();
            // Does not throw, so it never lands in the handlers below.
            ADD_FAILURE() << "no error";
        } catch (const Poco::Exception& error) {
            // Poco's what() gives just the name of the exception class; the message is in
            // displayText(). Poco::Exception derives from std::exception, so this handler has to
            // come first.
            EXPECT_THAT(error.displayText(), HasSubstr(message));
        } catch (const std::exception& error) {
            EXPECT_THAT(error.what(), HasSubstr(message));
        }
    }

    // One stored task as "user,type,isPrimary,label,arguments". It selects by order alone, so a
    // test should hold only one task with that order when it calls this.
    std::string storedTask(unsigned int order)
    {
        // Joining any text with NULL gives NULL in SQL, hence the ifnull calls. The LEFT JOIN
        // keeps a task that has no launch parameters.
        return text("SELECT ifnull(userId, 'NULL') || ',' || ptt.type || ',' || isPrimary || ',' || ifnull(label, "
                    "'NULL') || ',' || ifnull(commandLineArgs, 'NULL') FROM PlayTasks pt JOIN PlayTaskTypes ptt ON "
                    "pt.typeId = ptt.id LEFT JOIN PlayTaskLaunchParameters ON playTaskId = pt.id WHERE \"order\" = " +
                    std::to_string(order));
    }
};

struct PlayTaskRefusal {
    PlayTask task;
    // The full message, compared for equality and not searched for a part.
    std::string message;
};

class PlayTaskRefusalTest : public LibraryTablesTest, public ::testing::WithParamInterface<PlayTaskRefusal> {};

TEST_P(PlayTaskRefusalTest, IsInvalidDataAndWritesNothing)
{
    // Bad data comes back as an outcome and not as an exception, and it is found before the first
    // write: not even the game's key reaches ReleaseKeys.
    EXPECT_EQ(GetParam().task.store(m_session), DatabaseOperationOutcome(Result::InvalidData, GetParam().message));
    EXPECT_EQ(rows("PlayTasks"), 0);
    EXPECT_EQ(rows("ReleaseKeys"), 0);
}

// A custom task needs a real user, so both user 0 and no user are refused.
INSTANTIATE_TEST_SUITE_P(
    Tasks, PlayTaskRefusalTest,
    ::testing::Values(
        PlayTaskRefusal{task(0ULL, 1, PlayTaskType::Custom), "Failed to store play task due to invalid user ID."},
        PlayTaskRefusal{task(nullOpt, 1, PlayTaskType::Custom), "Failed to store play task due to invalid user ID."},
        // The platform is tested before the type.
        PlayTaskRefusal{task(5ULL, 1, PlayTaskType::Unknown, nullOpt, false, GameReleaseKey("unknown_1")),
                        "Failed to store play task due to invalid platform."},
        PlayTaskRefusal{task(5ULL, 1, PlayTaskType::Unknown),
                        "Failed to store play task due to invalid play task type."}));

TEST_F(PlayTasksTest, BuiltInTaskIsSharedWhateverUserItCarries)
{
    // User 5 is given here, but the row is stored with a NULL user and no Users row is made.
    const PlayTask builtIn = task(5ULL, 1, PlayTaskType::BuiltIn);
    EXPECT_EQ(builtIn.store(m_session).first, Result::Inserted);
    EXPECT_NE(builtIn.id(), 0U);
    EXPECT_EQ(storedTask(1), "NULL,BuiltIn,0,NULL,NULL");
    EXPECT_EQ(rows("Users"), 0);
    EXPECT_TRUE(builtIn.exists(m_session));
    // exists() finds the shared row whatever user the task carries, but remove() looks for a row
    // of user 5 and finds none. Only the same task without a user, below, deletes it.
    expectThrows([&] { builtIn.remove(m_session); },
                 "No play task record found to delete under the release key 'qov_1' and order '1'.");
    task(nullOpt, 1, PlayTaskType::BuiltIn).remove(m_session);
    EXPECT_EQ(rows("PlayTasks"), 0);
}

TEST_F(PlayTasksTest, StoreInsertsThenUpdates)
{
    const PlayTask first(game, 5ULL, 1, Text("a.exe"), Text("-x"), Text("Play"), PlayTaskType::Custom, false);
    EXPECT_EQ(first.store(m_session).first, Result::Inserted);
    EXPECT_EQ(rows("Users", "id = 5"), 1);
    EXPECT_EQ(storedTask(1), "5,Custom,0,Play,-x");

    // Without launch parameters the stored ones stay.
    EXPECT_EQ(PlayTask(game, 5ULL, 1, nullOpt, nullOpt, nullOpt, PlayTaskType::Custom, true).store(m_session).first,
              Result::Updated);
    // Only the primary flag changed, from 0 to 1; the label and the arguments are those of the
    // first store.
    EXPECT_EQ(storedTask(1), "5,Custom,1,Play,-x");
    // New parameters replace the whole row.
    EXPECT_EQ(PlayTask(game, 5ULL, 1, nullOpt, nullOpt, Text("Run"), PlayTaskType::Custom, true).store(m_session).first,
              Result::Updated);
    // Giving just a label is enough to replace the parameters as a whole: "-x" is gone, and so is
    // the executable path checked below.
    EXPECT_EQ(storedTask(1), "5,Custom,1,Run,NULL");
    EXPECT_EQ(rows("PlayTaskLaunchParameters"), 1);

    // Key, user and order are enough to find a task; the read fills in the rest.
    PlayTask read(game, 5ULL, 1);
    EXPECT_EQ(read.retrieve(m_session).first, Result::Retrieved);
    // The same id as after the first store: both updates kept the row.
    EXPECT_EQ(read.id(), first.id());
    EXPECT_EQ(read.type(), PlayTaskType::Custom);
    EXPECT_TRUE(read.isPrimary());
    EXPECT_EQ(read.label(), Text("Run"));
    EXPECT_FALSE(read.executablePath());
}

TEST_F(PlayTasksTest, RetrieveOfAMissingTask)
{
    // No user is a valid slot to ask for, the one of shared tasks, and the message prints it as
    // '<NULL>'.
    PlayTask missing(game, nullOpt, 3);
    EXPECT_EQ(missing.retrieve(m_session),
              DatabaseOperationOutcome(Result::MissingEntity,
                                       "Could not retrieve play task for user '<NULL>', order '3' and game 'qov_1'."));
}

TEST_F(PlayTasksTest, CustomTaskInASlotOfASharedTaskModifiesNothing)
{
    // The shared task takes order 1 of the game. The custom task then goes down the update path,
    // but no row belongs to user 5, so the outcome is NoRecordsModified and the shared row is left
    // alone.
    m_session << task(nullOpt, 1, PlayTaskType::BuiltIn);
    EXPECT_EQ(task(5ULL, 1, PlayTaskType::Custom).store(m_session),
              DatabaseOperationOutcome(Result::NoRecordsModified, "No records modified when updating play tasks for "
                                                                  "user '5', game 'qov_1' and order '1'."));
}

TEST_F(PlayTasksTest, AnInsertStoppedByATriggerLeavesNothingBehind)
{
    m_session << task(5ULL, 1, PlayTaskType::Custom);
    // A shared task in an order a user's task holds: exists() finds no shared row, the insert runs
    // and the trigger stops it after the type row was written.
    expectThrows([&] { task(nullOpt, 1, PlayTaskType::BuiltInPrimary, Text("Play"), true).store(m_session); },
                 "Cannot insert a play task when another has that order for the game and user.");
    // The type row had been written before the trigger fired, so its absence proves the undo. The
    // single task and parameter rows left are those of the first store.
    EXPECT_EQ(rows("PlayTaskTypes", "type = 'BuiltInPrimary'"), 0);
    EXPECT_EQ(rows("PlayTasks"), 1);
    EXPECT_EQ(rows("PlayTaskLaunchParameters"), 1);

    // Inside a transaction of the caller only the failed insert is undone.
    m_session.begin();
    // The user's primary task from here on, which is why the next one, also primary, is refused.
    m_session << task(5ULL, 2, PlayTaskType::Custom, nullOpt, true);
    expectThrows([&] { task(5ULL, 3, PlayTaskType::Custom, nullOpt, true).store(m_session); },
                 "Cannot insert a play task when another is already the primary.");
    m_session.commit();
    // Orders 1 and 2. Had the failed insert rolled back the caller's transaction, order 2 would be
    // lost and the count would be 1.
    EXPECT_EQ(rows("PlayTasks"), 2);
}

TEST_F(PlayTasksTest, AnUpdateStoppedHalfwayLeavesTheTaskAsItWas)
{
    m_session << task(5ULL, 1, PlayTaskType::Custom, Text("Play"));
    // The launch parameters are written after the task row; refusing them stops the update there.
    execute("CREATE TRIGGER RefuseLabel BEFORE INSERT ON PlayTaskLaunchParameters WHEN NEW.label = 'refused' BEGIN "
            "SELECT RAISE(ABORT, 'refused label'); END");
    // This update would change the primary flag to 1 and the label to "refused".
    expectThrows([&] { task(5ULL, 1, PlayTaskType::Custom, Text("refused"), true).store(m_session); }, "refused label");
    // RAISE(ABORT) undoes only the statement that fired the trigger. The flag is back at 0 because
    // the store also undid its earlier update of the task row.
    EXPECT_EQ(storedTask(1), "5,Custom,0,Play,NULL");
}

TEST_F(PlayTasksTest, ASharedTaskUpdatesTheUsersOwnRowOfItsSlot)
{
    m_session << task(5ULL, 1, PlayTaskType::Custom, Text("mine"));
    // It has the same slot as the user's task, and no shared row exists yet. The store therefore
    // takes over the user's row and clears its user, and the task gets that row's id.
    const PlayTask builtIn = task(5ULL, 1, PlayTaskType::BuiltIn, Text("game"));
    EXPECT_EQ(builtIn.store(m_session).first, Result::Updated);
    EXPECT_EQ(storedTask(1), "NULL,BuiltIn,0,game,NULL");
    EXPECT_EQ(rows("PlayTasks"), 1);
    EXPECT_EQ(builtIn.id(), static_cast<unsigned int>(number("SELECT id FROM PlayTasks")));

    // With a shared row and the user's row in one slot, the shared one is the built-in task's.
    m_session << task(6ULL, 2, PlayTaskType::Custom, Text("other")) << task(nullOpt, 3, PlayTaskType::BuiltIn);
    // Moves user 6's task into order 3 by plain SQL, beside the shared one. A store could not
    // bring this about: a custom task aimed at a shared slot modifies nothing.
    execute("UPDATE PlayTasks SET \"order\" = 3 WHERE userId = 6");
    EXPECT_EQ(task(6ULL, 3, PlayTaskType::BuiltIn, Text("shared")).store(m_session).first, Result::Updated);
    EXPECT_EQ(rows("PlayTasks", "\"order\" = 3 AND userId = 6"), 1);
    // The new label went to the shared row, and the user's row kept "other".
    EXPECT_EQ(rows("PlayTaskLaunchParameters", "label = 'shared'"), 1);
    EXPECT_EQ(rows("PlayTaskLaunchParameters", "label = 'other'"), 1);
}

TEST_F(PlayTasksTest, UpdateTriggerRefusesASecondPrimaryOfAUser)
{
    m_session << task(5ULL, 1, PlayTaskType::Custom, nullOpt, true) << task(5ULL, 2, PlayTaskType::Custom);
    // Order 2 is already stored, so this is an update, and the update trigger has to catch the
    // second primary.
    expectThrows([&] { m_session << task(5ULL, 2, PlayTaskType::Custom, nullOpt, true); },
                 "Cannot update a play task when another is already the primary.");
}

TEST_F(PlayTasksTest, StreamAndDeleteEntryAnnounceWithoutAQueue)
{
    const PlayTask builtIn = task(nullOpt, 1, PlayTaskType::BuiltIn);
    m_session << builtIn;
    // The row is already there; storing the same task again must not throw.
    m_session << builtIn;
    deleteEntry(m_session, builtIn);
    EXPECT_EQ(rows("PlayTasks"), 0);
}

TEST_F(PlayTasksTest, IdentityIsTheSlot)
{
    const PlayTask a(1, game, 5ULL, 2, Text("a"), nullOpt, Text("A"), PlayTaskType::Custom, true);
    const PlayTask b(9, game, 5ULL, 2, nullOpt, nullOpt, Text("B"), PlayTaskType::BuiltIn, false);
    // The two differ in id, executable, label, type and primary flag, yet they are equal because
    // key, user and order match. Equal tasks must also hash alike, or hashed containers would keep
    // both.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PlayTask>{}(a), std::hash<PlayTask>{}(b));
    EXPECT_NE(a, PlayTask(game, nullOpt, 2));
    EXPECT_NE(a, PlayTask(game, 5ULL, 3));
    EXPECT_NE(a, PlayTask(GameReleaseKey("qov_2"), 5ULL, 2));
    // Without a user the hash is that of the key text XORed with the order, here 2.
    EXPECT_EQ(std::hash<PlayTask>{}(PlayTask(game, nullOpt, 2)), std::hash<std::string>{}("qov_1") ^ 2U);

    std::ostringstream stream;
    stream << a;
    EXPECT_EQ(stream.str(), "id (1), key (qov_1), user ID (5), order (2), executable path (a), command line arguments "
                            "(<NULL>), label (A), type (Custom), is primary task (true)");
    // Formatting with fmt gives the same layout as the stream operator, with absent values as
    // <NULL>.
    EXPECT_EQ(fmt::format("{}", b), "id (9), key (qov_1), user ID (5), order (2), executable path (<NULL>), command "
                                    "line arguments (<NULL>), label (B), type (BuiltIn), is primary task (false)");
}

TEST_F(PlayTasksTest, TypeNames)
{
    for (const auto type :
         {PlayTaskType::BuiltIn, PlayTaskType::BuiltInPrimary, PlayTaskType::Custom, PlayTaskType::Unknown}) {
        // Each name must lead back to its own type, Unknown included.
        EXPECT_EQ(toPlayTaskType(fmt::format("{}", type)), type);
    }
    // "n" prints the name and "r" the underlying number.
    EXPECT_EQ(fmt::format("{:n} {:r}", PlayTaskType::Custom, PlayTaskType::Custom), "Custom 2");
    std::ostringstream stream;
    stream << PlayTaskType::BuiltInPrimary;
    EXPECT_EQ(stream.str(), "BuiltInPrimary");
    // Names are matched with their letter case, so "builtin" is not BuiltIn.
    expectThrows([] { toPlayTaskType("builtin"); }, "Unrecognized PlayTaskType value: builtin");
    // 4 is not the value of any enumerator; the conversion throws instead of making up a name.
    expectThrows([] { fundamentals::enum_traits::EnumTraits<PlayTaskType>::toValueName(PlayTaskType(4)); },
                 "Unrecognised conversion of the strong enumeration type PlayTaskType(4) to its weak type mapping.");
}

TEST_F(PlayTasksTest, PrimaryPlayTask)
{
    // Nothing is stored yet, and a missing primary task is an error, not an empty answer.
    expectThrows([&] { primaryPlayTask(m_session, game, 5); },
                 "Could not retrieve primary play task for user '5' and game 'qov_1'.");

    // The game's declared primary task with its flag cleared is still the primary one.
    m_session << task(nullOpt, 1, PlayTaskType::BuiltInPrimary, nullOpt, false)
              << task(nullOpt, 2, PlayTaskType::BuiltIn);
    PlayTask primary = primaryPlayTask(m_session, game, 5);
    EXPECT_EQ(primary.order(), 1U);
    // The row was stored with the flag cleared, but the returned task reports itself as primary.
    EXPECT_TRUE(primary.isPrimary());

    // A user's custom primary task wins over the game's.
    m_session << task(nullOpt, 1, PlayTaskType::BuiltInPrimary, nullOpt, true)
              << task(5ULL, 3, PlayTaskType::Custom, nullOpt, true);
    // Both the shared task of order 1 and the user's own of order 3 now qualify, and the user's
    // own is chosen.
    primary = primaryPlayTask(m_session, game, 5);
    EXPECT_EQ(primary.type(), PlayTaskType::Custom);
    EXPECT_EQ(primary.userId(), Optional<unsigned long long>(5ULL));
    // Another user sees the game's.
    EXPECT_EQ(primaryPlayTask(m_session, game, 6).type(), PlayTaskType::BuiltInPrimary);
}

TEST_F(PlayTasksTest, QueriesOverAUsersTasks)
{
    const GameReleaseKey other("steam_9");
    m_session << task(nullOpt, 1, PlayTaskType::BuiltIn)
              << task(nullOpt, 1, PlayTaskType::BuiltIn, nullOpt, false, other) << task(6ULL, 2, PlayTaskType::Custom);
    // Only a user's own tasks count here: neither the shared task nor the one of user 6 makes this
    // true.
    EXPECT_FALSE(hasPlayTaskFor(m_session, game, 5));
    // User 0 is not taken for the missing user of a shared task.
    EXPECT_FALSE(hasPlayTaskFor(m_session, game, 0));

    auto tasks = allPlayTasksFor(m_session, 5);
    ASSERT_EQ(tasks.size(), 2U);
    // The shared task alone. The custom task of user 6 in order 2 must not appear in the list of
    // user 5.
    EXPECT_EQ(tasks[game].size(), 1U);
    EXPECT_EQ(tasks[other].size(), 1U);
    EXPECT_EQ(tasks[other].begin()->executablePath(), Text("game.exe"));

    m_session << task(5ULL, 2, PlayTaskType::Custom);
    EXPECT_TRUE(hasPlayTaskFor(m_session, game, 5));
    tasks = allPlayTasksFor(m_session, 5);
    EXPECT_EQ(tasks[game].size(), 2U);
    // Tasks compare by slot, so a bare task with key, user and order is enough to look one up.
    EXPECT_TRUE(tasks[game].contains(PlayTask(game, 5ULL, 2)));
    EXPECT_FALSE(tasks[game].contains(PlayTask(game, 6ULL, 2)));
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
