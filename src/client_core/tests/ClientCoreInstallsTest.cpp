/*
 * Drives the core's install, update and external-command operations and checks what the user, the
 * log, the database and the job list are told. A test first prepares what the store answers, the
 * build and the stored products, then calls an operation, directly or through the job queue, and
 * pumps until the listener or a decision sink has heard the outcome. Work goes on outside the
 * calling code, so results are waited for, and the database is refreshed before rows written
 * elsewhere are read. Where a test blocks the installer, it does so before it starts the queue, so
 * that a job cannot run ahead of the checks.
 */
#include "client_core/tests/ClientCoreOperationsFixture.h"

#include "client_application/CommandDecision.h"
#include "client_application/ExternalEvents.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/JobData.h"
#include "client_core/jobs/JobResult.h"
#include "communication/Actions.h"
#include "content_system/AvailableProductLanguages.h"
#include "fundamentals/Constants.h"
#include "hashing/Hashing.h"
#include "process_launching/tests/ChildProcesses.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResult.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/FileContents.h"
#include "test_support/LoggedLines.h"
#include "test_support/TestBuild.h"
#include "ui/ProductSyncRequest.h"
#include "website_data_content/InstallationData.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TolvanClient::core_operations_test {
namespace {

namespace fs = std::filesystem;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::nullOpt;
using tolvan::product_management::ProductBuildIdentification;
using tolvan::product_management::ProductOperationResult;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::scheduling::JobAddingCode;
using tolvan::user_library::ProductOperationType;

// Gives the details a title after construction, since the constructor takes just the id, the
// language and the time. Tests hand the result straight to addInstallProductJob and so can queue a
// job without an install command having to fetch details first.
tolvan::website_data_legacy::ProductDetails titledDetails(const std::string& title)
{
    tolvan::website_data_legacy::ProductDetails details(
        ProductId("1207"), tolvan::fundamentals::language::Language("en-US"), std::chrono::system_clock::now());
    details.title = title;
    return details;
}

class ClientCoreInstallsTest : public CoreOperationsTest {
protected:
    // Finds a result by the release key made from the id together with the operation type, so an
    // install and an update of one product are looked up separately. The answer is empty while
    // nothing of that type is stored; callers assert it before they read it. The storage is one
    // instance shared by the whole process, not a member of this fixture.
    tolvan::fundamentals::Optional<tolvan::product_management::ProductOperationResultWithParam>
    storedResult(const std::string& id, ProductOperationType type) const
    {
        return tolvan::user_library::ProductOperationResultStorage::Instance().resultForOperationType(
            GameReleaseKey(ProductId(id)), type);
    }
};

// Follows one install from adding its job to the files on disk, the stored state, the
// notification, the stored result and the record of finished jobs.
TEST_F(ClientCoreInstallsTest, AnInstallJobPutsEveryFileInPlaceAndReportsOneSuccess)
{
    // Set before the build is made, because the build is constructed from the repository as it
    // stands then. It names the folder looked into below: the files are expected under Games/Foo.
    repository.installDirectory = "Foo";
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    answerDetails("1207", 200, storeAnswer("1207", "Foo"));
    startCoreQueue();

    const auto added = operations->addInstallProductJob(
        ProductBuildIdentification(ProductId("1207"), nullOpt, {}, english, nullOpt, nullOpt), false, true, prefix(),
        titledDetails("Foo"));
    ASSERT_EQ(added.code, JobAddingCode::Success);
    // Success from addInstallProductJob means that the job was taken on, not that the game is in
    // place; the files may be looked at after this notification and not before.
    ASSERT_TRUE(pumpUntil([this] { return listener.count("installSuccess:1207") == 1; }));

    const fs::path root = m_folder / "Games" / "Foo";
    // Comparing digests finds a wrong byte as well as comparing contents would, and a mismatch
    // prints two short hashes instead of the whole file.
    for (const auto& file : repository.depots[0].files) {
        EXPECT_EQ(tolvan::hashing::md5StringHasher(tolvan::test_support::readFileContents(root / file.path)),
                  tolvan::hashing::md5StringHasher(file.bytes))
            << file.path;
    }
    EXPECT_EQ(storedState(),
              tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::Installed,
                                                         ProductOperationState::Nothing));
    // Pumping on until nothing is left gives a second notification the time to arrive. The count
    // is then taken again, as the wait above ended at the first one and could not have seen a
    // duplicate.
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(listener.count("installSuccess:1207"), 1);
    ASSERT_TRUE(listener.lastDetails);
    EXPECT_EQ(listener.lastDetails->title, tolvan::fundamentals::Optional<std::string>("Foo"));
    const auto stored = storedResult("1207", ProductOperationType::Install);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->result, ProductOperationResult::Success);
    EXPECT_EQ(recordedFinishedJobs(), std::vector<std::string>{"install qov_1207"});
}

