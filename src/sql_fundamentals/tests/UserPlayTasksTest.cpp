/*
 * Exercises the play tasks that one user has for one game, first as a set in memory and then
 * against the library tables. The in-memory tests edit a set and compare a snapshot of it by
 * order, which shows who keeps a contested order and who moves. The database tests seed rows
 * through the session, store, retrieve or remove a set, and then mostly count rows in SQL, so a
 * wrong write cannot hide behind a matching wrong read. Rows of user 6 are seeded as bystanders
 * that must neither be loaded nor deleted.
 */
#include "sql_fundamentals/UserPlayTasks.h"
#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/tests/LibraryTablesFixture.h"
#include "sql_fundamentals/tests/PlayTaskSamples.h"

#include <gmock/gmock.h>

#include <map>
#include <unordered_set>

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

// The SQL conditions and the expected "4:5:mine" below spell this value out, and 6 serves as the
// other user, so a change here has to be carried there.
constexpr unsigned long long user = 5;

// order -> (type, label, primary) of every task of the set.
std::map<unsigned int, std::string> describe(const UserPlayTasks& tasks)
{
    // Keying by order makes the comparison independent of the order in which playTasks() iterates.
    // Two tasks with one order would overwrite each other here and show up as a missing entry. The
    // user ID is not part of the text, so a test that cares about it must look elsewhere.
    std::map<unsigned int, std::string> result;
    for (const PlayTask& task : tasks.playTasks()) {
        result[task.order()] = fmt::format("{} {} {}", task.type(), task.label(), task.isPrimary());
    }
    return result;
}

// The message only has to occur within what(). An exception of another type is not caught here and
// fails the test by escaping.
template <typename Action>
void expectTracedError(Action action, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_THAT(error.what(), HasSubstr(message));
    }
}

TEST(UserPlayTasksEditing, AppendGivesTheNextOrderAndChecksTheTask)
{
    UserPlayTasks tasks(game, user);
    // The orders offered, 41 to 43 here and 9 below, are not kept: the fourth task is found under
    // order 4. Tasks without a user are accepted into a user's set.
    for (unsigned int order = 1; order <= 3; ++order) {
        tasks.append(task(nullOpt, 40 + order, PlayTaskType::BuiltIn));
    }
    tasks.append(task(user, 9, PlayTaskType::Custom));
    EXPECT_TRUE(tasks.contains(PlayTask(game, user, 4)));
    EXPECT_EQ(tasks.playTasks().size(), 4U);

    // Both refusals come before the set changes, so the size is still 4 afterwards.
    expectTracedError([&] { tasks.append(PlayTask(GameReleaseKey("qov_2"), user, 1)); },
                      "Added play task's game release key mismatches collection's key.");
    expectTracedError([&] { tasks.insert(task(6ULL, 1, PlayTaskType::Custom)); },
                      "Added play task's user ID mismatches collection's user ID.");
    EXPECT_EQ(tasks.playTasks().size(), 4U);
}

struct InsertCase {
    PlayTaskType existing;
    PlayTaskType added;
    std::map<unsigned int, std::string> expected;
};

class UserPlayTasksInsert : public ::testing::TestWithParam<InsertCase> {};

// Both tasks claim order 1, and the labels "old" and "new" tell which of them ended up where.
TEST_P(UserPlayTasksInsert, CustomTasksNeverGiveWayToBuiltInOnes)
{
    UserPlayTasks tasks(game, user, {task(user, 1, GetParam().existing, Text("old"))});
    tasks.insert(task(user, 1, GetParam().added, Text("new")));
    EXPECT_EQ(describe(tasks), GetParam().expected);
}

