/*
 * Tests the puller that fills the available-operations pieces of a collection. It picks a checker
 * factory by the platform of a release, runs the checker and hands the pieces to a listener as
 * filled or unfilled. The first and last tests inject factories that log their calls, while the
 * others use the puller's own checkers on the database of the fixture. Pulls run synchronously, so
 * the reports can be read as soon as pull() returns. The puller under test is reused where lists
 * it keeps between pulls matter.
 */
#include "user_library/pullers/AvailableOperationsPiecesPuller.h"
#include "content_system/BuildsList.h"
#include "error_handling/TracedError.h"
#include "product_management/AvailableOperations.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/PlayTask.h"
#include "user_library/internals/AvailableOperationsChecker.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/AvailableOperationsTestEnvironment.h"
#include "user_library/tests/RecordingPiecesListener.h"
#include "user_library/tests/UserDataDatabaseTest.h"
#include "json/Object.h"

#include <Poco/Data/Session.h>
#include <Poco/JSON/Object.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using environment_test::AvailableOperationsTestEnvironment;
using fundamentals::GameReleaseKey;
using product_management::AvailableOperations;
using puller_test::RecordingPullerListener;

// A checker that offers one operation, named after the factory that made it.
class OneOperationChecker final : public AvailableOperationsChecker {
public:
    // The operation gets an empty list of rows, and an entry without rows passes, so this checker
    // offers exactly that operation and refuses nothing. The report then tells which factory was
    // chosen.
    OneOperationChecker(GameReleaseKey key, const fundamentals::AbortSignal& abort,
                        PullerEnvironmentInterface& environment, AvailableOperations operation)
        : AvailableOperationsChecker(std::move(key), abort, environment), m_checks{{operation, {}}}
    {
    }
    const OperationChecks& operationChecks() const override { return m_checks; }

private:
    OperationChecks m_checks;
};

// The environment, the signal and the call log are members because the factories capture this and
// use them during a pull. A puller made from these factories must not outlive the fixture.
class AvailableOperationsPiecesPullerTest : public testing_support::UserDataDatabaseTest {
protected:
    AvailableOperationsPiecesPuller::CheckerFactory factory(const std::string& name, AvailableOperations operation)
    {
        return [this, name, operation](const AvailableOperationsGamePiece& piece) {
            // Logged before the throw below, so a factory that fails still shows up among the
            // calls.
            made.push_back(name + " " + piece.key().str());
            // This release plays the part of a checker that cannot be built, so one pull covers
            // both a failure and the releases next to it.
            if (piece.key().str() == "epic_9") {
                throw error_handling::TracedError("No checker for this one.");
            }
            // The checker watches the signal of the fixture, not the one given to the puller. The
            // abort test signals only the latter, so what it sees is the puller's own reaction.
            return std::make_unique<OneOperationChecker>(piece.key(), abortSignal, environment, operation);
        };
    }

    void pull(const std::vector<std::string>& keys, AvailableOperationsPiecesPuller& puller,
              RecordingPullerListener& listener)
    {
        GamePiecesCollection collection;
        for (const auto& key : keys) {
            collection.add(std::make_unique<AvailableOperationsGamePiece>(GameReleaseKey(key)));
        }
        // A piece of another type travels along in each pull. The puller has nothing to fill it
        // with and must still report it, or it would be lost to the pullers that come next.
        collection.add(std::make_unique<TitleGamePiece>(GameReleaseKey("qov_12")));
        puller.getDataFor(collection, listener);
    }

    AvailableOperationsTestEnvironment environment;
    fundamentals::AbortSignal abortSignal;
    std::vector<std::string> made;
};