// The job is asked for with DLC 1300, while the cached data lists 1208 in English and 1209 in
// German. For an English install the stored target must hold 1208 alone: 1209 lacks the language,
// and 1300 is not in the cached list.
TEST_F(ClientCoreInstallsTest, CachedInstallationDataDecidesTheDlcsAndTheDownloadSize)
{
    tolvan::website_data::InstallationData data(ProductId("1207"));
    // The first number of the pair is the one the listed job must show as its download size, 4096.
    // The two differ so that a mix-up of the pair would be noticed.
    data.sizesPerLanguage[english] = {4096, 2048};
    data.downloadableContents = {GameReleaseKey(ProductId("1208")), GameReleaseKey(ProductId("1209"))};
    tolvan::content_system::AvailableProductLanguages::LanguagesMap languages;
    languages[ProductId("1207")] = {english};
    languages[ProductId("1208")] = {english};
    languages[ProductId("1209")] = {tolvan::fundamentals::language::Language("de-DE")};
    data.availableLanguages =
        tolvan::content_system::AvailableProductLanguages(ProductId("1207"), tolvan::fundamentals::nullOpt, languages);
    // The data is marked as successful before it goes into the cache, so what the job finds there
    // is a finished answer and not one still being fetched.
    data.setResult(tolvan::website_data::InstallationData::Result::Success);
    installationData.update(data);
    repository.products.push_back({"1208", "Foo Soundtrack", "", ""});
    // The build really contains 1208, with a depot and a file of its own, so the DLC chosen from
    // the cached data is one that the build can supply.
    repository.depots.push_back(tolvan::test_support::TestDepot{"1208", {"*"}, {{"soundtrack.dat", "music"}}, {}});
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    blockInstaller();
    startCoreQueue();

    const auto added = operations->addInstallProductJob(
        ProductBuildIdentification(ProductId("1207"), nullOpt, {ProductId("1300")}, english, nullOpt, nullOpt), false,
        true, prefix(), titledDetails("Foo"));
    ASSERT_EQ(added.code, JobAddingCode::Success);
    const auto install = tolvan::scheduling::JobType::ProductInstall;
    ASSERT_TRUE(pumpUntil([&] { return listener.listedJob(install, "1207") != nullptr; }));
    EXPECT_EQ(listener.listedJob(install, "1207")->progress.downloadSize, 4096U);
    tolvan::product_management::ProductModificationTarget target(ProductId("1207"));
    // The target's row is written while the queue works, at a moment the test does not know. Each
    // try therefore refreshes the database before it looks, and reading the row waits until it is
    // there.
    ASSERT_TRUE(pumpUntil([&] {
        refreshDatabase();
        return tolvan::sql_fundamentals::hasEntry(session(), target);
    }));
    session() >> target;
    EXPECT_EQ(target.buildIdentification.dlcs, std::set<ProductId>{ProductId("1208")})
        << "the installation data's DLCs that accept the language replace the requested ones";
}

// The store names DLCs 1208 and 1209, but the build has just 1208 added to it, so the request
// handed on must hold 1208 and leave 1209 out. The same command given again after the product is
// stored as installed must schedule nothing.
TEST_F(ClientCoreInstallsTest, AnInstallCommandSchedulesWithTheDlcsOfTheLatestBuildOnce)
{
    repository.products.push_back({"1208", "Foo Soundtrack", "", ""});
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    answerDetails("1207", 200, storeAnswer("1207", "Foo", "game", {"1208", "1209"}));
    tolvan::service_library::LogCapture capture;

    // The queue is not started in this test: the command's work ends at the listener, which
    // receives a request that can be examined field by field.
    operations->handleGameInstallCommand(ProductId("1207"), (m_folder / "Games").string(), english, "Foo", nullOpt,
                                         nullOpt, tolvan::client_application::CommandDecisionSink());
    EXPECT_EQ(capture.count("The product Foo (1207) does not already exist; scheduling an installation for it."), 1U);
    ASSERT_TRUE(pumpUntil([this] { return listener.count("detailsForInstallation:1207") == 1; }));
    ASSERT_TRUE(pumpUntilIdle());
    // Counted again after everything has been pumped, since the wait above would have been content
    // with the first call even if a second one followed.
    EXPECT_EQ(listener.count("detailsForInstallation:1207"), 1);
    ASSERT_EQ(listener.requests.size(), 1U);
    const auto& request = listener.requests[0];
    EXPECT_EQ(request.dlcIds(), std::set<ProductId>{ProductId("1208")});
    EXPECT_EQ(request.language(), english);
    EXPECT_EQ(request.installationPath(), (m_folder / "Games").string());
    EXPECT_TRUE(request.desktopShortcut());
    EXPECT_TRUE(request.autoUpdate());
    EXPECT_FALSE(request.repairRequested());
    ASSERT_TRUE(listener.lastDetails);
    EXPECT_EQ(listener.lastDetails->title, tolvan::fundamentals::Optional<std::string>("Foo"));

    // From here the product has a record, so the same command takes the other branch. The capture
    // is cleared as well, which leaves the next count to the second command's lines.
    storeInstalled("1207");
    capture.clear();
    operations->handleGameInstallCommand(ProductId("1207"), (m_folder / "Games").string(), english, "Foo", nullOpt,
                                         nullOpt, tolvan::client_application::CommandDecisionSink());
    EXPECT_EQ(capture.count("The product Foo (1207) already exists; will not schedule an installation for it."), 1U);
    EXPECT_TRUE(fetcher.empty());
}

// A second start repeats the install command while the queue resumes the job of the first: the
// command joins that job and never takes the product lock, which the job's task may hold.
TEST_F(ClientCoreInstallsTest, AnInstallCommandForAProductWhoseInstallJobIsQueuedJoinsIt)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    answerDetails("1207", 200, storeAnswer("1207", "Foo"));
    blockInstaller();
    startCoreQueue();
    const auto added = operations->addInstallProductJob(
        ProductBuildIdentification(ProductId("1207"), nullOpt, {}, english, nullOpt, nullOpt), false, true, prefix(),
        titledDetails("Foo"));
    ASSERT_EQ(added.code, JobAddingCode::Success);
    const auto install = tolvan::scheduling::JobType::ProductInstall;
    // The job must be known to the queue before the command is given. Otherwise the command could
    // be answered as one for a product without a job, and the test would not reach the joining
    // case.
    ASSERT_TRUE(pumpUntil([&] { return queue->findBusyJob(install, ProductId("1207")) != nullptr; }));

    tolvan::service_library::LogCapture capture;
    {
        // The job's task holding the lock.
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("1207"), "test");
        // The test holds the product's lock during this call. A command that tried to take the
        // lock would fail on it, so returning without an exception shows that the queued job was
        // found without it.
        EXPECT_NO_THROW(operations->handleGameInstallCommand(ProductId("1207"), (m_folder / "Games").string(), english,
                                                             "Foo", nullOpt, nullOpt,
                                                             tolvan::client_application::CommandDecisionSink()));
    }
    // The expected text stops where the job is named, so the test does not depend on the job's
    // identity.
    EXPECT_EQ(capture.count("The product Foo (1207) is already being installed by job "), 1U);
    EXPECT_FALSE(capture.contains("scheduling an installation for it"));
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_TRUE(fetcher.empty());
}

