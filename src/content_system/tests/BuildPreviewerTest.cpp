/*
 * Runs the previewer against a local server. A test hands it a preview action, works off the
 * executor until nothing is queued and then services the monitor registry; after that the recorded
 * answers, the server's requests and the log can be checked. A manual clock decides when the
 * previewer's five-minute cache has been idle too long. A derived fixture adds a generation 2
 * build and the store's product details, for previews that read a manifest.
 */
#include "content_system/BuildPreviewer.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "content_system/BuildPreviewActions.h"
#include "fundamentals/Language.h"
#include "preferences/PreferencesInterface.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/PlainAuthenticatedSender.h"
#include "test_support/TestBuild.h"
#include "test_support/TestBuildGeneration1.h"
#include "website_data_legacy/ProductDetails.h"

#include "CdnTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvan::content_system {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::ProductId;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

class PreviewerTestPreferences : public preferences::PreferencesInterface {
public:
    bool enableCloudSavePushAtGameStartInSingleGameMode() const override { return false; }
    std::string libraryPath() const override { return {}; }
    // This value comes back in the test of the store's details, where the request has to carry
    // locale=de-DE.
    fundamentals::language::Language language() const override { return fundamentals::language::Language("de-DE"); }
    void setCampaignParamsForLogIn(const Optional<std::string>&) override {}
};

// Keeps every answer the previewer publishes for the pages.
class PreviewAnswers : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // Double dispatch: execute calls the visit overload that fits the concrete action, and the
    // three overloads below keep a copy of what they get.
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    // Declaring visit here would hide the base class's other overloads; the using-declaration
    // above keeps them visible.
    void visit(const SendBuildPreviewDataAction& action) override { builds.push_back(action); }
    void visit(const SendBuildsListPreviewDataAction& action) override { lists.push_back(action); }
    void visit(const communication::SendCommandErrorMessageAction& action) override { errors.push_back(action); }

    std::vector<SendBuildPreviewDataAction> builds;
    std::vector<SendBuildsListPreviewDataAction> lists;
    std::vector<communication::SendCommandErrorMessageAction> errors;
};

// Builds 1 and 3 name no branch and so belong to master, build 2 is on beta. With the private
// build the answer also has build 4 on the branch secret, and the total goes from 3 to 4 with it.
std::string previewBuildsAnswer(bool withPrivateBuild)
{
    const auto build = [](const std::string& fields) {
        return R"({"product_id": "1207", "version_name": "v", "generation": 2, "urls": [{"endpoint_name": "one", )"
               R"("priority": 1, "url_format": "https://one.cdn/m", "parameters": {}, "max_fails": 3, )"
               R"("fallback_only": false, "supports_generation": [2]}], )" +
               fields + "}";
    };
    std::string items = build(R"("build_id": 1, "public": true)") + ", " +
                        build(R"("build_id": 2, "public": true, "branch": "beta")") + ", " +
                        build(R"("build_id": 3, "public": true)");
    if (withPrivateBuild) {
        items += ", " + build(R"("build_id": 4, "public": false, "branch": "secret")");
    }
    // The doubled braces are fmt's way to write a literal brace; the two single pairs take the
    // total and the items.
    return fmt::format(R"({{"total_count": {}, "has_private_branches": true, "items": [{}]}})",
                       withPrivateBuild ? 4 : 3, items);
}

class BuildPreviewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is one object for the whole process, so calls still waiting from before are
        // dealt with ahead of the test, and again in TearDown.
        registry().serviceCalls();
        // The password in the query picks the answer: "right" adds the private build, "broken"
        // gets valid JSON that is an array instead of an object, and anything else, or no
        // password, gets the public builds.
        cdn.contentService().on(buildsPath, [](const RecordedRequest& request) {
            if (request.query.find("password=right") != std::string::npos) {
                return ScriptedResponse::json(200, previewBuildsAnswer(true));
            }
            if (request.query.find("password=broken") != std::string::npos) {
                return ScriptedResponse::json(200, "[]");
            }
            return ScriptedResponse::json(200, previewBuildsAnswer(false));
        });
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so a late call still finds the
        // answers and the previewer alive.
        registry().serviceCalls();
        // A failed builds list is reported; later tests start without that report held back.
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    static communication::ClientMonitorRegistry& registry() { return communication::ClientMonitorRegistry::Instance(); }

    // Hands the action to the previewer as the bus does, runs the operation to its end and
    // delivers what it published.
    void deliver(const communication::Action& action)
    {
        previewer.handleAction(action);
        // The loop goes by the queue and not by time: one run of 100 ms is not relied on to finish
        // the operation.
        while (!executor.empty()) {
            executor.runConsumers(std::chrono::milliseconds(100));
        }
        // Has to come after the loop, because the operation publishes its answer while the
        // executor runs; without this step the recorded answers would stay empty.
        registry().serviceCalls();
    }
    void previewList(const Optional<std::string>& password)
    {
        deliver(communication::PreviewBuildsListAction(GameReleaseKey(ProductId("1207")), password));
    }

    // The order of the members matters: the previewer is built from the sender, the executor, the
    // preferences and the clock, so it follows them and is destroyed before them.
    test_support::LocalCdn cdn;
    testing_support::SignedInCdnSender sender{cdn};
    scheduling::OperationExecutor executor{"Generic runner", 10};
    PreviewerTestPreferences preferences;
    test_support::ManualSteadyClock clock{std::chrono::steady_clock::time_point(std::chrono::hours(1))};
    PreviewAnswers answers;
    // The five minutes are the idle lifespan of the previewer's cache; the tests advance the clock
    // by 4 minutes to stay inside it and by 6 to pass it.
    BuildPreviewer previewer{sender, executor, preferences, clock, std::chrono::minutes(5)};
    const std::string buildsPath = "/products/1207/os/osx/builds";
};

TEST_F(BuildPreviewerTest, BuildsListCachedWhileUsedAndClearedAfterIdleMinutes)
{
    service_library::LogCapture capture;
    previewList(fundamentals::nullOpt);
    ASSERT_EQ(answers.lists.size(), 1U);
    EXPECT_EQ(answers.lists[0].key(), GameReleaseKey(ProductId("1207")));
    EXPECT_FALSE(answers.lists[0].branchPassword().hasValue());
    EXPECT_EQ(answers.lists[0].buildsList().allBuilds().size(), 3U);
    // Builds without a branch are counted under master in this line, which gives 2 for builds 1
    // and 3, and 1 for beta.
    EXPECT_TRUE(capture.contains("3 build(s) in all; beta: 1 build(s), master: 2 build(s)"));

    // Four minutes are less than the lifespan, so the second answer is published without a second
    // request, and this use restarts the idle time.
    clock.advance(std::chrono::minutes(4));
    previewList(fundamentals::nullOpt);
    EXPECT_EQ(answers.lists.size(), 2U);
    EXPECT_TRUE(capture.contains("Using cached preview build list."));
    EXPECT_EQ(cdn.contentService().hits(buildsPath), 1U) << "served from the cache";

    clock.advance(std::chrono::minutes(6));
    // The capture still holds the "Using cached" line of the second preview, so it is emptied
    // before the absence of that line is checked.
    capture.clear();
    previewList(fundamentals::nullOpt);
    EXPECT_TRUE(capture.contains("Clearing build preview cache."));
    EXPECT_FALSE(capture.contains("Using cached preview build list."));
    EXPECT_EQ(cdn.contentService().hits(buildsPath), 2U);
    EXPECT_EQ(answers.lists.size(), 3U);
    EXPECT_TRUE(answers.errors.empty());
}