// Tasks of the same kind replace each other, so one entry remains. When the kinds differ both
// survive: the built-in one holds order 1 and the custom one goes to 2, whichever came first.
// BuiltInPrimary counts as built-in here, and that type alone does not set the primary flag, hence
// "false".
INSTANTIATE_TEST_SUITE_P(
    Cases, UserPlayTasksInsert,
    ::testing::Values(
        InsertCase{PlayTaskType::Custom, PlayTaskType::Custom, {{1, "Custom new false"}}},
        InsertCase{PlayTaskType::BuiltIn, PlayTaskType::Custom, {{1, "BuiltIn old false"}, {2, "Custom new false"}}},
        InsertCase{PlayTaskType::Custom, PlayTaskType::BuiltIn, {{1, "BuiltIn new false"}, {2, "Custom old false"}}},
        InsertCase{PlayTaskType::BuiltIn, PlayTaskType::BuiltInPrimary, {{1, "BuiltInPrimary new false"}}}));

struct GappedInsertCase {
    std::unordered_set<PlayTask> existing;
    PlayTask added;
    std::map<unsigned int, std::string> expected;
};

class UserPlayTasksGappedInsert : public ::testing::TestWithParam<GappedInsertCase> {};

// The order after the highest is free, whatever gaps the orders have: no task is dropped.
TEST_P(UserPlayTasksGappedInsert, AMovedTaskTakesTheOrderAfterTheHighest)
{
    UserPlayTasks tasks(game, user, GetParam().existing);
    tasks.insert(GetParam().added);
    EXPECT_EQ(describe(tasks), GetParam().expected);
}

// Counting tasks would give the wrong free order: with orders 1 and 3 taken, size plus one is 3,
// which would collide, while highest plus one is 4. In the last case a lone task at 7 moves to 8,
// not to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserPlayTasksGappedInsert,
    ::testing::Values(
        GappedInsertCase{{task(user, 1, PlayTaskType::Custom, Text("mine")), task(user, 3, PlayTaskType::BuiltIn)},
                         task(user, 1, PlayTaskType::BuiltIn, Text("game")),
                         {{1, "BuiltIn game false"}, {3, "BuiltIn <NULL> false"}, {4, "Custom mine false"}}},
        GappedInsertCase{{task(user, 1, PlayTaskType::BuiltIn, Text("game")), task(user, 3, PlayTaskType::Custom)},
                         task(user, 1, PlayTaskType::Custom, Text("mine")),
                         {{1, "BuiltIn game false"}, {3, "Custom <NULL> false"}, {4, "Custom mine false"}}},
        GappedInsertCase{{task(user, 7, PlayTaskType::Custom, Text("mine"))},
                         task(user, 7, PlayTaskType::BuiltIn, Text("game")),
                         {{7, "BuiltIn game false"}, {8, "Custom mine false"}}}));

TEST(UserPlayTasksEditing, LabelsAndThePrimaryFlag)
{
    UserPlayTasks tasks(game, user,
                        {task(nullOpt, 1, PlayTaskType::BuiltInPrimary, Text("A"), true),
                         task(nullOpt, 2, PlayTaskType::BuiltIn, Text("B")), task(user, 3, PlayTaskType::Custom)});
    EXPECT_EQ(tasks.playTask("B").order(), 2U);
    expectTracedError([&] { tasks.playTask("C"); }, "The play-task 'C' was not found.");
    expectTracedError([&] { tasks.markPrimary("C"); }, "The play-task 'C' was not found to make it primary.");

    // Marking the task that is already primary must leave it primary, not toggle it.
    tasks.markPrimary("A");
    EXPECT_EQ(describe(tasks), (std::map<unsigned int, std::string>{
                                   {1, "BuiltInPrimary A true"}, {2, "BuiltIn B false"}, {3, "Custom <NULL> false"}}));
    // The flag belongs to one task at a time, so marking B clears A. A's type stays
    // BuiltInPrimary, since type and flag are separate.
    tasks.markPrimary("B");
    EXPECT_EQ(describe(tasks), (std::map<unsigned int, std::string>{
                                   {1, "BuiltInPrimary A false"}, {2, "BuiltIn B true"}, {3, "Custom <NULL> false"}}));
    // A task built from game, user and order alone is enough to find the stored one; its label B
    // is not needed.
    tasks.erase(PlayTask(game, nullOpt, 2));
    EXPECT_FALSE(tasks.contains(PlayTask(game, nullOpt, 2)));
    tasks.eraseAll();
    EXPECT_TRUE(tasks.playTasks().empty());
}

