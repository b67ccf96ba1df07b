#include "client_core/jobs/InstallProductJob.h"

#include "client_core/jobs/InstallProductJobData.h"
#include "client_core/jobs/JobStoppingReason.h"
#include "client_core/jobs/UpdateProductJob.h"
#include "client_core/tests/JobsTestSupport.h"
#include "client_core/tests/ProductJobsFixture.h"
#include "content_system/RepositoryManifest.h"
#include "error_handling/TracedError.h"
#include "fundamentals/TimeoutError.h"
#include "hashing/Hashing.h"
#include "preferences/Preferences.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/ProductSettings.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/optionals/NullableColumns.h"
#include "test_support/FileContents.h"
#include "test_support/HttpsStandIn.h"
#include "ui/ProductPresentationData.h"

#include <Poco/Data/Statement.h>
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace TolvanClient::product_jobs_test {
namespace {

namespace fs = std::filesystem;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductBuildIdentification;
using tolvan::product_management::ProductOperationResult;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::scheduling::JobAddingCode;
using tolvan::scheduling::JobState;
using tolvan::scheduling::ProductOperationPhase;

tolvan::website_data_legacy::ProductDetails installJobDetails(const std::string& title)
{
    tolvan::website_data_legacy::ProductDetails details(
        ProductId("1207"), tolvan::fundamentals::language::Language("en-US"), std::chrono::system_clock::now());
    details.title = title;
    return details;
}

class InstallProductJobTest : public ProductJobsTest {
protected:
    std::shared_ptr<InstallProductJob> makeJob(const std::string& language = "en-US", bool autoUpdate = true)
    {
        return std::make_shared<InstallProductJob>(
            queue ? queue->generateNextJobId() : 1U, ProductId("1207"), "Foo", std::set<ProductId>{},
            tolvan::fundamentals::language::Language(language), false, autoUpdate, tolvan::fundamentals::nullOpt,
            prefix(), installJobDetails("Foo"), JobRecentProgressTracker(), ProductOperationPhase::None);
    }

    tolvan::product_management::ProductModificationTarget storedTarget()
    {
        refreshDatabase();
        tolvan::product_management::ProductModificationTarget target(ProductId("1207"));
        session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> target;
        return target;
    }

    bool hasTarget()
    {
        refreshDatabase();
        return tolvan::sql_fundamentals::hasEntry(
            session(), tolvan::product_management::ProductModificationTarget(ProductId("1207")));
    }
};

TEST_F(InstallProductJobTest, PreparesInstallsAndEndsOnceThroughTheQueue)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    blockInstaller();
    startQueue();
    tolvan::service_library::LogCapture capture;
    const auto added = queue->addInstallProductJob(
        ProductBuildIdentification(ProductId("1207"), tolvan::fundamentals::nullOpt, {}, english,
                                   tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt),
        false, true, prefix(), installJobDetails("Foo"), JobRecentProgressTracker());
    ASSERT_EQ(added.code, JobAddingCode::Success);
    const std::uint32_t jobId = *added.jobId;

    // Prepared, its task waiting behind the blocker.
    ASSERT_TRUE(waitForState(jobId, JobState::Running));
    ASSERT_TRUE(core.waitFor([this] { return core.pages.count("prepared") == 1; }));
    EXPECT_EQ(storedState(), tolvan::product_modification::ProductState(
                                 ProductId("1207"), ProductInstallationState::None, ProductOperationState::Installing));
    const auto target = storedTarget();
    EXPECT_EQ(target.installationPath, (m_folder / "Games" / "Tolvan Game").string());
    EXPECT_EQ(target.buildIdentification.buildId, tolvan::fundamentals::Optional<unsigned long long>(5117ULL));
    const auto settings = tolvan::product_management::ProductSettings::storedSettingsOrDefault(
        tolvan::fundamentals::GameReleaseKey(ProductId("1207")), session());
    EXPECT_TRUE(settings.autoUpdateEnabled);
    EXPECT_FALSE(settings.desktopShortcut);
    EXPECT_TRUE(tolvan::sql_fundamentals::hasEntry(session(), tolvan::sql_fundamentals::Product(ProductId("1207"))));
    ASSERT_TRUE(core.pages.prepared);
    EXPECT_EQ(core.pages.prepared->productId(), ProductId("1207"));
    EXPECT_EQ(core.pages.prepared->operationState(), ProductOperationState::Installing);
    EXPECT_TRUE(capture.contains("InstallProductJob scheduled for product '1207' at location '" +
                                 target.installationPath + "'."));

    blocker->release();
    ASSERT_TRUE(waitForState(jobId, JobState::Completed));
    EXPECT_EQ(tolvan::hashing::md5FileHasher(tolvan::file_system::Path(target.installationPath + "/game.dat"),
                                             tolvan::fundamentals::AbortSignal::nonAbortable_),
              tolvan::hashing::md5StringHasher(gameBytes));
    EXPECT_EQ(tolvan::hashing::md5StringHasher(
                  tolvan::test_support::readFileContents(fs::path(target.installationPath) / "data/level.pak")),
              tolvan::hashing::md5StringHasher(levelBytes));
    const auto results = core.installResults();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].result(), ProductOperationResult::Success);
    EXPECT_TRUE(results[0].dlcs().empty());
    EXPECT_EQ(core.pages.count("prepared"), 1);
    EXPECT_FALSE(hasTarget()) << "a completed installation leaves no target";
    EXPECT_FALSE(tolvan::user_library::ProductOperationPhaseMonitor::Instance().phase(ProductId("1207")));
    EXPECT_EQ(core.pages.count("phase:1207:InstallStarted"), 1);
    for (const std::string& thread : core.eventThreads()) {
        EXPECT_EQ(thread, "JobQueueImpl");
    }
    for (const std::string& thread : core.pages.threads) {
        EXPECT_EQ(thread, jobs_test::currentThreadName()) << "notifications are dispatched on the pages' thread";
    }
    bool leftAgain = false;
    EXPECT_EQ(transitionsInto(jobId, JobState::Completed, leftAgain), 1) << "the job ends once";
    EXPECT_FALSE(leftAgain);
}