TEST_F(BuildPreviewerTest, OnlyAPasswordThatUnlocksAPrivateBranchIsCached)
{
    service_library::LogCapture capture;
    // A password that unlocks nothing still gets an answer with the public builds, but that list
    // is not kept: two previews make two requests.
    previewList(std::string("wrong"));
    previewList(std::string("wrong"));
    ASSERT_EQ(answers.lists.size(), 2U);
    EXPECT_EQ(answers.lists[1].buildsList().allBuilds().size(), 3U) << "the public builds are still sent";
    EXPECT_EQ(answers.lists[1].branchPassword(), Optional<std::string>("wrong"));
    EXPECT_EQ(cdn.contentService().hits(buildsPath), 2U) << "not cached";
    EXPECT_EQ(capture.count("unlocks no private branch"), 2U);

    // The running count of requests shows what was cached: 2 after the wrong password, 3 after the
    // right one was used twice, and 4 once a list without a password is asked for.
    previewList(std::string("right"));
    previewList(std::string("right"));
    EXPECT_EQ(cdn.contentService().hits(buildsPath), 3U) << "cached under its password";
    EXPECT_EQ(answers.lists.back().buildsList().allBuilds().size(), 4U);
    previewList(fundamentals::nullOpt);
    EXPECT_EQ(cdn.contentService().hits(buildsPath), 4U) << "no password is a key of its own";
    // A plain search for the two words: a log message that used "right" or "wrong" in another
    // sense would fail here too.
    for (const std::string& line : capture.lines()) {
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
        EXPECT_EQ(line.find("right"), std::string::npos) << line;
    }
}

TEST_F(BuildPreviewerTest, FailuresReachThePageAsCommandErrors)
{
    service_library::LogCapture capture;
    // The server answers this password with "[]", which parses as JSON but is no builds list, so
    // the fetch fails after a successful response.
    previewList(std::string("broken"));
    ASSERT_EQ(answers.errors.size(), 1U);
    EXPECT_TRUE(answers.lists.empty());
    EXPECT_EQ(answers.errors[0].requestedCommand(), "PreviewBuildsList");
    // The error hands the page its own arguments back, password included, so that the page can
    // match it to its command. The comparison is on the exact text, so the order of the keys
    // counts.
    EXPECT_EQ(answers.errors[0].requestedArguments().text(),
              R"({"gameReleaseKey":"qov_1207","branchPassword":"broken"})");
    EXPECT_EQ(answers.errors[0].error(), "Failed to fetch builds list for 1207");
    EXPECT_FALSE(answers.errors[0].data().hasValue());
    // The log line goes on with the cause after the colon, while the page gets just the short
    // message.
    EXPECT_TRUE(capture.contains("Failed to fetch builds list to preview for '1207': "));
}

TEST_F(BuildPreviewerTest, OtherPlatformsAreIgnored)
{
    service_library::LogCapture capture;
    // The product id of another platform is plain text; together with the platform it gives the
    // key steam_620 that the log lines name.
    const GameReleaseKey steam(fundamentals::SupportedPlatform("steam"), "620");
    deliver(communication::PreviewBuildAction(steam, std::uint64_t{5}, fundamentals::nullOpt, fundamentals::nullOpt));
    deliver(communication::PreviewBuildsListAction(steam, fundamentals::nullOpt));
    EXPECT_TRUE(capture.contains("Cannot preview build for non-QOV game 'steam_620'."));
    EXPECT_TRUE(capture.contains("Cannot preview builds list for non-QOV game 'steam_620'."));
    // A foreign platform is dropped with a log line alone: the page gets neither an answer nor an
    // error, and no request is sent.
    EXPECT_TRUE(answers.builds.empty());
    EXPECT_TRUE(answers.lists.empty());
    EXPECT_TRUE(answers.errors.empty());
    EXPECT_TRUE(cdn.contentService().requests().empty());
}

