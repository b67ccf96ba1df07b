/*
 * Checks which signals the game view task sends, in what order and with what data, when details
 * and builds list are given, missing, incomplete or to be refreshed. The fixture serves one build
 * and fetches its list up front, so that tests can hand it to the task. Each run gets its own
 * recorder, connected before the task starts; runTask returns the names of the signals and last()
 * gives access to what they carried. In these tests the details come first, then the builds, and
 * the combined signal follows only when the details are usable.
 */
#include "client_core/tasks/FetchGameViewInformationTask.h"

#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/LoggedLines.h"

#include "TasksTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace TolvanClient::tasks_test {
namespace {

using tolvan::fundamentals::ProductId;
using tolvan::website_data_legacy::ProductDetails;

// The task's signals in the order they came, with what they carried.
class GameViewSignals {
public:
    // The connections have no context object, so the lambdas run in whichever thread emits, hence
    // the mutex. They capture `this`, so a recorder must neither move nor die while its task can
    // still emit.
    explicit GameViewSignals(FetchGameViewInformationTask& task)
    {
        QObject::connect(&task, &FetchGameViewInformationTask::productDetailsFetched,
                         [this](const ProductDetails& details) {
                             std::lock_guard lock(m_mutex);
                             names.push_back("details");
                             this->details.push_back(details);
                         });
        QObject::connect(&task, &FetchGameViewInformationTask::buildsListFetched,
                         [this](const tolvan::content_system::BuildsList& list) {
                             std::lock_guard lock(m_mutex);
                             names.push_back("builds");
                             lists.push_back(list);
                         });
        // No test here expects this name; it is recorded so that a configuration signal would show
        // up as a difference in the list of names.
        QObject::connect(&task, &FetchGameViewInformationTask::productConfigurationStored,
                         [this](const tolvan::product_management::ProductConfiguration&) {
                             std::lock_guard lock(m_mutex);
                             names.push_back("configuration");
                         });
        QObject::connect(&task, &FetchGameViewInformationTask::allDataAvailable,
                         [this](const ProductDetails& details, const tolvan::content_system::BuildsList& list) {
                             std::lock_guard lock(m_mutex);
                             names.push_back("all");
                             // The combined signal adds to the same vectors as the single ones.
                             // After a complete run each holds two entries: index 0 from the
                             // single signal, index 1 from this one.
                             this->details.push_back(details);
                             lists.push_back(list);
                         });
    }

    std::vector<std::string> names;
    std::vector<ProductDetails> details;
    std::vector<tolvan::content_system::BuildsList> lists;

private:
    std::mutex m_mutex;
};

class FetchGameViewInformationTaskTest : public ProductTaskTest {
protected:
    FetchGameViewInformationTaskTest() : build(cdn, repository)
    {
        // The build must be served before the list is fetched, since the result of the fetch is
        // dereferenced without a check.
        serve(build);
        bool unknown = false;
        given = *tolvan::content_system::fetchProductBuildsList(sender, abortSignal, ProductId("1207"),
                                                                tolvan::fundamentals::nullOpt, unknown);
    }

    // Title and changelog together are enough for the task to pass the details on as they are. The
    // tests' incomplete details have the title alone, and the task asks for them again.
    static ProductDetails completeDetails()
    {
        ProductDetails details(ProductId("1207"), english, std::chrono::system_clock::now());
        details.title = std::string("Given");
        details.changelog = std::string("<p>first</p>");
        return details;
    }

    void answerDetails(int status, std::string body)
    {
        // Status and body are captured by value, because the handler is called long after this
        // function has returned.
        cdn.contentService().on("/products/1207", [status, body](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(status, body);
        });
    }

    // Counts from the fixture's start, including the constructor's own fetch, so a test compares
    // it with a figure taken just before its run.
    std::size_t requests() { return cdn.contentService().requests().size(); }

    std::vector<std::string> runTask(const tolvan::fundamentals::Optional<ProductDetails>& details,
                                     const tolvan::fundamentals::Optional<tolvan::content_system::BuildsList>& list,
                                     bool refreshDetails, bool refreshBuilds)
    {
        Poco::AutoPtr<FetchGameViewInformationTask> task(new FetchGameViewInformationTask(
            sender, ProductId("1207"), english, details, list, refreshDetails, refreshBuilds));
        // Connected before the run so that no signal is missed, and kept in the fixture so that
        // last() can still read it once the task is gone.
        signals_.emplace_back(std::make_unique<GameViewSignals>(*task));
        // The `true` makes the second pointer take a reference of its own. Without it both
        // pointers would release the one reference that `new` made.
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true));
        return signals_.back()->names;
    }

    GameViewSignals& last() { return *signals_.back(); }

    tolvan::test_support::TestBuild build;
    tolvan::content_system::BuildsList given;
    tolvan::fundamentals::AbortSignal abortSignal;
    // Held by pointer so that each recorder keeps its address when the vector grows; the
    // connections' lambdas rely on that address.
    std::vector<std::unique_ptr<GameViewSignals>> signals_;
};