// What a command's sink was told; empty while undecided.
class HeardDecision {
public:
    // The callback captures the shared value and not this object, so a sink that outlives the
    // HeardDecision still writes into live memory. The second argument is the answer for a sink
    // dropped without being told; its wording is unlike the texts the tests expect, so such a drop
    // shows up in a comparison. A later decision would overwrite an earlier one.
    tolvan::client_application::CommandDecisionSink sink()
    {
        return tolvan::client_application::CommandDecisionSink(
            [heard = m_heard](const tolvan::client_application::CommandDecision& decision) { *heard = decision; },
            tolvan::client_application::CommandDecision::failed("dropped undecided"));
    }
    // Returns the value itself, not a copy, so asking again after more pumping shows a decision
    // that has come in the meantime. It has to be checked for being present before it is
    // dereferenced.
    const tolvan::fundamentals::Optional<tolvan::client_application::CommandDecision>& decision() const
    {
        return *m_heard;
    }

private:
    // Made together with the object and never replaced, so sinks taken from the same HeardDecision
    // report into one value.
    std::shared_ptr<tolvan::fundamentals::Optional<tolvan::client_application::CommandDecision>> m_heard =
        std::make_shared<tolvan::fundamentals::Optional<tolvan::client_application::CommandDecision>>();
};