TEST_F(InstallProductJobTest, TaskHandlersRunOnTheInstallerAndReportThroughTheListener)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    auto job = makeJob();
    job->jobCreated(&environment);
    ASSERT_EQ(job->jobState(), JobState::Scheduled);
    job->awake();
    ASSERT_TRUE(core.waitFor([&job] { return job->jobState() == JobState::Completed; }));
    const auto reports = listener.reports();
    auto fromInstaller = [&reports](const std::string& report) {
        return std::any_of(reports.begin(), reports.end(), [&report](const std::string& entry) {
            return entry.rfind(report + "@", 0) == 0 && entry.find("installer") != std::string::npos;
        });
    };
    EXPECT_TRUE(fromInstaller("progress"));
    EXPECT_TRUE(fromInstaller("event")) << "the result goes to the core from the task's thread";
    EXPECT_TRUE(fromInstaller("state")) << "the finished event stops the job on the installer";
    EXPECT_GE(listener.count("serialize"), 2) << "the prepared job and each new phase";
    EXPECT_EQ(core.installResults().size(), 1U);
    EXPECT_EQ(job->gameName(), "Tolvan Game") << "the catalogue's title replaces the details' one";
}

TEST_F(InstallProductJobTest, ARelativePrefixIsRefusedByEveryConstructor)
{
    const Poco::Path relative("Games");
    const InstallProductJobData data(4, ProductId("1207"), "Foo", {}, english, false, true,
                                     tolvan::fundamentals::nullOpt, relative, installJobDetails("Foo"),
                                     JobRecentProgressTracker(), ProductOperationPhase::None);
    JobFactory jobFactory;
    const std::vector<std::pair<const char*, std::function<void()>>> constructions = {
        {"arguments",
         [&] {
             InstallProductJob job(4, ProductId("1207"), "Foo", {}, english, false, true, tolvan::fundamentals::nullOpt,
                                   relative, installJobDetails("Foo"), JobRecentProgressTracker(),
                                   ProductOperationPhase::None);
         }},
        {"data", [&] { InstallProductJob job(data); }},
        {"job data", [&] { InstallProductJob job(static_cast<const JobData&>(data)); }},
        {"factory", [&] { static_cast<void>(jobFactory.create(data)); }},
    };
    for (const auto& construction : constructions) {
        try {
            construction.second();
            ADD_FAILURE() << construction.first << " accepted a relative prefix";
        } catch (const tolvan::error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Installation location 'Games' is not absolute") << construction.first;
        }
    }
}