using UserPlayTasksTest = LibraryTablesTest;

TEST_F(UserPlayTasksTest, RetrieveKeepsTheTasksInMemory)
{
    m_session << task(nullOpt, 1, PlayTaskType::BuiltIn, Text("stored")) << task(user, 2, PlayTaskType::Custom)
              << task(6ULL, 2, PlayTaskType::Custom);
    // Order 1 exists both here and in the table under different labels; the one in memory wins,
    // and retrieving only adds order 2. The row of user 6 has order 2 as well but is not picked
    // up.
    UserPlayTasks tasks(game, user, {task(nullOpt, 1, PlayTaskType::BuiltIn, Text("memory"))});
    EXPECT_EQ(tasks.retrieve(m_session).first, Result::Retrieved);
    EXPECT_EQ(describe(tasks),
              (std::map<unsigned int, std::string>{{1, "BuiltIn memory false"}, {2, "Custom <NULL> false"}}));
    // A game without rows is an empty set, not a missing entity.
    UserPlayTasks none(GameReleaseKey("qov_2"), user);
    EXPECT_EQ(none.retrieve(m_session).first, Result::Retrieved);
}

TEST_F(UserPlayTasksTest, StoreRefusals)
{
    // The constructor takes a task of user 5 into a set for user 0, so it is store that has to
    // refuse.
    UserPlayTasks noUser(game, 0, {task(user, 1, PlayTaskType::Custom)});
    EXPECT_EQ(noUser.store(m_session),
              DatabaseOperationOutcome(Result::InvalidData, "Failed to store user play tasks due to invalid user ID."));
    // The platform is checked even though the set has no task to write.
    UserPlayTasks unknownPlatform(GameReleaseKey("unknown_1"), user);
    EXPECT_EQ(
        unknownPlatform.store(m_session),
        DatabaseOperationOutcome(Result::InvalidData, "Failed to store user play tasks due to invalid platform."));
    EXPECT_EQ(rows("PlayTasks"), 0);

    // User 0 is no obstacle when the set holds only a built-in task without a user.
    UserPlayTasks builtInOnly(game, 0, {task(nullOpt, 1, PlayTaskType::BuiltIn)});
    EXPECT_EQ(builtInOnly.store(m_session).first, Result::Updated);
    EXPECT_EQ(rows("PlayTasks"), 1);
}

TEST_F(UserPlayTasksTest, StoreMakesTheTablesMatchTheSet)
{
    m_session << task(nullOpt, 1, PlayTaskType::BuiltIn) << task(user, 2, PlayTaskType::Custom)
              << task(6ULL, 2, PlayTaskType::Custom);
    UserPlayTasks tasks(
        game, user,
        {task(user, 2, PlayTaskType::Custom, Text("renamed")), task(user, 3, PlayTaskType::Custom, Text("new"))});
    // Storing replaces rather than adds: the shared task at order 1 is absent from the set and
    // goes, order 2 is kept with its new label, and order 3 is new.
    m_session << tasks;
    EXPECT_EQ(rows("PlayTasks", "userId IS NULL"), 0);
    EXPECT_EQ(rows("PlayTasks", "userId = 5"), 2);
    EXPECT_EQ(rows("PlayTasks", "userId = 6"), 1);

    // An empty set deletes everything the user sees, the shared tasks included.
    m_session << task(nullOpt, 1, PlayTaskType::BuiltIn);
    EXPECT_EQ(UserPlayTasks(game, user).store(m_session).first, Result::Updated);
    // Four rows were stored before: one shared, two of user 5 and one of user 6.
    EXPECT_EQ(rows("PlayTasks"), 1);
    EXPECT_EQ(rows("PlayTasks", "userId = 6"), 1);
}