// A command that joined an install still being scheduled is answered within its own short bound
// when the store keeps the first one waiting: the install is not decided yet, which is no promise;
// the first one's own decision still comes to it alone.
TEST_F(ClientCoreInstallsTest, AJoinedInstallCommandIsToldWithinItsBoundThatTheInstallIsNotDecidedYet)
{
    using tolvan::client_application::CommandDecision;
    // With a bound of zero the joining command's answer is due as soon as events are processed. It
    // is set before the operations are made anew, so that the ones under test are built with it.
    joinedInstallAnswerBound = std::chrono::milliseconds(0);
    makeOperations(false);
    const std::string games = (m_folder / "Games").string();
    // Nothing hands the store's answer on meanwhile (the executors' consumers do not run): the first
    // command stays undecided.
    HeardDecision first;
    HeardDecision joining;
    operations->handleGameInstallCommand(ProductId("1207"), games, english, "Foo", nullOpt, nullOpt, first.sink());
    operations->handleGameInstallCommand(ProductId("1207"), games, english, "Foo", nullOpt, nullOpt, joining.sink());
    // Turns just the Qt event loop, because pumpUntil would also hand the store's answer on and so
    // let the first command be decided. The limit of 1000 rounds, each of at most 10 ms, makes a
    // missing answer fail the assertion below instead of hanging the test.
    for (int round = 0; round < 1000 && !joining.decision(); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(joining.decision());
    EXPECT_EQ(*joining.decision(),
              CommandDecision::undecided("Foo is still being scheduled by an earlier install command (a service is "
                                         "slow to answer); the running client's output tells what becomes of it"));
    EXPECT_FALSE(first.decision());
    // Lets the first command's waiting work run out before the test ends, now that the check on
    // its silence has been made.
    ASSERT_TRUE(pumpUntilIdle());
}

// Every install command hears what became of it: a second one for a product whose job is being
// made or is queued joins that install when it names the same folder (and hears its outcome), and
// is refused when it names another; one for an installed product is refused.
TEST_F(ClientCoreInstallsTest, InstallCommandsHearWhatBecameOfThem)
{
    using tolvan::client_application::CommandDecision;
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    answerDetails("1207", 200, storeAnswer("1207", "Foo"));
    const std::string games = (m_folder / "Games").string();
    const std::string elsewhere = (m_folder / "Elsewhere").string();

    // Being made: the store is asked for the details, the job not stored yet.
    HeardDecision first;
    HeardDecision joining;
    HeardDecision sameWithSlash;
    HeardDecision otherFolder;
    // The first command starts the install; the next three meet it while it is under way. The same
    // folder and the same folder with a trailing slash count as one place and join, while the
    // other folder is refused.
    operations->handleGameInstallCommand(ProductId("1207"), games, english, "Foo", nullOpt, nullOpt, first.sink());
    operations->handleGameInstallCommand(ProductId("1207"), games, english, "Foo", nullOpt, nullOpt, joining.sink());
    operations->handleGameInstallCommand(ProductId("1207"), games + "/", english, "Foo", nullOpt, nullOpt,
                                         sameWithSlash.sink());
    operations->handleGameInstallCommand(ProductId("1207"), elsewhere, english, "Foo", nullOpt, nullOpt,
                                         otherFolder.sink());
    // Checked without any pumping: the refusal for another folder is given during the call itself,
    // as nothing about it depends on how the first install ends.
    ASSERT_TRUE(otherFolder.decision());
    EXPECT_EQ(*otherFolder.decision(),
              CommandDecision::refused("Foo is already being installed into " + games + ", not into " + elsewhere +
                                       "; cancel that install first to install it elsewhere"));
    EXPECT_FALSE(joining.decision()) << "a joining command hears the outcome of the one under way";
    ASSERT_TRUE(pumpUntil([this] { return listener.decisions.size() == 1; }));
    EXPECT_EQ(listener.count("detailsForInstallation:1207"), 1) << "one job for all of them";
    // The test plays the part of whoever stores the job and decides through the sink the listener
    // was given. One decision settles three commands, but in different words: the first hears that
    // its install was taken, the other two that they joined it.
    listener.decisions.front().decide(CommandDecision::taken("Foo is stored and scheduled to install into " + games));
    ASSERT_TRUE(first.decision());
    EXPECT_EQ(first.decision()->kind, CommandDecision::Kind::Taken);
    for (const HeardDecision* joined : {&joining, &sameWithSlash}) {
        ASSERT_TRUE(joined->decision());
        EXPECT_EQ(*joined->decision(), CommandDecision::joined("Foo is already being installed into " + games +
                                                               "; this command joins that install"));
    }

    // One whose first failed hears that failure.
    listener.decisions.clear();
    // The first install has been settled and no job of it was queued, so the next command counts
    // as a first one again and the one after it joins. Emptying the list beforehand makes its size
    // count this round alone.
    HeardDecision failing;
    HeardDecision afterFailure;
    operations->handleGameInstallCommand(ProductId("1207"), games, english, "Foo", nullOpt, nullOpt, failing.sink());
    operations->handleGameInstallCommand(ProductId("1207"), games, english, "Foo", nullOpt, nullOpt,
                                         afterFailure.sink());
    ASSERT_TRUE(pumpUntil([this] { return listener.decisions.size() == 1; }));
    // Destroying the sink without a decision is the event under test here. Both commands must then
    // have the same failure, which is why no pumping stands between this and the checks.
    listener.decisions.clear();
    // Dropped undecided (as when the client stops before the job is stored): still an answer.
    const auto notScheduled = CommandDecision::failed("Foo was not scheduled: the running client stopped first");
    ASSERT_TRUE(failing.decision());
    EXPECT_EQ(*failing.decision(), notScheduled) << failing.decision()->text;
    ASSERT_TRUE(afterFailure.decision());
    EXPECT_EQ(*afterFailure.decision(), notScheduled) << afterFailure.decision()->text;

    // Queued: the listed job's folder decides.
    blockInstaller();
    // The queue is started just now; the commands above were answered while no job existed. From
    // here the job added to the queue directly, and not an earlier command, is what the next two
    // commands run into.
    startCoreQueue();
    ASSERT_EQ(operations
                  ->addInstallProductJob(
                      ProductBuildIdentification(ProductId("1207"), nullOpt, {}, english, nullOpt, nullOpt), false,
                      true, prefix(), titledDetails("Foo"))
                  .code,
              JobAddingCode::Success);
    const auto install = tolvan::scheduling::JobType::ProductInstall;
    ASSERT_TRUE(pumpUntil([&] { return queue->findBusyJob(install, ProductId("1207")) != nullptr; }));
    HeardDecision queuedSame;
    HeardDecision queuedOther;
    // The job was added with prefix(), which is the same Games folder, so a command naming that
    // folder joins and one naming another is refused. Both are answered during the call.
    operations->handleGameInstallCommand(ProductId("1207"), games, english, "Foo", nullOpt, nullOpt, queuedSame.sink());
    operations->handleGameInstallCommand(ProductId("1207"), elsewhere, english, "Foo", nullOpt, nullOpt,
                                         queuedOther.sink());
    ASSERT_TRUE(queuedSame.decision());
    EXPECT_EQ(*queuedSame.decision(), CommandDecision::joined("Foo is already being installed into " + games +
                                                              "; this command joins that install"));
    ASSERT_TRUE(queuedOther.decision());
    EXPECT_EQ(queuedOther.decision()->kind, CommandDecision::Kind::Refused) << queuedOther.decision()->text;
    ASSERT_TRUE(pumpUntilIdle());

    // Installed.
    storeInstalled("1208");
    // A different product is used, one with a stored record and no job, so the refusal can come
    // from its being installed and not from the install of 1207.
    HeardDecision installed;
    operations->handleGameInstallCommand(ProductId("1208"), games, english, "Bar", nullOpt, nullOpt, installed.sink());
    ASSERT_TRUE(installed.decision());
    EXPECT_EQ(*installed.decision(), CommandDecision::refused("Bar is already installed"));
}

// A job the job list cannot hold is taken out of the queue again, and whoever added it hears why:
// a restart would not find it, though it would have been said to be scheduled.
TEST_F(ClientCoreInstallsTest, AJobThatCannotBeStoredIsTakenOutTheAdderHearsWhyAndNoLaterSaveStoresIt)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    answerDetails("1207", 200, storeAnswer("1207", "Foo"));
    blockInstaller();
    startCoreQueue();
    // Another program made the job list refuse new jobs.
    ASSERT_TRUE(StorageDBSerializer::SerializeJobList({}));
    {
        // Saving an empty list first creates the Jobs table, without which SQLite could not attach
        // the trigger. The trigger aborts inserts into that table alone; reading and deleting
        // still work. The session closes with its block, before a job is added.
        Poco::Data::Session list("SQLite", StorageDBSerializer::JobListPath());
        list << "CREATE TRIGGER RefuseJobs BEFORE INSERT ON Jobs BEGIN SELECT RAISE(ABORT, 'no new jobs'); END;",
            Poco::Data::Keywords::now;
    }
    struct Heard {
        std::mutex mutex;
        std::condition_variable told;
        // Two levels tell three cases apart: the outer one empty means the callback has not been
        // called, the inner one empty means the job was stored, and a text in the inner one is the
        // reason why it was not.
        tolvan::fundamentals::Optional<tolvan::fundamentals::Optional<std::string>> failure;
    };
    // Shared with the queue's thread, which may still call after a failed assertion ended the test.
    const auto heard = std::make_shared<Heard>();
    const auto added = operations->addInstallProductJob(
        ProductBuildIdentification(ProductId("1207"), nullOpt, {}, english, nullOpt, nullOpt), false, true, prefix(),
        titledDetails("Foo"), [heard](const tolvan::fundamentals::Optional<std::string>& failure) {
            // Runs on the queue's thread, so the value is written under the same mutex that the
            // waiting test holds while it looks at it.
            const std::lock_guard lock(heard->mutex);
            heard->failure = failure;
            heard->told.notify_all();
        });
    // The adding is still reported as a success: storing the job is a later step, and its failure
    // reaches the adder through the callback alone.
    ASSERT_EQ(added.code, JobAddingCode::Success);
    {
        std::unique_lock lock(heard->mutex);
        // The predicate is looked at before the first wait, so a callback that came earlier is not
        // missed, and a wake-up without a cause does not end the wait. After two minutes the wait
        // gives up and the assertion fails.
        ASSERT_TRUE(
            heard->told.wait_for(lock, std::chrono::minutes(2), [&heard] { return heard->failure.hasValue(); }));
        ASSERT_TRUE(heard->failure->hasValue()) << "the job was said to be stored";
        EXPECT_NE((*heard->failure)->find("the job list could not be written"), std::string::npos) << **heard->failure;
    }
    // The other program lets go while the job is still being taken out; the queue's last save, as
    // a stop makes it, comes before that has ended: the answer holds for the next start too.
    {
        // With the trigger gone, inserts work again. If the job were still in the queue, the save
        // made by the stop would now write it, so the empty list below proves that the job was
        // taken out and not merely refused once more.
        Poco::Data::Session list("SQLite", StorageDBSerializer::JobListPath());
        list << "DROP TRIGGER RefuseJobs", Poco::Data::Keywords::now;
    }
    // The order matters: the stop makes the last save, which has to be over before the list is
    // read; the delegate is removed while the queue it is registered with still exists; then the
    // queue is destroyed.
    queue->stop();
    queue->jobEvent -= Poco::delegate(&forwarder, &ForwardingJobEvents::handleJobEvent);
    queue.reset();
    std::vector<std::shared_ptr<JobData>> stored;
    ASSERT_TRUE(StorageDBSerializer::DeserializeJobList(stored));
    EXPECT_TRUE(stored.empty()) << stored.size() << " jobs stored";
}