TEST_F(InstallProductJobTest, AFailedBuildLookupFailsThePreparationOnce)
{
    cdn.contentService().on("/products/1207/os/osx/builds", [](const tolvan::test_support::RecordedRequest&) {
        tolvan::test_support::ScriptedResponse reset;
        reset.fault = tolvan::test_support::TransportFault::ConnectionReset;
        return reset;
    });
    tolvan::service_library::LogCapture capture;
    auto job = makeJob("en-US", false);
    job->jobCreated(&environment);
    core.dispatch();
    EXPECT_EQ(job->jobState(), JobState::Failed);
    EXPECT_EQ(core.pages.calls, (std::vector<std::string>{"prepareFailed:1207:FailConnectionProblem"}));
    EXPECT_EQ(core.pages.failedGameTitle, "Foo");
    ASSERT_TRUE(core.pages.failedDetails);
    EXPECT_EQ(core.pages.failedDetails->title.valueOr(""), "Foo");
    EXPECT_TRUE(capture.contains("Creating product modification target for product '1207' failed: "));
    EXPECT_EQ(core.pages.count("prepared"), 0);
}

// The set-up stores nothing before its last step, one transaction after every request: wherever
// it stops (a kill or a failure while the builds list is asked, with the automatic updates on, or
// off, when it is asked first to pin the build), a later start finds what was stored before it,
// and what the failure stored: a failure of the network (a server error, a reset connection) is a
// stall, which stores the install's request as a start with no client running does, and the line
// promises what that start does: it is tried again. Before, the state "installing" was stored
// before the target: a next start met it without its target at every check and never tried the
// install.
TEST_F(InstallProductJobTest, ASetUpCutShortLeavesWhatWasStoredBeforeItAndSaysWhatBecomesOfIt)
{
    using tolvan::product_modification::ProductState;
    struct Row {
        const char* name;
        bool autoUpdate;
        // The request a start without a client stored for the next one, or none.
        bool requestStored;
        // How many requests of the builds list are answered with the build before the others fail.
        int answered;
        // Those fail with this server error, else the connection is reset.
        int status;
        const char* told;
    };
    const char* const storedNow = "it is tried again at the next start, try 1 of 3";
    const Row rows[] = {
        {"nothing stored, the first request, a server error", true, false, 0, 500, storedNow},
        {"nothing stored, the first request, the connection reset, the build pinned", false, false, 0, 0, storedNow},
        {"nothing stored, the build pinned, its latest information's request", false, false, 1, 500, storedNow},
        {"a stored request, a server error", true, true, 0, 500, "it is tried again at the next start, try 1 of 3"},
        {"a stored request, the build pinned, its latest information's request", false, true, 1, 500,
         "it is tried again at the next start, try 1 of 3"},
    };
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    const std::string answer = buildsListAnswer(build);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tolvan::preferences::Preferences::Instance().setInstallNetworkFailures("1207", 0);
        execute("DELETE FROM ProductStates");
        execute("DELETE FROM BaseModificationTargets");
        execute("DELETE FROM ModificationTargets");
        if (row.requestStored) {
            session() << ProductState(ProductId("1207"), ProductInstallationState::RequestInstall,
                                      ProductOperationState::Nothing);
        }
        refreshDatabase();
        const int status = row.status;
        const int answered = row.answered;
        std::atomic<int> asked{0};
        cdn.contentService().on("/products/1207/os/osx/builds",
                                [status, answered, &answer, &asked](const tolvan::test_support::RecordedRequest&) {
                                    if (asked++ < answered) {
                                        return tolvan::test_support::ScriptedResponse::json(200, answer);
                                    }
                                    if (status != 0) {
                                        // The server names its pause: without, the client holds
                                        // the next row's requests 30 to 60 s, as it holds every
                                        // request to an address that failed so.
                                        auto failed = tolvan::test_support::ScriptedResponse::json(status, "{}");
                                        failed.headers.emplace_back("Retry-After", "1");
                                        return failed;
                                    }
                                    tolvan::test_support::ScriptedResponse reset;
                                    reset.fault = tolvan::test_support::TransportFault::ConnectionReset;
                                    return reset;
                                });
        auto job = makeJob("en-US", row.autoUpdate);
        job->jobCreated(&environment);
        core.dispatch();
        EXPECT_GT(asked.load(), row.answered) << "the set-up asked the builds list no more than that";
        EXPECT_EQ(job->jobState(), JobState::Failed);
        const std::string reason = job->failureReason();
        EXPECT_NE(reason.find(row.told), std::string::npos) << reason;
        refreshDatabase();
        ProductState state(ProductId("1207"));
        ASSERT_TRUE(tolvan::sql_fundamentals::retrieveIfStored(session(), state)) << "the request is stored";
        EXPECT_EQ(state.installationState(), ProductInstallationState::RequestInstall)
            << (row.requestStored ? "the request stays" : "stored for the stall");
        // The stall's request names its folder, as the command with no client running stores it;
        // the request stored before keeps what it was.
        EXPECT_EQ(hasTarget(), !row.requestStored);
    }
}