TEST_F(UserPlayTasksTest, ABuiltInTaskTakingTheSlotOfACustomOneIsStored)
{
    UserPlayTasks tasks(game, user,
                        {task(user, 1, PlayTaskType::Custom, Text("mine")), task(nullOpt, 3, PlayTaskType::BuiltIn)});
    m_session << tasks;
    // Order 1 is contested and 3 is the highest, so "mine" moves to 4. The table must follow both
    // changes in one store.
    tasks.insert(task(user, 1, PlayTaskType::BuiltIn, Text("game")));
    m_session << tasks;
    // The built-in task was given a user, yet its row has none. The left join keeps tasks that
    // have no launch parameters, and the inner query sorts before the rows are joined into one
    // string.
    EXPECT_EQ(text("SELECT group_concat(\"order\" || ':' || ifnull(userId, 'NULL') || ':' || ifnull(label, 'NULL'), "
                   "' ') FROM (SELECT \"order\", userId, label FROM PlayTasks LEFT JOIN PlayTaskLaunchParameters ON "
                   "playTaskId = id ORDER BY \"order\")"),
              "1:NULL:game 3:NULL:NULL 4:5:mine");

    UserPlayTasks reread(game, user);
    m_session >> reread;
    EXPECT_EQ(describe(reread), (std::map<unsigned int, std::string>{
                                    {1, "BuiltIn game false"}, {3, "BuiltIn <NULL> false"}, {4, "Custom mine false"}}));
}

TEST_F(UserPlayTasksTest, MovingThePrimaryFlagWritesTheFormerPrimaryFirst)
{
    UserPlayTasks tasks(
        game, user,
        {task(user, 1, PlayTaskType::Custom, Text("A"), true), task(user, 2, PlayTaskType::Custom, Text("B"))});
    m_session << tasks;
    // Writing B as primary before clearing A would leave two primary rows for a moment. The query
    // sees only the end state.
    tasks.markPrimary("B");
    m_session << tasks;
    EXPECT_EQ(number("SELECT \"order\" FROM PlayTasks WHERE isPrimary"), 2);
}

TEST_F(UserPlayTasksTest, ASetThatFailsToStoreLeavesTheStoredSetAsItWas)
{
    m_session << task(nullOpt, 1, PlayTaskType::BuiltIn) << task(user, 2, PlayTaskType::Custom, Text("keep"));
    // Order 3 could be stored, but the Unknown type at 4 cannot, so the whole set must fail
    // together.
    UserPlayTasks broken(game, user, {task(user, 3, PlayTaskType::Custom), task(user, 4, PlayTaskType::Unknown)});
    EXPECT_THROW(m_session << broken, GeneralDatabaseError);
    // A lock left behind would make this session's next attempt to lock be refused.
    EXPECT_FALSE(m_session.isWriteLocked());
    EXPECT_EQ(rows("PlayTasks"), 2);
    // The launch parameters are a separate table, so the roll-back has to cover them too.
    EXPECT_EQ(rows("PlayTaskLaunchParameters", "label = 'keep'"), 1);

    // The session goes on working.
    m_session << UserPlayTasks(game, user, {task(user, 3, PlayTaskType::Custom)});
    EXPECT_EQ(rows("PlayTasks"), 1);
}

TEST_F(UserPlayTasksTest, RemoveDeletesTheSharedTasksToo)
{
    m_session << task(nullOpt, 1, PlayTaskType::BuiltIn) << task(user, 2, PlayTaskType::Custom)
              << task(6ULL, 2, PlayTaskType::Custom);
    // The set is empty in memory: what gets deleted follows from game and user, not from its
    // contents.
    UserPlayTasks(game, user).remove(m_session);
    EXPECT_EQ(rows("PlayTasks"), 1);
    EXPECT_EQ(rows("PlayTaskLaunchParameters"), 1);
}

}  // namespace
}  // namespace tolvan::sql_fundamentals