// Besides the error code, the result must carry no job id, and the counter must show that the
// queue was not even asked for.
TEST_F(ClientCoreInstallsTest, AnUpdateInSingleGameModeIsRefusedWithoutTouchingTheQueue)
{
    makeOperations(true);
    tolvan::service_library::LogCapture capture;
    const auto added = operations->addUpdateProductJob(
        ProductBuildIdentification(ProductId("1207"), nullOpt, {}, english, nullOpt, nullOpt), false);
    EXPECT_EQ(added.code, JobAddingCode::ErrorSingleGameMode);
    EXPECT_FALSE(added.jobId);
    EXPECT_EQ(capture.count("Attempted to add an update project during single game mode. This should not happen."), 1U);
    EXPECT_EQ(queueAsked, 0);
}

// A product with a chosen branch, a branch password and automatic updates gets an update command
// twice: once while its lock is held, when nothing may change, and once with the lock free, when
// the settings are changed and the update is listed.
TEST_F(ClientCoreInstallsTest, AnUpdateCommandClearsTheBranchAndSwitchesAutomaticUpdatesOffUnderTheLock)
{
    storeInstalled("1207");
    {
        namespace pm = tolvan::product_management;
        auto product = pm::InstalledProducts::Instance().product(ProductId("1207"));
        product.settings.selectedBranch = std::string("beta");
        product.settings.branchPassword = std::string("secret");
        // store() asks for the product's lock, and the test keeps that lock until the block ends.
        // The first command below therefore meets a held lock; the second, after the block, can
        // take it.
        const auto lock = pm::ProductLocker::Instance().lock(ProductId("1207"), "test");
        pm::InstalledProducts::Instance().store(product, lock, session());
        refreshDatabase();
        // Another holder of the lock makes the command refused before it reads or writes anything,
        // in words for the user rather than the locker's.
        HeardDecision busy;
        operations->handleGameUpdateCommand(ProductId("1207"), "Foo", nullOpt, nullOpt, nullOpt, busy.sink());
        ASSERT_TRUE(busy.decision().hasValue());
        EXPECT_EQ(busy.decision()->kind, tolvan::client_application::CommandDecision::Kind::Refused);
        EXPECT_EQ(busy.decision()->text, "Foo is busy with another change; try again once it has ended");
        const auto kept = pm::InstalledProducts::Instance().product(ProductId("1207")).settings.selectedBranch;
        EXPECT_TRUE(kept && *kept == "beta");
    }
    blockInstaller();
    startCoreQueue();
    // The optional arguments are left empty, and that is not the same as leaving the settings
    // alone: the stored branch "beta" and its password are removed, and automatic updates are
    // switched off.
    operations->handleGameUpdateCommand(ProductId("1207"), "Foo", nullOpt, nullOpt, nullOpt,
                                        tolvan::client_application::CommandDecisionSink());
    const auto settings = tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207")).settings;
    EXPECT_FALSE(settings.selectedBranch);
    EXPECT_FALSE(settings.branchPassword);
    EXPECT_FALSE(settings.autoUpdateEnabled);
    EXPECT_TRUE(pumpUntil(
        [this] { return listener.listedJob(tolvan::scheduling::JobType::ProductUpdate, "1207") != nullptr; }));

    tolvan::service_library::LogCapture capture;
    // A product without a record is turned away with a log line, and the command must not leave a
    // record behind for it.
    operations->handleGameUpdateCommand(ProductId("4242"), "Bar", nullOpt, nullOpt, nullOpt,
                                        tolvan::client_application::CommandDecisionSink());
    EXPECT_EQ(capture.count("The product Bar (4242) does not exist; will not schedule an update of it."), 1U);
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("4242")));
}