// The keys are passed in the order qov_12, generic_7, steam_4, epic_9, but the factories are
// called in key order, from epic_9 to steam_4. The platforms generic and qov have factories of
// their own, and the other two share the external one.
TEST_F(AvailableOperationsPiecesPullerTest, ThePlatformChoosesTheCheckerAndEveryPieceLeavesWithHighPriority)
{
    AvailableOperationsPiecesPuller puller(
        abortSignal, environment, session(), factory("external", AvailableOperations::install),
        factory("generic", AvailableOperations::play), factory("own", AvailableOperations::update));
    const service_library::LogCapture capture;

    RecordingPullerListener withPlatforms;
    pull({"qov_12", "generic_7", "steam_4", "epic_9"}, puller, withPlatforms);

    EXPECT_EQ(made,
              (std::vector<std::string>{"external epic_9", "generic generic_7", "own qov_12", "external steam_4"}));
    const std::string empty = R"(,"unavailableOperations":{}})";
    // The failed epic_9 and the title leave unfilled, yet with the same raised priority as the
    // filled pieces. The failure does not keep the releases after it from being checked.
    EXPECT_EQ(withPlatforms.reports,
              (std::map<std::string, std::string>{
                  {"epic_9 availableOperations", "unfilled (high)"},
                  {"generic_7 availableOperations", R"(filled {"availableOperations":["play"])" + empty + " (high)"},
                  {"qov_12 availableOperations", R"(filled {"availableOperations":["update"])" + empty + " (high)"},
                  {"qov_12 title", "unfilled (high)"},
                  {"steam_4 availableOperations", R"(filled {"availableOperations":["install"])" + empty + " (high)"},
              }));
    // Five pieces leave in two reports, since the listener is told per collection and not per
    // piece.
    EXPECT_EQ(withPlatforms.pullers, (std::vector<std::type_index>{typeid(AvailableOperationsPiecesPuller),
                                                                   typeid(AvailableOperationsPiecesPuller)}));
    // The exception does not leave getDataFor(); its message ends up in one log line that names
    // the release.
    EXPECT_EQ(capture.count("Failed to check available operations for 'epic_9': No checker for this one."), 1u);

    // Without other platforms their releases are left for the pullers after this one, unasked.
    environment.hasController = false;
    // The log of factory calls grows over pulls, so it is emptied to see the second one alone.
    made.clear();
    RecordingPullerListener withoutPlatforms;
    pull({"steam_4", "generic_7"}, puller, withoutPlatforms);
    EXPECT_EQ(made, (std::vector<std::string>{"generic generic_7"}));
    EXPECT_EQ(withoutPlatforms.reports.at("steam_4 availableOperations"), "unfilled (high)");
}

// A release whose operations are all refused still counts as filled. The controller exists here
// but knows no steam platform, so steam_4 carries four reasons, while in the previous test the
// missing controller left it unfilled. For generic_7, ownership and the stored task together open
// play, removal and unlinking.
TEST_F(AvailableOperationsPiecesPullerTest, TheOwnCheckersDecideOnTheDatabaseAndThePlatformsOfTheEnvironment)
{
    const GameReleaseKey generic("generic_7");
    const sql_fundamentals::PlayTask task(generic, 77ULL, 1, std::string("game.exe"), {}, std::string("Play"),
                                          sql_fundamentals::PlayTaskType::Custom, true);
    ASSERT_EQ(storeOutcome(task).first, sql_fundamentals::DatabaseOperationResult::Inserted);
    environment.owned = {generic};
    AvailableOperationsPiecesPuller puller(abortSignal, environment, session());

    RecordingPullerListener listener;
    pull({"generic_7", "steam_4"}, puller, listener);
    const auto& reports = listener.reports;

    EXPECT_EQ(reports.at("generic_7 availableOperations"),
              R"(filled {"availableOperations":["play","removeFromLibrary","unlinkExecutable"],)"
              R"("unavailableOperations":{"addToLibrary":"isOwned","linkExecutable":"isExecutableLinked"}} (high))");
    EXPECT_EQ(reports.at("steam_4 availableOperations"),
              R"(filled {"availableOperations":[],"unavailableOperations":{"install":"platformDoesNotExist",)"
              R"("play":"platformDoesNotExist","togglePlayTasksSetting":"platformDoesNotExist",)"
              R"("uninstall":"platformDoesNotExist"}} (high))");
    EXPECT_EQ(environment.requests.requests(), 0);
}