// A generation-2 build of product 1207 with a DLC, whose depots carry the languages given.
class BuildPreviewOfABuildTest : public BuildPreviewerTest {
protected:
    // Builds a repository with the base product 1207 and a second product 1300, then serves a
    // builds list with one build, 5117, that points at it. The file languages vary by test in the
    // depot of 1207; the depot of 1300 stays at "*".
    void serveBuild(const std::vector<std::string>& depotLanguages)
    {
        test_support::TestRepository description;
        description.baseProductId = "1207";
        description.products = {{"1207", "Tolvan Game", "", ""}, {"1300", "Tolvan Soundtrack", "", ""}};
        description.depots = {test_support::TestDepot{"1207", depotLanguages, {{"game.dat", "game", 100}}, {}},
                              test_support::TestDepot{"1300", {"*"}, {{"music.ogg", "music", 100}}, {}}};
        // Must come before the item below, whose CDN entry needs the path of the finished build.
        build = std::make_unique<test_support::TestBuild>(cdn, description);
        const std::string item =
            fmt::format(R"({{"product_id": "1207", "build_id": 5117, "generation": 2, "version_name": "v2", )"
                        R"("public": true, "tags": [], "urls": [{}]}})",
                        cdn.cdnEntryJson(0, build->path(), 1, 3));
        const std::string answer = test_support::TestBuildGeneration1::buildsListJson({item});
        // Replaces the handler that SetUp installed for this path. The answer is captured by value
        // because the local string is gone when the request arrives.
        cdn.contentService().on(buildsPath,
                                [answer](const RecordedRequest&) { return ScriptedResponse::json(200, answer); });
    }
    // The store lists the product in English, German and French.
    void storeListsThreeLanguages()
    {
        cdn.contentService().on(storeProductPath, [](const RecordedRequest&) {
            return ScriptedResponse::json(
                200, R"({"id": 1207, "game_type": "game", "title": "Tolvan Game", "links": {}, "images": {}, )"
                     R"("languages": {"en-US": "English", "de-DE": "Deutsch", "fr-FR": "Français"}})");
        });
    }
    // The queries of the requests for the store's details.
    std::vector<std::string> storeQueries()
    {
        std::vector<std::string> queries;
        for (const RecordedRequest& request : cdn.contentService().requestsTo(storeProductPath)) {
            queries.push_back(request.query);
        }
        return queries;
    }
    // Without a branch the preview is for master. The password is always "pass", which the checks
    // of the answer, the error arguments and the log rely on.
    void previewBuild(const Optional<std::uint64_t>& buildId, const Optional<std::string>& branch = {})
    {
        deliver(
            communication::PreviewBuildAction(GameReleaseKey(ProductId("1207")), buildId, branch, std::string("pass")));
    }

    // The store's details are cached in the main database.
    test_support::MainDatabaseFolder mainDatabase;
    // Empty until serveBuild fills it; held by the fixture so that the build lasts as long as the
    // test.
    std::unique_ptr<test_support::TestBuild> build;
    const std::string storeProductPath = "/products/1207";
};

// A preview whose requests the client's stop refuses is no failure of the store's: the page still
// hears that the command failed, an Info line says what is not fetched and no Error line is made.
TEST_F(BuildPreviewOfABuildTest, APreviewTheStopRefusesFailsWithoutAnError)
{
    // The server could answer both previews in full, so the empty request list at the end shows
    // that the stop kept them from being sent.
    serveBuild({"en-US"});
    storeListsThreeLanguages();
    sender.abortAllRequests();
    // The preview is held as a callable so that both commands go through the same checks.
    struct Row {
        const char* command;
        std::function<void()> preview;
        std::string notDone;
    };
    const std::vector<Row> table = {
        {"PreviewBuildsList", [this] { previewList(fundamentals::nullOpt); },
         "The builds list to preview for '1207' is not fetched: the client stops ("},
        {"PreviewBuild", [this] { previewBuild(std::uint64_t{5117}); },
         "The build to preview for '1207' is not fetched: the client stops ("},
    };
    for (const Row& row : table) {
        // Each row expects exactly one error, so those of the row before are dropped. Lists and
        // builds are not cleared and are checked once after the loop.
        answers.errors.clear();
        service_library::LogCapture capture;
        row.preview();
        ASSERT_EQ(answers.errors.size(), 1U) << row.command;
        EXPECT_EQ(answers.errors[0].requestedCommand(), row.command);
        EXPECT_TRUE(test_support::loggedAt(capture, service_library::Logger::PriorityInformation, row.notDone))
            << row.command;
        EXPECT_EQ(test_support::linesAt(capture, service_library::Logger::PriorityError), std::vector<std::string>{})
            << row.command;
    }
    EXPECT_TRUE(answers.lists.empty());
    EXPECT_TRUE(answers.builds.empty());
    EXPECT_TRUE(cdn.contentService().requests().empty());
}