// An install whose build cannot be chosen (the store lists none) fails while it is scheduled: the
// start that asked hears the cause in a person's words and that nothing of it is kept.
TEST_F(ClientCoreInstallsTest, AnInstallThatCannotBeScheduledSaysWhyAndWhatBecomesOfIt)
{
    // The store answers with the game's details, but no build is served in this test, so the
    // scheduling gets past the details and fails when a build has to be chosen.
    answerDetails("1207", 200, storeAnswer("1207", "Foo"));
    HeardDecision heard;
    operations->handleGameInstallCommand(ProductId("1207"), (m_folder / "Games").string(), english, "Foo", nullOpt,
                                         nullOpt, heard.sink());
    ASSERT_TRUE(pumpUntil([&heard] { return heard.decision().hasValue(); }));
    EXPECT_EQ(heard.decision()->kind, tolvan::client_application::CommandDecision::Kind::Failed);
    const std::string& text = heard.decision()->text;
    // The cause stands between a fixed beginning and a fixed end. Only those two are compared
    // exactly; the middle is checked below for wording that belongs in a log and not in an answer
    // to a person.
    EXPECT_TRUE(text.starts_with("Foo could not be scheduled: ")) << text;
    EXPECT_TRUE(text.ends_with("; nothing is stored, so nothing of it runs later: give the command again to try once "
                               "more"))
        << text;
    for (const char* technical : {"Failed to", "for product 1207", "Error Message", "Stack Trace"}) {
        EXPECT_EQ(text.find(technical), std::string::npos) << technical << " in: " << text;
    }
}

// Installs whose requests the client's stop refuses did not fail: an Info line says each was not
// scheduled, no Error line is made, and nothing of them is settled as a failure or stored.
TEST_F(ClientCoreInstallsTest, InstallsTheStopRefusesAreNotScheduledWithoutAnError)
{
    const std::string games = (m_folder / "Games").string();
    const tolvan::service_library::LogCapture capture;
    // The requests are refused before either install is asked for, so both meet the stop at their
    // first request and neither gets as far as a job.
    sender.abortAllRequests();
    HeardDecision heard;
    operations->handleGameInstallCommand(ProductId("1207"), games, english, "Foo", nullOpt, nullOpt, heard.sink());
    // This way in takes no decision sink, so what became of 1208 can be seen in the log alone,
    // while the install of 1207 also answers its command.
    operations->fetchProductDetailsAndScheduleInstallJobAsync(
        tolvan::ui::ProductSyncRequest(ProductId("1208"), {}, english, games, true, true, false));
    // Either way the install of 1208 ends, the line that says so comes.
    ASSERT_TRUE(pumpUntil([&heard, &capture] {
        return heard.decision().hasValue() && (capture.contains("The install of product 1208 was not scheduled") ||
                                               capture.contains("The install of product 1208 could not be scheduled"));
    }));
    EXPECT_TRUE(capture.contains(
        "The install of product 1208 was not scheduled: the client stops (its details did not come)."));
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(*heard.decision(),
              tolvan::client_application::CommandDecision::failed("Foo was not scheduled: the running client stops"));
    EXPECT_TRUE(capture.contains("The install of product 1207 was not scheduled: the client stops ("));
    // Compared with an empty list instead of counted, so that a failure prints the error lines
    // that were made.
    EXPECT_EQ(tolvan::test_support::linesAt(capture, tolvan::service_library::Logger::PriorityError),
              std::vector<std::string>{});
    EXPECT_FALSE(capture.contains("is stored and goes on later"));
    EXPECT_EQ(listener.count("detailsForInstallation:1208"), 0);
}

// The start of a reported install the stop keeps from being scheduled is followed by its end, as an
// install the stop ended and not as a failure (the reporter has no sender here: its lines say which
// events were reported).
TEST_F(ClientCoreInstallsTest, AReportedInstallTheStopKeepsFromBeingScheduledReportsItsEnd)
{
    // The installs of this product are reported as events, which is what the lines counted below
    // rely on.
    const ProductId reported = tolvan::fundamentals::constants::dravoId;
    const tolvan::service_library::LogCapture capture;
    sender.abortAllRequests();
    operations->fetchProductDetailsAndScheduleInstallJobAsync(
        tolvan::ui::ProductSyncRequest(reported, {}, english, (m_folder / "Games").string(), true, true, false));
    const std::string notScheduled = fmt::format("The install of product {} was not scheduled", reported.str());
    ASSERT_TRUE(pumpUntil([&capture, &notScheduled] { return capture.contains(notScheduled); }));
    ASSERT_TRUE(pumpUntilIdle());
    // The reporter names the event and the product in the line it logs when it cannot send, so one
    // such line stands for one attempt to report that event.
    const auto event = [&reported](const char* name) {
        return fmt::format("Cannot report event '{}' for product '{}'", name, reported.str());
    };
    // The three counts belong together: one start, closed by exactly one abort and by no failure.
    EXPECT_EQ(capture.count(event("install_started")), 1U);
    EXPECT_EQ(capture.count(event("install_aborted")), 1U);
    EXPECT_EQ(capture.count(event("install_failed")), 0U);
}