// While the builds list is held the set-up has stored nothing; the stop that cuts it short leaves
// nothing either, and the job stays for the next start, which sets it up again.
TEST_F(InstallProductJobTest, ASetUpHeldAtTheBuildsListHasStoredNothing)
{
    std::atomic<bool> asked{false};
    cdn.contentService().on("/products/1207/os/osx/builds", [&asked](const tolvan::test_support::RecordedRequest&) {
        asked = true;
        tolvan::test_support::ScriptedResponse stalled;
        stalled.fault = tolvan::test_support::TransportFault::Stall;
        return stalled;
    });
    auto job = makeJob();
    std::thread settingUp([this, &job] { job->jobCreated(&environment); });
    ASSERT_TRUE(core.waitFor([&asked] { return asked.load(); }));
    refreshDatabase();
    EXPECT_FALSE(
        tolvan::sql_fundamentals::hasEntry(session(), tolvan::product_modification::ProductState(ProductId("1207"))));
    EXPECT_FALSE(hasTarget());
    sender.abortAllRequests();
    settingUp.join();
    refreshDatabase();
    EXPECT_FALSE(
        tolvan::sql_fundamentals::hasEntry(session(), tolvan::product_modification::ProductState(ProductId("1207"))));
    EXPECT_FALSE(hasTarget());
    EXPECT_NE(job->jobState(), JobState::Failed) << "a stop is no failure of the install";
}

TEST_F(InstallProductJobTest, AMissingLanguageFallsBackAndAProductWithoutNameIsNamedByItsId)
{
    repository.products = {};
    repository.depots[0].languages = {"en-US"};
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    tolvan::service_library::LogCapture capture;
    auto job = makeJob("de-DE");
    job->jobCreated(&environment);
    core.dispatch();
    ASSERT_EQ(job->jobState(), JobState::Scheduled);
    EXPECT_TRUE(capture.contains("The original installation language (de-DE) for product '1207' is not available. "
                                 "Falling back to 'en-US'."));
    EXPECT_EQ(storedTarget().buildIdentification.language, english);
    EXPECT_EQ(job->language().code(), "de-DE") << "the job keeps the requested language";
    EXPECT_EQ(job->gameName(), "1207");
}

// The name the builds list gives the product is stored by the preparation, also into a row that a
// state stored first without a name (a start that cannot read its job list names the install from
// it); a name the main database holds already stays.
TEST_F(InstallProductJobTest, ThePreparationStoresTheProductsNameWhereTheMainDatabaseHasNone)
{
    struct Row {
        tolvan::fundamentals::Optional<std::string> stored;
        std::string expected;
    };
    const std::vector<Row> rows{{tolvan::fundamentals::nullOpt, "Tolvan Game"},
                                {std::string("Kept Name"), "Kept Name"}};
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.valueOr("a row without a name"));
        refreshDatabase();
        session() << tolvan::product_modification::ProductState(ProductId("1207"));
        tolvan::sql_fundamentals::WriteStatement(session()) << "UPDATE Products SET name = ? WHERE id = 1207;",
            tolvan::sql_fundamentals::optionals::bindNullableValue(row.stored, "name"), tolvan::sql_fundamentals::now;
        refreshDatabase();
        auto job = makeJob();
        job->jobCreated(&environment);
        core.dispatch();
        ASSERT_EQ(job->jobState(), JobState::Scheduled);
        refreshDatabase();
        tolvan::sql_fundamentals::Product stored(ProductId("1207"));
        session() >> stored;
        EXPECT_EQ(stored.name().valueOr("<none>"), row.expected);
        EXPECT_EQ(job->gameName(), "Tolvan Game");
    }
}