TEST_F(BuildPreviewOfABuildTest, StoreLanguagesForASingleManifestLanguageAndTheCacheWithin5Minutes)
{
    using fundamentals::language::Language;
    // "*" is the one language entry of this manifest, the case in which the languages have to come
    // from the store's details.
    serveBuild({"*"});
    storeListsThreeLanguages();
    service_library::LogCapture capture;
    previewBuild(std::uint64_t{5117});
    // The message shows the first error if there is one; the test for empty keeps it from reading
    // past the end of the vector.
    ASSERT_EQ(answers.builds.size(), 1U) << (answers.errors.empty() ? "" : answers.errors[0].error());
    // A copy, not a reference: the next preview appends to the vector, which may move its
    // elements.
    const SendBuildPreviewDataAction first = answers.builds[0];
    EXPECT_EQ(first.key(), GameReleaseKey(ProductId("1207")));
    EXPECT_EQ(first.buildId(), Optional<std::uint64_t>(5117));
    EXPECT_FALSE(first.branch().hasValue());
    EXPECT_EQ(first.branchPassword(), Optional<std::string>("pass"));
    // With a single manifest language the answer is marked as choosing the language in the game,
    // and the set holds the store's three languages.
    EXPECT_TRUE(first.inGameLanguages());
    EXPECT_EQ(first.availableLanguages(),
              (std::set<Language>{Language("en-US"), Language("de-DE"), Language("fr-FR")}));
    // Product 1300 is in the build beside the base product 1207 and is therefore reported as its
    // DLC.
    EXPECT_EQ(first.dlcs(), std::vector<GameReleaseKey>{GameReleaseKey(ProductId("1300"))});
    EXPECT_EQ(storeQueries(),
              std::vector<std::string>{"expand=downloads,expanded_dlcs,related_products,changelog&locale=de-DE"})
        << "the client's language";
    // The closing bracket is part of the search because the bare text "pass" is also found in the
    // word "password".
    for (const std::string& line : capture.lines()) {
        EXPECT_EQ(line.find("pass)"), std::string::npos) << line;
    }

    clock.advance(std::chrono::minutes(4));
    previewBuild(std::uint64_t{5117});
    ASSERT_EQ(answers.builds.size(), 2U);
    EXPECT_TRUE(capture.contains("Using cached preview build data."));
    EXPECT_EQ(cdn.contentService().hits(buildsPath), 1U) << "no network request";
    EXPECT_EQ(answers.builds[1].availableLanguages(), first.availableLanguages());

    // Without a build id the cached entry for 5117 is not used, although 5117 is the one build
    // served, so the builds list is fetched again.
    previewBuild(fundamentals::nullOpt);
    EXPECT_EQ(cdn.contentService().hits(buildsPath), 2U) << "the newest build is a key of its own";
    EXPECT_EQ(storeQueries().size(), 1U) << "the store's details came from their cache";
}

TEST_F(BuildPreviewOfABuildTest, SeveralManifestLanguagesNeedNoStoreDetails)
{
    using fundamentals::language::Language;
    // Two languages in the manifest are enough to answer from; the store's three stay out of the
    // result.
    serveBuild({"en-US", "pl-PL"});
    storeListsThreeLanguages();
    // The one build served names no branch, so a preview of beta finds nothing and ends as a
    // command error.
    previewBuild(fundamentals::nullOpt, std::string("beta"));
    ASSERT_EQ(answers.builds.size(), 0U) << "no build on that branch";
    ASSERT_EQ(answers.errors.size(), 1U);
    EXPECT_EQ(answers.errors[0].requestedCommand(), "PreviewBuild");
    // A missing build id is written as null in the arguments and not left out.
    EXPECT_EQ(answers.errors[0].requestedArguments().text(),
              R"({"gameReleaseKey":"qov_1207","buildId":null,"branch":"beta","branchPassword":"pass"})");

    previewBuild(fundamentals::nullOpt);
    ASSERT_EQ(answers.builds.size(), 1U);
    // The set is exactly the manifest's: de-DE and fr-FR from the store's details would show up
    // here if they were merged in.
    EXPECT_FALSE(answers.builds[0].inGameLanguages());
    EXPECT_EQ(answers.builds[0].availableLanguages(), (std::set<Language>{Language("en-US"), Language("pl-PL")}));
}

}  // namespace
}  // namespace tolvan::content_system