// An update command that names no game (--command=updateGame without --gameName) speaks of it by
// the name the library knows, and by its number where the library knows none; never "Game".
TEST_F(ClientCoreInstallsTest, AnUpdateCommandWithoutANameSaysTheLibrarysName)
{
    {
        Poco::Data::Statement store(session());
        // Gives the library a name for 4242 without installing the game, so the command is refused
        // and its answer shows where the name came from. 4343 gets no row and is therefore spoken
        // of as "product 4343".
        store << "INSERT INTO Products (id, name) VALUES (4242, 'Harbour Lights')", Poco::Data::Keywords::now;
    }
    refreshDatabase();
    HeardDecision known;
    operations->handleGameUpdateCommand(ProductId("4242"), "", nullOpt, nullOpt, nullOpt, known.sink());
    ASSERT_TRUE(known.decision().hasValue());
    EXPECT_EQ(known.decision()->text, "Harbour Lights is not installed");
    HeardDecision unknown;
    operations->handleGameUpdateCommand(ProductId("4343"), "", nullOpt, nullOpt, nullOpt, unknown.sink());
    ASSERT_TRUE(unknown.decision().hasValue());
    EXPECT_EQ(unknown.decision()->text, "product 4343 is not installed");
}

// The game runs from the folder the kernel names while its record holds the folder through a link
// (a second disk's library linked into the home) or with repeated separators: the update command
// says that the update waits for the game.
TEST_F(ClientCoreInstallsTest, AnUpdateCommandOfARunningGameWaitsWhateverFormItsFolderIsRecordedIn)
{
    namespace fs = std::filesystem;
    // The temporary folder may itself be reached through a link. Resolving it first leaves the
    // link and the separators added below as the differences between the recorded folder and the
    // one the kernel names.
    const fs::path base = fs::canonical(m_folder.path());
    fs::create_directories(base / "disk/Games");
    fs::create_directory_symlink(base / "disk/Games", base / "Library");
    // Both records lead to folders under disk/Games: Library/game1207 through the link, and
    // disk//Games/./game1208/ once the doubled separator, the dot and the last slash are dropped.
    // The children are started from the plain paths, so comparing the texts as they stand would
    // match neither.
    const std::pair<std::string, std::string> games[] = {
        {"1207", (base / "Library/game1207").string()},
        {"1208", base.string() + "/disk//Games/./game1208/"},
    };
    // Keeps the children for the rest of the test: the games have to be running still when the
    // commands in the second loop are given.
    std::vector<std::unique_ptr<tolvan::process_launching::testing_support::SleepingChild>> running;
    for (const auto& [id, folder] : games) {
        running.push_back(std::make_unique<tolvan::process_launching::testing_support::SleepingChild>(
            base / "disk/Games" / ("game" + id) / "bin/game", std::vector<std::string>{}));
        core_test::storeInstalledProduct(session(), id, folder);
    }
    refreshDatabase();
    blockInstaller();
    startCoreQueue();
    for (const auto& [id, folder] : games) {
        SCOPED_TRACE(folder);
        HeardDecision heard;
        operations->handleGameUpdateCommand(ProductId(id), "Foo", nullOpt, nullOpt, nullOpt, heard.sink());
        ASSERT_TRUE(heard.decision().hasValue());
        EXPECT_EQ(heard.decision()->kind, tolvan::client_application::CommandDecision::Kind::Taken);
        EXPECT_EQ(heard.decision()->text, "Foo is running; its update is scheduled and starts when the game ends");
    }
}

// A shell whose working folder lies in the game's folder holds its files: the update command names
// it. A process of the client's own whose working folder lies there (an installer it runs) holds
// nothing.
TEST_F(ClientCoreInstallsTest, AnUpdateCommandNamesAProcessWhoseWorkingFolderHoldsTheGamesFolder)
{
    namespace fs = std::filesystem;
    namespace testing_support = tolvan::process_launching::testing_support;
    const fs::path base = fs::canonical(m_folder.path());
    const fs::path folder = base / "Games/game1207";
    fs::create_directories(folder / "saves");
    core_test::storeInstalledProduct(session(), "1207", folder.string());
    core_test::storeInstalledProduct(session(), "1208", (base / "Games/game1208").string());
    fs::create_directories(base / "Games/game1208/saves");
    refreshDatabase();
    blockInstaller();
    startCoreQueue();
    // Started detached, so it does not count as one of the client's own processes, unlike the
    // child spawned further down. It stays in scope while the command looks for what holds the
    // folder.
    const testing_support::DetachedShell shell(folder / "saves", base / "shell.pid");
    HeardDecision held;
    operations->handleGameUpdateCommand(ProductId("1207"), "Foo", nullOpt, nullOpt, nullOpt, held.sink());
    ASSERT_TRUE(held.decision().hasValue());
    EXPECT_EQ(held.decision()->kind, tolvan::client_application::CommandDecision::Kind::Taken);
    // /bin/sh is often a link to another shell, and the process is known by the program it really
    // runs. The expected name is therefore taken from the resolved path.
    EXPECT_EQ(held.decision()->text,
              fmt::format("Foo is scheduled to update; it starts once nothing holds its folder (a process has its "
                          "working folder in {}: {}, pid {})",
                          folder.string(), fs::canonical("/bin/sh").filename().string(), shell.pid()));

    // The folder change is an action carried out in the child before its program starts, so the
    // test's own working folder stays as it is. Spawned directly by the test, the shell is a child
    // of the process that plays the client.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addchdir_np(&actions, (base / "Games/game1208/saves").c_str());
    // The argument array needs writable characters, so the script is copied into a string, which
    // has to live until the spawn has returned.
    std::string script = testing_support::sleepingChildScript;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself, so zero is success and errno is not consulted.
    ASSERT_EQ(::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    // Waits until the child really runs the shell. Asked earlier, the command could look before
    // the process is in the state the test is about.
    testing_support::awaitProgram(tolvan::process_launching::Pid(child), fs::canonical("/bin/sh"));
    HeardDecision free;
    operations->handleGameUpdateCommand(ProductId("1208"), "Bar", nullOpt, nullOpt, nullOpt, free.sink());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has already been killed and reaped at this point, because a failed assertion
    // leaves the test at once and would otherwise leave the shell running.
    ASSERT_TRUE(free.decision().hasValue());
    EXPECT_EQ(free.decision()->text, "Bar is scheduled to update");
}

// The result is handed to the operations directly, without a job. The game's record is removed,
// yet the failure is still announced and stays stored, so neither may depend on the record being
// there.
TEST_F(ClientCoreInstallsTest, AnInstallOutOfDiskSpaceRemovesTheGameAndStillReportsAndStoresTheFailure)
{
    storeInstalled("1");
    answerDetails("1", 500, "{}");
    tolvan::service_library::LogCapture capture;
    operations->handleInstallResult(JobResult<ProductId>(ProductId("1"), {}, ProductOperationResult::FailOutOfDiskSpace,
                                                         ProductOperationState::Installing));
    EXPECT_EQ(capture.count("Product 1 installation failed with code '5'. Removing game from database."), 1U);
    // Waits for both calls in one condition, since the failure's notification and the end of the
    // removal may come in either order.
    ASSERT_TRUE(pumpUntil([this] {
        return listener.count("installFailed:1") == 1 && listener.count("uninstallFinished:1:1:true") == 1;
    }));
    EXPECT_FALSE(listener.lastDetails) << "the store failed, so the notification carries no details";
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("1")));
    const auto stored = storedResult("1", ProductOperationType::Install);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->result, ProductOperationResult::FailOutOfDiskSpace);
}

