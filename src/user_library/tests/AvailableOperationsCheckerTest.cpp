/*
 * Checks how a table of operations and predicates becomes a set of offered operations plus a
 * reason for each refused one. The first tests drive the shared table logic through a subclass
 * whose table and answers live in memory; the later ones run the external checker against fake
 * platforms and the generic checker against a database session. Outcomes are turned into maps of
 * names before they are compared. The loops build a fresh environment per case, so call counters
 * and game states do not leak, while rows stored in the database stay for the rest of a test.
 */
#include "user_library/internals/AvailableOperationsChecker.h"
#include "error_handling/TracedError.h"
#include "fundamentals/BadOptionalAccess.h"
#include "sql_fundamentals/PlayTask.h"
#include "sql_fundamentals/PlayTaskType.h"
#include "user_library/internals/AvailableOperationsCheckerExternal.h"
#include "user_library/tests/AvailableOperationsTestEnvironment.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using environment_test::AvailableOperationsTestEnvironment;
using environment_test::FakePlatform;
using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::LocalGameState;
using product_management::AvailableOperations;
using R = UnavailableOperationReason;

// The offered operations and the refused ones with their reasons, in flag order, as names.
std::map<std::string, std::string> describedOutcome(const AvailableOperationsChecker::Outcome& outcome)
{
    std::map<std::string, std::string> described;
    // Walks the known names rather than the outcome, so an operation that is neither offered nor
    // refused leaves no entry at all, and the tests can tell it from a refused one.
    for (const auto& [operation, name] : product_management::availableOperationNames()) {
        if ((outcome.first & operation) == operation) {
            described[name] = "available";
        }
        // Looked up even when "available" was just written: an operation present in both halves of
        // the outcome would show its reason instead. An expected "available" therefore also proves
        // that no reason was kept for it.
        const auto reason = outcome.second.find(operation);
        if (reason != outcome.second.end()) {
            described[name] = std::string(fundamentals::enum_traits::EnumTraits<R>::toValueName(reason->second));
        }
    }
    return described;
}

// A checker whose table and predicate answers the test sets; it counts the predicate calls.
class TableCheckerForTest final : public AvailableOperationsChecker {
public:
    // The table is still empty here. Tests fill it after construction, which works because
    // operationChecks() hands out the member itself and the rows are read when a check runs.
    TableCheckerForTest(const fundamentals::AbortSignal& abort, PullerEnvironmentInterface& environment)
        : AvailableOperationsChecker(fundamentals::GameReleaseKey("qov_1"), abort, environment)
    {
    }

    // The tables name predicates as pointers to members of the base class. The predicates are
    // virtual, so a call through such a pointer still lands in these overrides and raises the
    // count.
    bool isInstalled() override
    {
        ++calls;
        return installed;
    }
    bool isOwned() override
    {
        ++calls;
        return owned;
    }
    bool isGameRunning() override
    {
        ++calls;
        return running;
    }
    const OperationChecks& operationChecks() const override { return table; }

    OperationChecks table;
    bool installed = false;
    bool owned = false;
    bool running = false;
    // Shared by the three predicates, so it tells how many rows were evaluated in total, not which
    // ones.
    int calls = 0;
};

using C = AvailableOperationsChecker;

// All answers are false. The first install entry fails on isInstalled, but the second has no rows
// and passes, so install is offered without a reason. Update fails on isInstalled, and play keeps
// isNotOwned from its first entry although its second would give isNotInstalled. That makes one
// predicate call for each of the four entries with rows.
TEST(AvailableOperationsChecker, OnePassingEntryOffersTheOperationAndTheFirstFailingEntryGivesTheReason)
{
    AvailableOperationsTestEnvironment environment;
    const fundamentals::AbortSignal abort;
    TableCheckerForTest checker(abort, environment);
    checker.table = {
        {AvailableOperations::install, {{&C::isInstalled, true}, {&C::isOwned, false}}},
        {AvailableOperations::install, {}},
        {AvailableOperations::update, {{&C::isInstalled, true}}},
        {AvailableOperations::play, {{&C::isOwned, true}}},
        {AvailableOperations::play, {{&C::isInstalled, true}, {&C::isGameRunning, false}}},
    };

    const auto outcome = checker.checkAll();

    EXPECT_EQ(describedOutcome(outcome), (std::map<std::string, std::string>{
                                             {"install", "available"},
                                             {"update", "isNotInstalled"},
                                             {"play", "isNotOwned"},
                                         }));
    // Each entry stopped at its first row: the second play entry failed as well, at another
    // predicate, but the first entry's reason stays.
    EXPECT_EQ(checker.calls, 4);
}