// The preparation takes the build and its folder from its first lookup when that lookup fetched
// the build's manifest itself; with the manifest stored already it asks for them again. Both ways
// prepare the same target, with the builds lists and manifests fetched that each way needs.
TEST_F(InstallProductJobTest, TheBuildAndFolderOfTheFirstLookupAreThoseALookupOfTheirOwnFinds)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    struct Case {
        const char* name;
        bool storedManifest;
        bool autoUpdate;
        std::size_t buildsLists;
        std::size_t manifests;
    };
    // The lookup of the latest information always takes a builds list, and the manifest unless it
    // is the stored one; pinning the build (automatic update off) takes both; a lookup of the
    // build and its folder of their own takes both.
    const Case cases[] = {
        {"manifest fetched by the first lookup", false, true, 1, 1},
        {"manifest fetched by the first lookup, build pinned", false, false, 2, 2},
        {"manifest stored", true, true, 2, 1},
        {"manifest stored, build pinned", true, false, 3, 2},
    };
    const std::string buildsPath = "/products/1207/os/osx/builds";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.storedManifest) {
            tolvan::content_system::RepositoryManifest stored(ProductId("1207"), "", "");
            stored.setManifest(build.json(), build.hash());
            session() << stored;
            refreshDatabase();
        }
        const std::size_t buildsBefore = cdn.contentService().requestsTo(buildsPath).size();
        const std::size_t manifestsBefore = cdn.endpoint(0).requestsTo(build.path()).size();
        auto job = makeJob("en-US", test.autoUpdate);
        job->jobCreated(&environment);
        core.dispatch();
        ASSERT_EQ(job->jobState(), JobState::Scheduled);
        const auto target = storedTarget();
        EXPECT_EQ(target.installationPath, (m_folder / "Games" / "Tolvan Game").string());
        EXPECT_EQ(target.buildIdentification.buildId, tolvan::fundamentals::Optional<unsigned long long>(5117ULL));
        EXPECT_EQ(job->gameName(), "Tolvan Game");
        EXPECT_EQ(cdn.contentService().requestsTo(buildsPath).size() - buildsBefore, test.buildsLists);
        EXPECT_EQ(cdn.endpoint(0).requestsTo(build.path()).size() - manifestsBefore, test.manifests);
    }
}

TEST_F(InstallProductJobTest, ADeletedInstallationWhoseTaskNeverRanClearsItsRowsAndLeavesTheFolder)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    const fs::path existing = m_folder / "Games" / "Tolvan Game";
    fs::create_directories(existing);
    tolvan::test_support::writeFileContents(existing / "saves.dat", "the user's own");
    blockInstaller();
    startQueue();
    auto job = makeJob();
    ASSERT_EQ(queue->addJobAsync(job).code, JobAddingCode::Success);
    ASSERT_TRUE(waitForState(job->jobId(), JobState::Running));
    ASSERT_TRUE(hasTarget());

    queue->removeJobAsync(job->jobId());
    ASSERT_TRUE(waitForState(job->jobId(), JobState::Removed));
    EXPECT_FALSE(hasTarget());
    EXPECT_FALSE(
        tolvan::sql_fundamentals::hasEntry(session(), tolvan::product_modification::ProductState(ProductId("1207"))));
    EXPECT_EQ(tolvan::test_support::readFileContents(existing / "saves.dat"), "the user's own");
    EXPECT_EQ(core.pages.count("removed:1207") + core.pages.count("preserved:1207"), 0) << "no rollback ran";
    bool leftAgain = false;
    EXPECT_EQ(transitionsInto(job->jobId(), JobState::Removed, leftAgain), 1);
    EXPECT_FALSE(leftAgain);
}