// Pairs a result code and the kind of job with the one call the listener must receive. An
// uninstall that got in the way, for example, is announced as an abort and not as a failure, for
// installs and updates alike.
TEST_F(ClientCoreInstallsTest, EachResultCodeLeadsToItsNotification)
{
    struct Row {
        ProductOperationResult code;
        bool update;
        std::string call;
        bool removed;
    };
    const std::vector<Row> rows = {
        {ProductOperationResult::AbortOnUserRequest, false, "installAborted:1207", false},
        {ProductOperationResult::FailedRunningProcess, false, "installFailed:1207", false},
        {ProductOperationResult::Success, true, "installSuccess:1207", false},
        {ProductOperationResult::AbortOnUserRequest, true, "installAborted:1207", false},
        {ProductOperationResult::FailProductUninstalling, false, "installAborted:1207", false},
        {ProductOperationResult::FailProductUninstalling, true, "installAborted:1207", false},
    };
    storeInstalled("1207");
    // The details are cached before the first row, so the notifications can be made without the
    // store; the count of zero requests after the loop confirms it.
    storeCachedDetails("1207", "Foo");
    for (const Row& row : rows) {
        // Emptied for each row, so that comparing the whole list below also catches an additional
        // call and not just a missing one.
        listener.calls.clear();
        const JobResult<ProductId> result(ProductId("1207"), {ProductId("1208")}, row.code,
                                          ProductOperationState::Installing);
        if (row.update) {
            operations->handleUpdateResult(result);
        } else {
            operations->handleInstallResult(result);
        }
        ASSERT_TRUE(pumpUntilIdle());
        EXPECT_EQ(listener.calls, std::vector<std::string>{row.call}) << static_cast<int>(row.code);
        const auto stored =
            storedResult("1207", row.update ? ProductOperationType::Update : ProductOperationType::Install);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->result, row.code);
        // In contrast to an install that ran out of disk space, none of these results takes the
        // game out of the library. The rows rely on it too, as they share one stored product.
        EXPECT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("1207")));
    }
    EXPECT_EQ(detailsRequests("1207"), 0U) << "the cached details served every notification";
}

TEST_F(ClientCoreInstallsTest, ExternalCommandsAndTheFreeToPlayActionReachTheirOperations)
{
    storeInstalled("5");
    tolvan::service_library::LogCapture capture;
    operations->handleExternalCommand(
        {ProductId("5"), tolvan::client_application::ExternalCommand::Type::UninstallationStarted},
        tolvan::client_application::CommandDecisionSink());
    ASSERT_TRUE(pumpUntil([this] { return listener.count("state:5") == 1; }));
    // The state was written by the operations, so the database is refreshed before the test reads
    // the row; the object made with the product's id tells the session which one to load.
    refreshDatabase();
    tolvan::product_modification::ProductState state(ProductId("5"));
    session() >> state;
    EXPECT_EQ(state.operationState(), ProductOperationState::Uninstalling);
    // Said to be under way, the uninstall is scheduled at once, not left to a later product check.
    ASSERT_TRUE(pumpUntil([&capture] {
        return capture.count("(5) uninstallation; launchedExternally: true, removeSaves: false.") == 1;
    }));

    storeInstalled("6");
    // Holds up the first removal of product 6, so that the second command finds it still under
    // way. Without this the first might be over already and there would be nothing to refuse.
    blockUninstaller();
    operations->handleExternalCommand(
        {ProductId("6"), tolvan::client_application::ExternalCommand::Type::UninstallationCompleted},
        tolvan::client_application::CommandDecisionSink());
    operations->handleExternalCommand(
        {ProductId("6"), tolvan::client_application::ExternalCommand::Type::UninstallationCompleted},
        tolvan::client_application::CommandDecisionSink());
    // One refusal for two equal commands: the first was accepted, and the second was turned away
    // because of it.
    EXPECT_EQ(capture.count("The removal of product '6' from the library is refused: product 6 is being "
                            "uninstalled"),
              1U);

    // The action carries a release key, and the screen that opens must be the one for the product
    // in that key, 77.
    operations->visit(tolvan::communication::InstallFreeToPlayAction(GameReleaseKey(ProductId("77"))));
    EXPECT_EQ(screens, std::vector<std::string>{"77"});
}

}  // namespace
}  // namespace TolvanClient::core_operations_test