// The signal is given after the checker was built, so the checker has to look at it when it runs,
// not when it is made. Even update, which has no rows to fail, must not be offered.
TEST(AvailableOperationsChecker, AnAbortBeforeTheCheckGivesNothingWithoutAskingAnyPredicate)
{
    AvailableOperationsTestEnvironment environment;
    fundamentals::AbortSignal abort;
    TableCheckerForTest checker(abort, environment);
    checker.table = {{AvailableOperations::install, {{&C::isInstalled, false}}}, {AvailableOperations::update, {}}};
    abort.signal(fundamentals::AbortReason::ClientShutdown);

    const auto outcome = checker.checkAll();

    EXPECT_EQ(outcome.first, AvailableOperations{});
    EXPECT_TRUE(outcome.second.empty());
    EXPECT_EQ(checker.calls, 0);
    // Without the abort this row would be refused, since installed is false and true is expected.
    // The empty answer thus comes from the abort, and a caller cannot tell it from a passed check
    // by the value alone.
    EXPECT_FALSE(checker.isOperationAvailable({{&C::isInstalled, true}}).hasValue());
}

// The subclass does not override platformExists, so the call reaches the base version, which
// throws with the name of the predicate. A table that uses a predicate its checker lacks is
// thereby noticed at the first evaluation.
TEST(AvailableOperationsChecker, PredicatesWithoutAnOverrideAndValuesWithoutAReasonThrow)
{
    AvailableOperationsTestEnvironment environment;
    const fundamentals::AbortSignal abort;
    TableCheckerForTest checker(abort, environment);
    try {
        (void)checker.isOperationAvailable({{&C::platformExists, true}});
        FAIL() << "the base predicate answered";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Check 'platformExists' is not implemented");
    }
    // Expecting a running game leaves no reason for a game that does not run.
    EXPECT_THROW((void)checker.isOperationAvailable({{&C::isGameRunning, true}}), std::out_of_range);
    checker.running = true;
    // A refusal yields the reason as a value. The fallback is a reason this row cannot produce, so
    // an empty answer would fail the comparison instead of passing by accident.
    EXPECT_EQ(checker.isOperationAvailable({{&C::isGameRunning, false}}).valueOr(R::ModsAreNotSupported), R::IsRunning);
}

// The inner key is the answer the predicate gave, not the one the row wanted: false from the first
// predicate means IsNotInstalled, true from the fifth means IsOwned. The tested positions also pin
// the order of the table.
TEST(AvailableOperationsChecker, EveryPredicateOfTheReasonTableHasAReasonForTheValueItsRowsRefuse)
{
    const auto& reasons = checksToReasons();
    // Stops the test on a different size, because front(), back() and the fixed index below need a
    // table that is long enough.
    ASSERT_EQ(reasons.size(), 23U);
    EXPECT_EQ(reasons.front().second.at(false), R::IsNotInstalled);
    EXPECT_EQ(reasons[4].second.at(true), R::IsOwned);
    EXPECT_EQ(reasons.back().second.at(false), R::NoScreenshotsFolder);
}

// The external checks over a platform object of the test's.
struct ExternalCheckCase {
    const char* name;
    // Feature flags combined with bitwise or; zero stands for a platform that supports none of
    // them.
    std::uint32_t features;
    LocalGameState state;
    std::map<std::string, std::string> expected;
};

TEST(AvailableOperationsCheckerExternal, OffersWhatThePlatformSupportsForTheReportedGameState)
{
    const auto all = static_cast<std::uint32_t>(Feature::LaunchGame) |
                     static_cast<std::uint32_t>(Feature::InstallGame) |
                     static_cast<std::uint32_t>(Feature::UninstallGame);
    // Passed as a number; the matching case expects the checker to read it as both installed and
    // running, since install is refused with isInstalled and play with isRunning.
    const auto running = static_cast<LocalGameState>(3);
    // The cases also fix which reason wins when several apply. With no feature and no
    // installation, play reports the missing support and not the missing game, so support is
    // checked first. The setting toggle does not depend on a feature: it reports isNotInstalled in
    // both cases without an installation.
    const std::vector<ExternalCheckCase> cases{
        {"not installed, every feature",
         all,
         LocalGameState::None,
         {{"install", "available"},
          {"play", "isNotInstalled"},
          {"togglePlayTasksSetting", "isNotInstalled"},
          {"uninstall", "isNotInstalled"}}},
        {"not installed, no feature",
         0,
         LocalGameState::None,
         {{"install", "platformDoesNotSupportOperation"},
          {"play", "platformDoesNotSupportOperation"},
          {"togglePlayTasksSetting", "isNotInstalled"},
          {"uninstall", "platformDoesNotSupportOperation"}}},
        {"installed and running",
         all,
         running,
         {{"install", "isInstalled"},
          {"play", "isRunning"},
          {"togglePlayTasksSetting", "isRunning"},
          {"uninstall", "isRunning"}}},
        {"installed and idle",
         all,
         LocalGameState::Installed,
         {{"install", "isInstalled"},
          {"play", "available"},
          {"togglePlayTasksSetting", "available"},
          {"uninstall", "available"}}},
    };
    for (const auto& testCase : cases) {
        AvailableOperationsTestEnvironment environment;
        const fundamentals::GameReleaseKey key("steam_4");
        auto platform = std::make_shared<FakePlatform>(testCase.features);
        platform->importer().setGameStatus(key, testCase.state);
        environment.controller.addPlatform(fundamentals::SupportedPlatform("steam"), platform, "steam-plugin");
        const fundamentals::AbortSignal abort;
        AvailableOperationsCheckerExternal checker(key, abort, environment);

        EXPECT_EQ(describedOutcome(checker.checkAll()), testCase.expected) << testCase.name;
        // Three features matter to these checks, so at most three questions means that none is put
        // to the platform twice.
        EXPECT_LE(platform->featureCalls(), 3) << testCase.name;
        // Several operations depend on the game state, yet the importer may be asked once at most:
        // the checker has to keep the first answer for the rest of the run.
        EXPECT_LE(platform->importer().statusCalls(), 1) << testCase.name;
    }
}