TEST_F(InstallProductJobTest, DeletingARunningInstallationRollsItBackOnce)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    auto job = makeJob();
    tolvan::service_library::LogCapture capture;
    ASSERT_TRUE(deleteWhileItsTaskDownloads(job));
    ASSERT_TRUE(core.waitFor([this] { return core.pages.count("removed:1207") == 1; }));
    EXPECT_EQ(capture.count("All installation tasks matching gameID 1207 have been aborted"), 1U);
    bool leftAgain = false;
    EXPECT_EQ(transitionsInto(job->jobId(), JobState::Removed, leftAgain), 1);
    EXPECT_FALSE(leftAgain);
    EXPECT_FALSE(fs::exists(m_folder / "Games" / "Tolvan Game")) << "the rollback removes what the task created";
    EXPECT_FALSE(
        tolvan::sql_fundamentals::hasEntry(session(), tolvan::product_modification::ProductState(ProductId("1207"))));
    const auto results = core.installResults();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].result(), ProductOperationResult::AbortOnUserRequest);
}

// The test's hold on the product, given up when it goes.
struct HeldProductLock {
    tolvan::product_management::ProductLock lock{
        tolvan::product_management::ProductLocker::Instance().lock(ProductId("1207"), "test")};
};

// Counts its readings, so that the test knows the wait has begun; the time is the test's.
class CountingSteadyClock : public tolvan::fundamentals::SimpleClock<std::chrono::steady_clock> {
public:
    std::chrono::steady_clock::time_point now() const override
    {
        ++readings;
        return std::chrono::steady_clock::time_point(offset.load());
    }
    mutable std::atomic<int> readings{0};
    std::atomic<std::chrono::steady_clock::duration> offset{std::chrono::hours(1)};
};

TEST_F(InstallProductJobTest, ALateFailureWaitsForTheLockUntilItGoesTheDayEndsOrTheClientStops)
{
    namespace pm = tolvan::product_management;
    enum class Ending { Released, DayOver, Shutdown };
    const std::vector<std::pair<const char*, Ending>> rows = {
        {"released", Ending::Released}, {"a day", Ending::DayOver}, {"shut-down", Ending::Shutdown}};
    for (const auto& row : rows) {
        session() << tolvan::product_modification::ProductState(
            ProductId("1207"), ProductInstallationState::UpdatingUnplayable, ProductOperationState::Installing);
        refreshDatabase();
        CountingSteadyClock clock;
        auto job = std::make_shared<InstallProductJob>(
            1U, ProductId("1207"), "Foo", std::set<ProductId>{}, english, false, true, tolvan::fundamentals::nullOpt,
            prefix(), installJobDetails("Foo"), JobRecentProgressTracker(), ProductOperationPhase::MovingFiles);
        job->setClock(clock);
        job->jobCreated(&environment);  // fails without builds; the handlers work all the same
        const std::size_t reportedBefore = core.installResults().size();
        auto lock = std::make_unique<HeldProductLock>();
        auto handled = std::async(std::launch::async, [&job] {
            job->handleInstallResult(pm::ProductOperationResultWithParam(ProductOperationResult::FailedRunningProcess));
        });
        ASSERT_TRUE(core.waitFor([&clock] { return clock.readings.load() >= 2; })) << row.first;
        switch (row.second) {
        case Ending::Released:
            lock.reset();
            break;
        case Ending::DayOver:
            clock.offset = std::chrono::hours(26);
            break;
        case Ending::Shutdown:
            controller.requestShutdown();
            break;
        }
        if (row.second == Ending::DayOver) {
            EXPECT_THROW(handled.get(), tolvan::fundamentals::TimeoutError) << row.first;
            EXPECT_EQ(core.installResults().size(), reportedBefore) << "nothing reported after the time-out";
            lock.reset();
            continue;
        }
        handled.get();
        ASSERT_EQ(core.installResults().size(), reportedBefore + 1) << row.first;
        EXPECT_EQ(core.installResults().back().result(), ProductOperationResult::FailedRunningProcess);
        EXPECT_EQ(storedState().installationState(), row.second == Ending::Released
                                                         ? ProductInstallationState::None
                                                         : ProductInstallationState::UpdatingUnplayable)
            << row.first;
        lock.reset();
    }
}