TEST_F(FetchGameViewInformationTaskTest, GivenCompleteDataIsPassedOnWithoutARequest)
{
    const std::size_t before = requests();
    tolvan::service_library::LogCapture capture;
    EXPECT_EQ(runTask(completeDetails(), given, false, false), (std::vector<std::string>{"details", "builds", "all"}));
    EXPECT_EQ(requests(), before);
    // Once from the details signal and once from the combined one; both must carry the details as
    // given.
    ASSERT_EQ(last().details.size(), 2U);
    for (const auto& details : last().details) {
        EXPECT_EQ(details.title, tolvan::fundamentals::Optional<std::string>("Given"));
    }
    EXPECT_EQ(last().lists, (std::vector<tolvan::content_system::BuildsList>{given, given}));
    EXPECT_TRUE(capture.contains("FetchGameViewInformationTask completed."));
}

TEST_F(FetchGameViewInformationTaskTest, AFailedDetailsRequestGivesEmptyDetailsAndNoAllData)
{
    // The details request fails while the builds list is given, so the builds signal can still
    // come and only the combined one must stay away.
    answerDetails(404, "{}");
    ProductDetails incomplete(ProductId("1207"), english, std::chrono::system_clock::now());
    incomplete.title = std::string("Only a title");
    // Details with a title alone must end like no details at all: both need the request, and both
    // lose it.
    for (const auto& details : {tolvan::fundamentals::Optional<ProductDetails>(),
                                tolvan::fundamentals::Optional<ProductDetails>(incomplete)}) {
        SCOPED_TRACE(details ? "incomplete details given" : "no details given");
        tolvan::service_library::LogCapture capture;
        EXPECT_EQ(runTask(details, given, false, false), (std::vector<std::string>{"details", "builds"}));
        ASSERT_EQ(last().details.size(), 1U);
        // The title that was given is not passed on after the failure; the view gets empty details
        // that still name their product.
        EXPECT_TRUE(last().details[0].empty());
        EXPECT_EQ(last().details[0].productId, ProductId("1207"));
        EXPECT_TRUE(capture.contains(
            "Could not fetch product details during FetchGameViewInformationTask, for product 1207: "));
    }
}

// Details whose request the client's stop refuses are no failure of the store's: Info lines say
// what is left undone, no Error line is made and the view still gets its (empty) details.
TEST_F(FetchGameViewInformationTaskTest, DetailsTheStopRefusesAreNotFetchedWithoutAnError)
{
    // The given list was fetched in the constructor, before this stop, so the builds signal needs
    // no request.
    sender.abortAllRequests();
    const std::size_t before = requests();
    tolvan::service_library::LogCapture capture;
    EXPECT_EQ(runTask(tolvan::fundamentals::nullOpt, given, false, false),
              (std::vector<std::string>{"details", "builds"}));
    ASSERT_EQ(last().details.size(), 1U);
    EXPECT_TRUE(last().details[0].empty());
    // Matched only up to the bracket; the reason that follows in the line is not checked.
    EXPECT_TRUE(capture.contains("The product details of 1207 are not fetched: the client stops ("));
    EXPECT_TRUE(capture.contains("The product details of the game view of product 1207 are not fetched: the client "
                                 "stops (no details came)."));
    EXPECT_EQ(tolvan::test_support::linesAt(capture, tolvan::service_library::Logger::PriorityError),
              std::vector<std::string>{});
    EXPECT_EQ(requests(), before);
}

TEST_F(FetchGameViewInformationTaskTest, IncompleteDetailsAreFetchedAgainAndAnEmptyBuildsListIsNotKept)
{
    answerDetails(200, R"({"id": 1207, "title": "Fetched", "game_type": "game", "links": {}, "images": {}, )"
                       R"("changelog": "<p>second</p>"})");
    // Takes the place of the builds answer that the constructor set up. The given list was fetched
    // before that and still holds its build.
    cdn.contentService().on("/products/1207/os/osx/builds", [](const tolvan::test_support::RecordedRequest&) {
        return tolvan::test_support::ScriptedResponse::json(
            200, R"({"total_count": 0, "count": 0, "items": [], "has_private_branches": false})");
    });
    ProductDetails incomplete(ProductId("1207"), english, std::chrono::system_clock::now());
    incomplete.title = std::string("Only a title");
    // The details are not marked for a refresh, so it is their missing changelog that has them
    // fetched. The builds are marked, and the refresh brings an empty list.
    EXPECT_EQ(runTask(incomplete, given, false, true), (std::vector<std::string>{"details", "builds", "all"}));
    EXPECT_EQ(last().details[0].title, tolvan::fundamentals::Optional<std::string>("Fetched"));
    EXPECT_EQ(last().lists[0], given) << "the given list stays";
    // The database is let go and taken again before the query just as in the next test, which does
    // find a row, so the empty answer here comes from what was stored and not from how it is read.
    m_database->release();
    m_database->reacquire();
    EXPECT_TRUE(rows("SELECT productId FROM Builds WHERE productId = 1207").empty()) << "nothing stored";
}

TEST_F(FetchGameViewInformationTaskTest, AMissingBuildsListIsFetchedAndStored)
{
    // No refresh is asked for; the missing list alone makes the task fetch it.
    EXPECT_EQ(runTask(completeDetails(), tolvan::fundamentals::nullOpt, false, false),
              (std::vector<std::string>{"details", "builds", "all"}));
    ASSERT_EQ(last().lists.size(), 2U);
    // The one build that the constructor serves; it must also be the one row stored.
    EXPECT_EQ(last().lists[0].allBuilds().size(), 1U);
    m_database->release();
    m_database->reacquire();
    EXPECT_EQ(rows("SELECT productId FROM Builds WHERE productId = 1207").size(), 1U);
}

}  // namespace
}  // namespace TolvanClient::tasks_test
