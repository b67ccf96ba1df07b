#include "cloud_storage/CloudSavesSynchronizer.h"

#include "cloud_storage/tests/SynchronizerFixture.h"

#include "authentication/UserOnlineState.h"
#include "fundamentals/AbortSignal.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "test_support/CloudStorageStandIn.h"
#include "test_support/FileContents.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/ManualClock.h"
#include "test_support/ServiceCallsPump.h"
#include "test_support/TemporaryDirectory.h"

#include <QRegularExpression>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tolvan_communication_service.pb.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program; it is handed to posix_spawn so that the
// child gets the test's environment.
extern char** environ;  // NOLINT

namespace tolvan::cloud_storage {
namespace {

using service_message_interchange::CloudSyncContext;
using service_message_interchange::CloudSyncResult;
namespace cs = protocols::communication_service;

using sync_test::aMinute;
using sync_test::gameStartAttributes;
using CloudSavesSynchronizerTest = sync_test::SynchronizerFixture;

TEST_F(CloudSavesSynchronizerTest, LocalSavesGoUpAndRemoteOnesComeDown)
{
    // Each side starts with a file the other lacks, so a single sync has to carry data both ways
    // without a conflict.
    test_support::writeFileContents(saves / "a.sav", "local a");
    storage.putRemoteFile("client-5", "saves", "b.sav", "remote b");
    const service_library::LogCapture log;
    EXPECT_EQ(pumped([this] { return sync(CloudSyncContext::GameStart, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT); }),
              CloudSyncResult::Success);
    EXPECT_EQ(storage.remoteFile("client-5", "saves", "a.sav"), "local a");
    EXPECT_EQ(test_support::readFileContents(saves / "b.sav"), "remote b");
    // An empty list ends the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100.0F);
    EXPECT_FALSE(synchronizer->isSyncInProgress(fundamentals::ProductId("5")));
    // The client secret does travel in the request, as checked below, but it must not turn up in
    // the log.
    EXPECT_FALSE(log.contains("s3cret-5"));
    const auto request = standIn.waitForFrame(1, 51, aMinute);
    ASSERT_TRUE(request);
    cs::StartStorageSynchronizationRequest sent;
    ASSERT_TRUE(sent.ParseFromString(request->content));
    EXPECT_EQ(sent.client_secret(), "s3cret-5");
    // The configuration yields two locations: the game's saves folder first, then "__default".
    ASSERT_EQ(sent.locations_size(), 2);
    EXPECT_EQ(sent.locations(0).path(), saves.string());
    EXPECT_EQ(sent.locations(1).name(), "__default");
    EXPECT_EQ(sent.locations(1).path(), "");
}

TEST_F(CloudSavesSynchronizerTest, AUserOutsideTheRolloutIsNeverSynchronised)
{
    const service_library::LogCapture log;
    // User 7501 is turned away at a threshold of 500. The refusal comes before anything is
    // started, so no pumping is needed and the storage counts no sync.
    EXPECT_EQ(
        sync(CloudSyncContext::GameStart, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT, gameStartAttributes, 7501, 500),
        CloudSyncResult::SyncDisabled);
    EXPECT_TRUE(log.contains("Cloud saves for the user is not allowed as his ID is not within the threshold of 500."));
    EXPECT_EQ(storage.syncsStarted(), 0U);
}

TEST_F(CloudSavesSynchronizerTest, AConflictWaitsForTheUsersAnswer)
{
    test_support::writeFileContents(saves / "a.sav", "first");
    // This sync sets the state both sides agree on. Without it, the two changes below would not be
    // changes against a known version.
    ASSERT_EQ(pumped([this] { return sync(CloudSyncContext::GameEnd, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT); }),
              CloudSyncResult::Success);
    test_support::writeFileContents(saves / "a.sav", "home");
    storage.putRemoteFile("client-5", "saves", "a.sav", "elsewhere");

    EXPECT_EQ(pumped([this] { return sync(CloudSyncContext::GameStart, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT); }),
              CloudSyncResult::Conflict);
    const fundamentals::ProductId product("5");
    EXPECT_TRUE(synchronizer->isConflictPending(product));
    {
        // The fixture's list of conflicts is shared with the signal's handler, so it is read under
        // the lock. The block releases the lock before the resolving sync can bring further
        // events.
        const std::lock_guard lock(m_eventsMutex);
        ASSERT_EQ(conflicts.size(), 1U);
        EXPECT_EQ(conflicts[0].context, CloudSyncContext::GameStart);
        ASSERT_TRUE(conflicts[0].details);
        EXPECT_GT(conflicts[0].details->localTime, 0U);
    }

    // The wait blocks until the conflict is answered, so it gets its own thread while the test
    // thread resolves and pumps.
    auto waiter = std::async(std::launch::async,
                             [&] { return synchronizer->waitForConflictResolution(product, aMinute, abort); });
    const service_library::LogCapture log;
    // The lambda returns a dummy 0 because the answer is judged elsewhere: by the waiter's result,
    // the pending state and the stored file.
    pumped([&] {
        synchronizer->resolveConflict(product, 77ULL, authorization, configuration(), game.string(),
                                      cs::SYNCHRONIZATION_POLICY_PREFER_LOCAL, aMinute, abort, {});
        return 0;
    });
    EXPECT_EQ(waiter.get(), CloudSyncResult::Success);
    EXPECT_FALSE(synchronizer->isConflictPending(product));
    EXPECT_TRUE(log.contains("Treating cloud sync conflict as resolved for product '5' (sync result: Success)."));
    // Preferring the local side uploads "home" over the remote "elsewhere".
    EXPECT_EQ(storage.remoteFile("client-5", "saves", "a.sav"), "home");
}

TEST_F(CloudSavesSynchronizerTest, ASecondRequestWaitsForTheRunningOneAndTakesItsResult)
{
    test_support::writeFileContents(saves / "a.sav", "a");
    storage.holdSyncs();
    auto first = std::async(std::launch::async, [this] {
        return sync(CloudSyncContext::GameEnd, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
    });
    // The second request may only start once the first is surely the running one; started
    // together, either could come first.
    ASSERT_TRUE(pumpUntil([this] { return storage.syncsStarted() == 1; }));
    const service_library::LogCapture log;
    auto second = std::async(std::launch::async, [this] {
        return sync(CloudSyncContext::GameStart, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
    });
    // The log line proves that the second request is waiting. If the storage were released
    // earlier, the first sync could end before the second looked, and the second would start a
    // sync of its own.
    ASSERT_TRUE(pumpUntil([&] {
        return log.contains("A cloud sync for product '5' is already in progress -- waiting until it finishes.");
    }));
    storage.releaseSyncs();
    // The futures are polled, since get() would block the thread that has to pump the link.
    ASSERT_TRUE(pumpUntil([&] {
        return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
               second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(first.get(), CloudSyncResult::Success);
    EXPECT_EQ(second.get(), CloudSyncResult::Success);
    // Two successes from one started sync show that the second request took over the first one's
    // result.
    EXPECT_EQ(storage.syncsStarted(), 1U);
}

TEST_F(CloudSavesSynchronizerTest, AProcessInTheGameFolderSkipsTheSync)
{
    // A program of the system copied into the game's folder and started from there.
    const auto program = game / "bin" / "game";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file("/bin/sleep", program);
    const auto pid = std::make_shared<pid_t>(0);
    {
        // posix_spawn takes an argument list of non-const pointers closed by a null, hence the
        // casts. The 600 seconds keep the program alive well past the check.
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
        ASSERT_EQ(::posix_spawn(pid.get(), program.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    const auto exe = "/proc/" + std::to_string(*pid) + "/exe";
    // Right after the spawn the link may still name the test's own binary, until the child has
    // executed the copy. The error_code overload gives an empty path instead of throwing when the
    // link cannot be read, so the loop simply tries again.
    ASSERT_TRUE(pumpUntil([&] {
        std::error_code error;
        return std::filesystem::read_symlink(exe, error) == program;
    }));
    const service_library::LogCapture log;
    // EXPECT rather than ASSERT: a wrong result must not end the test here, or the child would be
    // neither killed nor reaped.
    EXPECT_EQ(sync(CloudSyncContext::GameStart, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT),
              CloudSyncResult::SkippedActiveProcess);
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    EXPECT_TRUE(log.contains("Aborting cloud storage sync as at least one process is running inside game's folder (" +
                             game.string() + "). Detected executing processes:"));
    EXPECT_TRUE(log.contains("PID: " + std::to_string(*pid) + ", path: " + program.string()));
    EXPECT_EQ(storage.syncsStarted(), 0U);
}

TEST_F(CloudSavesSynchronizerTest, ABackupDownloadsIntoTheOverrideFolder)
{
    const auto backup = root / "b";
    storage.putRemoteFile("client-5", "saves", "b.sav", "remote b");
    EXPECT_EQ(pumped([&] {
                  // The caller passes neither policy nor flags; syncBackup picks them itself, as
                  // the request below shows.
                  return synchronizer->syncBackup(fundamentals::ProductId("5"), authorization, configuration(),
                                                  backup.string(), aMinute, abort, {});
              }),
              CloudSyncResult::Success);
    const auto request = standIn.waitForFrame(1, 51, aMinute);
    ASSERT_TRUE(request);
    cs::StartStorageSynchronizationRequest sent;
    ASSERT_TRUE(sent.ParseFromString(request->content));
    ASSERT_EQ(sent.locations_size(), 2);
    // Every location gets a subfolder of the override folder named after itself, so "saves" goes
    // to b/saves and not to the game's own saves folder.
    EXPECT_EQ(sent.locations(0).path(), (backup / "saves").string());
    EXPECT_EQ(sent.locations(1).name(), "__default");
    EXPECT_EQ(sent.locations(1).path(), (backup / "__default").string());
    EXPECT_EQ(sent.policy(), cs::SYNCHRONIZATION_POLICY_PREFER_REMOTE);
    EXPECT_EQ(sent.modifier_flags(), 14U);
    EXPECT_EQ(test_support::readFileContents(backup / "saves" / "b.sav"), "remote b");
    // The storage holds nothing for "__default", and naming its path in the request must not
    // create the folder.
    EXPECT_FALSE(std::filesystem::exists(backup / "__default"));
}

TEST_F(CloudSavesSynchronizerTest, ALostLinkEndsTheSync)
{
    test_support::writeFileContents(saves / "a.sav", "a");
    // A held sync cannot finish by itself, so losing the link is what ends it.
    storage.holdSyncs();
    auto running = std::async(std::launch::async, [this] {
        return sync(CloudSyncContext::GameStart, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
    });
    ASSERT_TRUE(pumpUntil([this] { return storage.syncsStarted() == 1; }));
    standIn.closeConnection();
    ASSERT_TRUE(pumpUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(running.get(), CloudSyncResult::CommunicationServiceDisconnected);
    storage.releaseSyncs();
    bool reported = false;
    for (const auto& report : reports->typedReports()) {
        // The subtype is tested first because at() throws when the property is absent, and reports
        // of another subtype need not carry it.
        reported = reported || (report.subtype() == "cloud_saves_sync_failed" &&
                                report.properties().at("problematic_path") == "Communication Service disconnected");
    }
    EXPECT_TRUE(reported);
}

// The start request still unanswered when the link is lost: the request fails with the link, and
// the sync ends as a disconnection (never as a failed request), whichever the link tells first and
// whenever the waiting sync looks.
TEST_F(CloudSavesSynchronizerTest, ALinkLostWithTheStartUnansweredEndsTheSyncAsADisconnection)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "the link stopped" : "the service closed the link");
        // Both rounds share one fixture, so reports and syncs are counted from where this round
        // begins.
        const std::size_t reportsBefore = reports->typedReports().size();
        const std::size_t syncsBefore = storage.syncsStarted();
        test_support::writeFileContents(saves / "a.sav", "a");
        // The request still reaches the service, but its answer is dropped, which leaves the start
        // pending when the link goes.
        standIn.setAnswer(1, 51, {.drop = true});
        storage.holdSyncs();
        const service_library::LogCapture log;
        auto running = std::async(std::launch::async, [this] {
            return sync(CloudSyncContext::GameStart, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
        });
        ASSERT_TRUE(standIn.waitForFrame(1, 51, aMinute));
        // Counting from syncsBefore ties the wait to this round's sync: the link must not be cut
        // before the storage has taken it up.
        ASSERT_TRUE(storage.waitForSyncsStarted(syncsBefore + 1, aMinute));
        if (stopped) {
            // The two rounds lose the link from opposite ends: here the client's side stops it, in
            // the other round the service closes it.
            link.stop(false);
        } else {
            standIn.closeConnection();
        }
        ASSERT_TRUE(pumpUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(running.get(), CloudSyncResult::CommunicationServiceDisconnected);
        storage.releaseSyncs();
        // The service goes on with the sync whose start it never answered and tells its end by the
        // client id alone, as it tells every end: that end is sent before the next round, whose sync
        // would otherwise take it for its own on a busy machine.
        ASSERT_TRUE(storage.waitForSyncsFinished(syncsBefore + 1, aMinute));
        std::vector<std::string> reasons;
        const auto sent = reports->typedReports();
        // The reports of the earlier round are skipped. The iterators stay valid because they walk
        // a local copy.
        for (auto report = sent.begin() + static_cast<std::ptrdiff_t>(reportsBefore); report != sent.end(); ++report) {
            if (report->subtype() == "cloud_saves_sync_failed") {
                reasons.push_back(report->properties().at("problematic_path"));
            }
        }
        // Exactly one report is expected: a second one for the failed request would make the list
        // longer.
        EXPECT_EQ(reasons, std::vector<std::string>{"Communication Service disconnected"});
        EXPECT_FALSE(log.contains("Failed storage sync for product '5'."));
        // The dropped answer is undone before the next round, whose link needs a service that
        // replies.
        standIn.setAnswer(1, 51, {});
        if (stopped) {
            link.start("", "", "");
        }
        // A closed connection has to come back by itself, while a stopped link was started again
        // above. Either way the next round must not begin before both the link and the
        // synchroniser count as connected.
        ASSERT_TRUE(pumpUntil([this] { return link.isConnected() && synchronizer->isConnected(); }));
    }
}

TEST_F(CloudSavesSynchronizerTest, AbortingAnIdleProductSendsNothing)
{
    const service_library::LogCapture log;
    synchronizer->abortSync(fundamentals::ProductId("5"));
    EXPECT_TRUE(log.contains("Trying to abort cloud sync for product '5' but no sync is in progress."));
    link.serviceCalls();
    // Other frames may well have been exchanged, so only type 56 is ruled out, not traffic as
    // such.
    for (const auto& frame : standIn.received()) {
        EXPECT_NE(frame.header.type, 56U);
    }
}

// A service that says the quota is exceeded without saying by how much: the sync ends as such,
// with an Error line, and the pages are told with empty details.
TEST_F(CloudSavesSynchronizerTest, AnExceededQuotaWithoutDetailsIsLoggedAndPassedOnEmpty)
{
    std::vector<fundamentals::Optional<service_message_interchange::QuotaExceededDetails>> told;
    QObject::connect(synchronizer.get(), &CloudSavesSynchronizer::cloudSyncQuotaExceeded,
                     [&](const fundamentals::ProductId&, CloudSyncContext,
                         const fundamentals::Optional<service_message_interchange::QuotaExceededDetails>& details) {
                         // The handler may run on another thread than the test's, so both sides
                         // take this lock around the list.
                         const std::lock_guard lock(m_eventsMutex);
                         told.push_back(details);
                     });
    test_support::writeFileContents(saves / "a.sav", "a");
    // The storage itself never answers: the answer is the test's.
    storage.holdSyncsBeforeStart();
    const service_library::LogCapture log;
    auto running = std::async(std::launch::async, [this] {
        return sync(CloudSyncContext::GameEnd, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
    });
    // The notification is sent only after the sync has started; before that there would be no
    // running sync for it to end.
    ASSERT_TRUE(pumpUntil([this] { return storage.syncsStarted() == 1; }));
    cs::StorageSynchronizationFailureNotification failure;
    // The client id ties the failure to the sync of product 5. The reason is set but the details
    // are left out, which is the case under test.
    failure.set_client_id("client-5");
    failure.set_failure_reason(cs::StorageSynchronizationFailureNotification::FAILURE_REASON_QUOTA_EXCEEDED);
    ASSERT_TRUE(standIn.sendNotification(1, 55, failure.SerializeAsString()));
    ASSERT_TRUE(pumpUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(running.get(), CloudSyncResult::QuotaExceeded);
    EXPECT_TRUE(log.contains("Cloud sync for product '5' failed with quota exceeded error but no details were "
                             "specified, aborting sync."));
    // The result can be ready before the signal has been delivered, so pumping goes on. The lock
    // is held only for each look, or the handler could not add its entry; whether it came is
    // settled by the size check below.
    pumpUntil([&] {
        const std::lock_guard lock(m_eventsMutex);
        return !told.empty();
    });
    const std::lock_guard lock(m_eventsMutex);
    ASSERT_EQ(told.size(), 1U);
    EXPECT_FALSE(told[0].hasValue());
}

TEST_F(CloudSavesSynchronizerTest, ANameLeavingTheLocationEndsAsAFailure)
{
    // The stored name climbs out of its location with "../", so following it as it stands would
    // write outside the saves folder.
    storage.putRemoteFile("client-5", "saves", "../../x", "escape");
    // The test asks only that the sync does not succeed and leaves open which failure it ends
    // with.
    EXPECT_NE(pumped([this] { return sync(CloudSyncContext::GameStart, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT); }),
              CloudSyncResult::Success);
    // The folder above the test's own is shared with others: only the escaping file itself counts.
    const auto escaped = root.path().parent_path() / "x";
    // A file of that name may belong to someone else, so it counts against the sync only if it
    // also holds the text stored above.
    EXPECT_FALSE(std::filesystem::is_regular_file(escaped) &&
                 tolvan::test_support::readFileContents(escaped) == "escape");
    EXPECT_EQ(storage.refusedNames(), 1U);
}

}  // namespace
}  // namespace tolvan::cloud_storage