// The puller keeps the lists it parsed between pulls; a list whose stored row changed is read anew.
TEST_F(AvailableOperationsPiecesPullerTest, APullAfterAStoredBuildsListChangedAnswersWithTheNewList)
{
    // Deletes the row first, so the store inserts a new one and the assertion on Inserted holds at
    // the second call too. A failed assertion leaves this lambda, not the test.
    const auto storeList = [this](const std::string& branch) {
        execute("DELETE FROM Builds WHERE productId = 12");
        // For an empty branch the "branch" member is left out of the text altogether, which is how
        // a build of the default branch looks here.
        const std::string text = R"({"total_count": 1, "has_private_branches": false, "items": [{"product_id": "12", )"
                                 R"("version_name": "v", "public": true, "generation": 2, "build_id": 7, )" +
                                 (branch.empty() ? std::string() : R"("branch": ")" + branch + R"(", )") +
                                 R"("urls": []}]})";
        auto object = json::Object::parse(text);
        // Takes the parsed object and the text it came from, so both must describe the same list.
        // The time is the same for both lists and cannot be what reveals the change.
        const content_system::BuildsList list(
            fundamentals::ProductId("12"), std::make_shared<const Poco::JSON::Object>(object->underlying()), text,
            fundamentals::chrono_algorithms::EpochMicroseconds(std::chrono::minutes(28333333)));
        ASSERT_EQ(storeOutcome(list).first, sql_fundamentals::DatabaseOperationResult::Inserted);
    };
    // One puller serves all pulls below; a new one per pull would have no kept list and could not
    // show a stale answer.
    AvailableOperationsPiecesPuller puller(abortSignal, environment, session());
    const auto operations = [this, &puller] {
        RecordingPullerListener listener;
        pull({"qov_12"}, puller, listener);
        return listener.reports.at("qov_12 availableOperations");
    };

    storeList("");
    const std::string onTheDefaultBranch = R"(filled {"availableOperations":["install","importFolder"],)";
    const auto first = operations();
    // Searching backwards from position 0 can match at the very start alone, so this compares a
    // prefix. The list of refused operations behind it is left open.
    EXPECT_EQ(first.rfind(onTheDefaultBranch, 0), 0U) << first;
    EXPECT_EQ(operations().rfind(onTheDefaultBranch, 0), 0U) << "the kept list";

    // With its sole build on a branch, the product can no longer be installed from the default
    // one: install moves to the refused operations and changeBranch takes its place among the
    // offered ones.
    storeList("beta");
    const auto onlyOnABranch = operations();
    EXPECT_EQ(onlyOnABranch.rfind(R"(filled {"availableOperations":["changeBranch","importFolder"],)", 0), 0U)
        << onlyOnABranch;
    EXPECT_NE(onlyOnABranch.find(R"("install":"noBuildsOnSelectedBranch")"), std::string::npos) << onlyOnABranch;

    // Written by another connection between two pulls: the read transaction of a pull ends with
    // it, so the next one reads the new row. The session then reads outside a transaction of its
    // own, as the puller's.
    m_database->release();
    // Nothing was stored since the last pull, so the answer must be the same now that the pulls
    // run without the surrounding transaction.
    EXPECT_EQ(operations(), onlyOnABranch);
    {
        Poco::Data::Session writer("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());
        // The replaced text must match what storeList() wrote, blanks included; otherwise
        // replace() changes nothing and reports no error. Cutting it out restores the text of the
        // first list, and no other column is touched.
        writer << "UPDATE Builds SET manifest = replace(manifest, '\"branch\": \"beta\", ', '') WHERE productId = 12",
            Poco::Data::Keywords::now;
    }
    const auto writtenElsewhere = operations();
    EXPECT_EQ(writtenElsewhere.rfind(onTheDefaultBranch, 0), 0U) << writtenElsewhere;
    EXPECT_EQ(environment.requests.requests(), 0);
}

// The fixture's own signal stays quiet, and no factory is asked. The piece is still reported, so
// nobody waits for it, but without the raised priority that pieces of a completed pull carry.
TEST_F(AvailableOperationsPiecesPullerTest, AnAbortedPullReportsEveryPieceUnchecked)
{
    fundamentals::AbortSignal aborted;
    aborted.signal(fundamentals::AbortReason::ClientShutdown);
    AvailableOperationsPiecesPuller puller(
        aborted, environment, session(), factory("external", AvailableOperations::install),
        factory("generic", AvailableOperations::play), factory("own", AvailableOperations::update));

    RecordingPullerListener listener;
    pull({"qov_12"}, puller, listener);
    const auto& reports = listener.reports;

    EXPECT_TRUE(made.empty());
    EXPECT_EQ(reports.at("qov_12 availableOperations"), "unfilled");
}

}  // namespace
}  // namespace tolvan::user_library::internals