// A late failure of an install or an update waits for the product's lock before it marks the
// game for its retry or repair; the game's uninstall may have marked the game, or removed it, by
// the time the lock is had. The mark then stays (a start after a stop carries the uninstall out)
// and no state is put back for a game that went.
TEST_F(InstallProductJobTest, ALateFailureLeavesAGameItsUninstallMarkedOrRemovedMeanwhile)
{
    namespace pm = tolvan::product_management;
    enum class Job { Install, Update };
    enum class Meanwhile { Marked, Removed };
    const std::vector<std::tuple<const char*, Job, Meanwhile>> rows = {
        {"install, marked", Job::Install, Meanwhile::Marked},
        {"install, removed", Job::Install, Meanwhile::Removed},
        {"update, marked", Job::Update, Meanwhile::Marked},
        {"update, removed", Job::Update, Meanwhile::Removed},
    };
    for (const auto& [name, kind, meanwhile] : rows) {
        const tolvan::product_modification::ProductState before(
            ProductId("1207"),
            kind == Job::Install ? ProductInstallationState::UpdatingUnplayable : ProductInstallationState::Installed,
            kind == Job::Install ? ProductOperationState::Installing : ProductOperationState::Updating);
        session() << before;
        refreshDatabase();
        CountingSteadyClock clock;
        std::shared_ptr<InstallProductJob> install;
        std::shared_ptr<UpdateProductJob> update;
        if (kind == Job::Install) {
            install = std::make_shared<InstallProductJob>(1U, ProductId("1207"), "Foo", std::set<ProductId>{}, english,
                                                          false, true, tolvan::fundamentals::nullOpt, prefix(),
                                                          installJobDetails("Foo"), JobRecentProgressTracker(),
                                                          ProductOperationPhase::MovingFiles);
            install->setClock(clock);
            install->jobCreated(&environment);
        } else {
            update = std::make_shared<UpdateProductJob>(
                1U,
                ProductBuildIdentification(ProductId("1207"), 5117ULL, {}, english, tolvan::fundamentals::nullOpt,
                                           tolvan::fundamentals::nullOpt),
                JobRecentProgressTracker(), false, ProductOperationPhase::MovingFiles);
            update->setClock(clock);
            update->jobCreated(&environment);
        }
        auto lock = std::make_unique<HeldProductLock>();
        auto handled = std::async(std::launch::async, [&install, &update] {
            const pm::ProductOperationResultWithParam failed(ProductOperationResult::FailedRunningProcess);
            if (install) {
                install->handleInstallResult(failed);
            } else {
                update->handleUpdateProductResult(ProductOperationState::Updating, failed, 0);
            }
        });
        ASSERT_TRUE(core.waitFor([&clock] { return clock.readings.load() >= 2; })) << name;
        // The uninstall, as its task does while the failure waits.
        if (meanwhile == Meanwhile::Marked) {
            tolvan::product_modification::ProductState marked = before;
            marked.setOperationState(ProductOperationState::Uninstalling);
            session() << marked;
        } else {
            tolvan::sql_fundamentals::deleteEntry(session(), before);
        }
        refreshDatabase();
        lock.reset();
        handled.get();
        refreshDatabase();
        const bool stored = tolvan::sql_fundamentals::hasEntry(session(), before);
        EXPECT_EQ(stored, meanwhile == Meanwhile::Marked) << name;
        if (stored) {
            EXPECT_EQ(static_cast<int>(storedState().operationState()),
                      static_cast<int>(ProductOperationState::Uninstalling))
                << name;
        }
    }
}