// A platform is registered, but under another name than the one in the release key. Having no
// plugin is a regular refusal for all four operations, whereas having no controller at all makes
// the constructor throw before any check can run.
TEST(AvailableOperationsCheckerExternal, AnUnknownPlatformRefusesEverythingWithoutAskingAPlugin)
{
    AvailableOperationsTestEnvironment environment;
    // Offers a wide set of feature bits, so a lookup that wrongly took this platform would change
    // the outcome as well as the counters.
    auto other = std::make_shared<FakePlatform>(0xFFFFU);
    environment.controller.addPlatform(fundamentals::SupportedPlatform("epic"), other, "epic-plugin");
    const fundamentals::AbortSignal abort;
    AvailableOperationsCheckerExternal checker(fundamentals::GameReleaseKey("steam_4"), abort, environment);

    EXPECT_EQ(describedOutcome(checker.checkAll()), (std::map<std::string, std::string>{
                                                        {"install", "platformDoesNotExist"},
                                                        {"play", "platformDoesNotExist"},
                                                        {"togglePlayTasksSetting", "platformDoesNotExist"},
                                                        {"uninstall", "platformDoesNotExist"},
                                                    }));
    EXPECT_EQ(other->featureCalls(), 0);
    EXPECT_EQ(other->importer().statusCalls(), 0);

    environment.hasController = false;
    EXPECT_THROW(AvailableOperationsCheckerExternal(fundamentals::GameReleaseKey("steam_4"), abort, environment),
                 fundamentals::BadOptionalAccess);
}

class AvailableOperationsCheckerGenericTest : public testing_support::UserDataDatabaseTest {
protected:
    void linkExecutable(const fundamentals::GameReleaseKey& key)
    {
        // The user id 77 is the one the test environment reports as the current user; a task
        // stored for another user would not represent that user's link.
        const sql_fundamentals::PlayTask task(key, 77ULL, 1, std::string("game.exe"), {}, std::string("Play"),
                                              sql_fundamentals::PlayTaskType::Custom, true);
        ASSERT_EQ(storeOutcome(task).first, sql_fundamentals::DatabaseOperationResult::Inserted);
    }
};

// The rows show the precedence of reasons: a missing ownership hides the missing executable, and
// an existing link is reported for linkExecutable even while the game runs.
TEST_F(AvailableOperationsCheckerGenericTest, OwnershipLinkedExecutableAndRunningStateDecide)
{
    const fundamentals::GameReleaseKey key("generic_7");
    struct Row {
        const char* name;
        bool owned;
        bool linked;
        bool running;
        std::map<std::string, std::string> expected;
    };
    const std::vector<Row> rows{
        {"not in the library",
         false,
         false,
         false,
         {{"addToLibrary", "available"},
          {"removeFromLibrary", "isNotOwned"},
          {"linkExecutable", "isNotOwned"},
          {"unlinkExecutable", "isNotOwned"},
          {"play", "isNotOwned"}}},
        {"in the library without an executable",
         true,
         false,
         false,
         {{"addToLibrary", "isOwned"},
          {"removeFromLibrary", "available"},
          {"linkExecutable", "available"},
          {"unlinkExecutable", "isExecutableNotLinked"},
          {"play", "isExecutableNotLinked"}}},
        {"linked and running",
         true,
         true,
         true,
         {{"addToLibrary", "isOwned"},
          {"removeFromLibrary", "isRunning"},
          {"linkExecutable", "isExecutableLinked"},
          {"unlinkExecutable", "isRunning"},
          {"play", "isRunning"}}},
    };
    // The stored task outlives the environment of a row, so it is inserted once and linked rows
    // have to come last. A later row that expects no link would still find the executable.
    bool linked = false;
    for (const auto& row : rows) {
        if (row.linked && !linked) {
            linkExecutable(key);
            linked = true;
        }
        AvailableOperationsTestEnvironment environment;
        if (row.owned) {
            // A second release is owned too, so the checker must look for its own key and cannot
            // settle for a list that is not empty.
            environment.owned = {fundamentals::GameReleaseKey("generic_8"), key};
        }
        if (row.running) {
            environment.tracker.setSyncingGames({key});
        }
        const fundamentals::AbortSignal abort;
        AvailableOperationsCheckerGeneric checker(key, abort, session(), environment);
        EXPECT_EQ(describedOutcome(checker.checkAll()), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace tolvan::user_library::internals