// A build whose products list names downloadable content without a depot installs without it and
// says so; the DLC with a depot stays asked for. The target names only DLCs of which the main
// database holds a product.
TEST_F(InstallProductJobTest, ADlcWithoutADepotForThisSystemIsLeftOutOfTheTargetAndTheLogSaysSo)
{
    repository.products = {
        {"1207", "Tolvan Game", "", ""}, {"1208", "Tolvan Expansion", "", ""}, {"1210", "Tolvan Maps", "", ""}};
    repository.depots.push_back(tolvan::test_support::TestDepot{"1210", {"*"}, {{"maps.pak", "map"}}, {}});
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    tolvan::service_library::LogCapture capture;
    auto job = std::make_shared<InstallProductJob>(
        1U, ProductId("1207"), "Foo", std::set<ProductId>{ProductId("1208"), ProductId("1210")}, english, false, true,
        tolvan::fundamentals::nullOpt, prefix(), installJobDetails("Foo"), JobRecentProgressTracker(),
        ProductOperationPhase::None);
    job->jobCreated(&environment);
    core.dispatch();
    ASSERT_EQ(job->jobState(), JobState::Scheduled) << job->failureReason();
    EXPECT_EQ(storedTarget().buildIdentification.dlcs, std::set<ProductId>{ProductId("1210")});
    EXPECT_EQ(job->dlcs(), std::set<ProductId>{ProductId("1210")});
    EXPECT_TRUE(capture.contains("The downloadable content 1208 of product 1207 has no depot for this system in "
                                 "build 5117: the game is installed without it."));
}

TEST_F(InstallProductJobTest, AFailedResultLeavesItsReasonInThePresentation)
{
    namespace pm = tolvan::product_management;
    using Params = std::map<std::string, Poco::Dynamic::Var>;
    // The reason, then what becomes of the install (InstallFailures.h); a success keeps what the
    // job had (here the failure of its set-up, which finds no manifest without the services).
    const std::string setUpFailure =
        "Unknown manifest for product 1207; it is not tried again: install it again to retry";
    const std::vector<std::tuple<ProductOperationResult, Params, std::string>> rows = {
        {ProductOperationResult::FailDiskAccessProblem,
         Params{{"path", std::string("/ro")}, {"reason", std::string("Read-only file system")}},
         "Read-only file system; it is not tried again: install it again to retry"},
        {ProductOperationResult::FailConnectionProblem, Params{},
         "FailConnectionProblem; it is tried again at the next start, try 1 of 3"},
        // The game's uninstall ended it: nothing else becomes of it.
        {ProductOperationResult::FailProductUninstalling, Params{}, "stopped, as the game is being uninstalled"},
        {ProductOperationResult::Success, Params{{"reason", std::string("ignored")}}, setUpFailure},
    };
    std::uint32_t id = 10;
    for (const auto& [result, params, reason] : rows) {
        auto job = std::make_shared<InstallProductJob>(
            ++id, ProductId("1207"), "Foo", std::set<ProductId>{}, english, false, true, tolvan::fundamentals::nullOpt,
            prefix(), installJobDetails("Foo"), JobRecentProgressTracker(), ProductOperationPhase::DownloadingFiles);
        job->jobCreated(&environment);
        EXPECT_EQ(job->generateJobPresentationData()->failureReason, setUpFailure);
        job->handleInstallResult(pm::ProductOperationResultWithParam(result, params));
        EXPECT_EQ(job->failureReason(), reason) << reason;
        EXPECT_EQ(job->generateJobPresentationData()->failureReason, reason) << reason;
    }
}

// An install's result decides how its job ends before the steps that read the database: a read
// that fails while the stop runs (the product's state, given up as the client stops) leaves the
// job failed or done as its work ended, not kept for the next start as if the stop had cut it.
TEST_F(InstallProductJobTest, AResultDuringTheStopEndsTheJobAsItSaysThoughItsLastReadFails)
{
    const std::vector<ResultAndReason> rows = resultsAndTheirReasons();
    beginTheStopWithoutTable("ProductStates");
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto job = makeJob();
        job->jobCreated(&environment);
        try {
            job->handleInstallResult(tolvan::product_management::ProductOperationResultWithParam(rows[index].result));
        } catch (const std::exception&) {
            // The failed read reaches the task's runner, as it did; the job's end is what counts.
        }
        EXPECT_EQ(job->stoppingReason(), rows[index].reason) << "row " << index;
    }
}

}  // namespace
}  // namespace TolvanClient::product_jobs_test
