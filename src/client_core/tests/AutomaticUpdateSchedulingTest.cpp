/*
 * Checks what the invoker does with an update that a product check found: refresh the game view,
 * queue the update, wait for the diff patch, or store a delay. Each test stores the installation,
 * scripts the status answers, builds an invoker and feeds it check results through react(). The
 * outcome is read from the recorded operations and events, the number of status requests, the log
 * and the database. The retry counts live in the invoker, so a test that follows several attempts
 * keeps one invoker throughout, while the waits are product events that run out by the event
 * clock.
 */
#include "client_core/ProductOperationInvoker.h"

#include "client_core/CoreNotificationQueue.h"
#include "client_core/tests/ProductChecksTestSupport.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/EntryOperations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace TolvanClient::product_checks_test {
namespace {

using tolvan::client::core::ProductCheckCode;
using tolvan::client::core::ProductOperationInvoker;
using tolvan::client_application::ProductEvent;
using tolvan::client_application::ProductEventProvider;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::UpdateCheckMode;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;

// Build 5117 installed today, an update to 5118 found; the stand-in answers the diff-patch status
// with the scripted answers in turn (the last one again and again).
class AutomaticUpdateSchedulingTest : public ProductChecksTest {
protected:
    AutomaticUpdateSchedulingTest()
    {
        // The registry is one instance for the whole process, so calls are served at both ends of
        // a test to keep those left by one out of the next.
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
        installation.installed = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    }
    ~AutomaticUpdateSchedulingTest() override
    {
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    // Stores `installation` as it stands, so a test changes its fields before this call.
    void install() { storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing, installation); }

    // The list must hold at least one answer, as the last index is its size less one. With four
    // answers, requests one to four get their own and the fifth gets the fourth again.
    void answerStatus(std::vector<std::pair<int, std::string>> answers)
    {
        // The handler outlives this function, so the count is shared with it and not a local it
        // refers to.
        auto served = std::make_shared<std::atomic<std::size_t>>(0);
        cdn.contentService().on(statusPath, [answers, served](const tolvan::test_support::RecordedRequest&) {
            const std::size_t index = std::min(served->fetch_add(1), answers.size() - 1);
            return tolvan::test_support::ScriptedResponse::json(answers[index].first, answers[index].second);
        });
    }

    void react(ProductOperationInvoker& invoker, ProductCheckCode code, UpdateCheckMode mode = UpdateCheckMode::Regular,
               std::set<ProductId> dlcs = {})
    {
        invoker.performOperationBasedOnProductCheckResult(
            ProductCheckResult(gameId, code, std::move(dlcs), mode, 5118));
    }

    // Checks the length of a wait from both sides: for 10 minutes the event must still be set
    // after 9 and be gone after 10. A shorter or a longer wait both give false. The clock stays
    // advanced by the full time, so the wait is over when the next attempt begins.
    bool waitingFor(ProductEvent event, std::chrono::minutes minutes)
    {
        const ProductEventProvider provider(gameId);
        eventClock.advance(minutes - std::chrono::minutes(1));
        const bool setBefore = provider.isEventSet(event);
        eventClock.advance(std::chrono::minutes(1));
        return setBefore && !provider.isEventSet(event);
    }

    std::size_t statusRequests() { return cdn.contentService().hits(statusPath); }

    static inline const std::string generating = R"({"status": "generating"})";
    const std::string statusPath = "/products/1207/patch_status";
    CheckedInstallation installation;
    CoreNotificationQueue notifications;
};

// The scripted answer is "ready", which would let an update through if it were asked for. No
// request, no operation and no stored delay together show that the preference is decided on before
// any of these, for an immediate and for a delayed update alike.
TEST_F(AutomaticUpdateSchedulingTest, AGameWithAutomaticUpdatesOffOnlyGetsItsGameViewRefreshed)
{
    installation.autoUpdate = false;
    install();
    answerStatus({{200, R"({"status": "ready"})"}});
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    for (const ProductCheckCode code : {ProductCheckCode::NeedsUpdating, ProductCheckCode::NeedsDelayedUpdate}) {
        const tolvan::service_library::LogCapture capture;
        react(invoker, code);
        EXPECT_TRUE(capture.contains("Automatic update for the game 1207 skipped, because the game has auto-updates "
                                     "disabled by user preference (global setting: true, per-game setting: false)."));
    }
    EXPECT_EQ(events.calls(),
              (std::vector<std::string>{"gameView:1207:en-US:true:true:true", "gameView:1207:en-US:true:true:true"}));
    EXPECT_TRUE(operations.calls().empty());
    EXPECT_EQ(statusRequests(), 0U);
    EXPECT_FALSE(
        tolvan::sql_fundamentals::hasEntry(session(), tolvan::product_update_delaying::DelayedAutoUpdate(gameId)));
}

// A "generating" answer would hold a regular update back, so the queued job shows that the forced
// mode skips the question.
TEST_F(AutomaticUpdateSchedulingTest, AForcedUpdateIsQueuedToTheLatestBuildWithoutAskingForTheDiffPatch)
{
    install();
    answerStatus({{200, generating}});
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    const tolvan::service_library::LogCapture capture;
    react(invoker, ProductCheckCode::NeedsUpdating, UpdateCheckMode::ForceUpdate, {ProductId("1300")});
    EXPECT_EQ(statusRequests(), 0U);
    EXPECT_TRUE(
        capture.contains("Skipping checking diff patch status for '1207', because the update check was forced."));
    const auto targets = operations.updateTargets();
    ASSERT_EQ(targets.size(), 1U);
    // The check result names build 5118, yet the target carries no build id.
    EXPECT_FALSE(targets[0].buildId.hasValue()) << "the job selects the latest build";
    EXPECT_EQ(targets[0].dlcs, std::set<ProductId>{ProductId("1300")});
    EXPECT_EQ(operations.calls(), std::vector<std::string>{"update:1207:false"});
}

// Attempts 1 to 42 are each held back and number 43 queues the update. The waits grow by five
// minutes up to 15, which the fourth value pins down by repeating the third.
TEST_F(AutomaticUpdateSchedulingTest, AGeneratingPatchHoldsTheUpdateForLongerWaitsUntilTheLastAttempt)
{
    install();
    answerStatus({{200, generating}});
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    const std::chrono::minutes expectedWaits[] = {std::chrono::minutes(5), std::chrono::minutes(10),
                                                  std::chrono::minutes(15), std::chrono::minutes(15)};
    for (unsigned attempt = 1; attempt <= 42; ++attempt) {
        const tolvan::service_library::LogCapture capture;
        react(invoker, ProductCheckCode::NeedsUpdating);
        ASSERT_TRUE(operations.calls().empty()) << attempt;
        EXPECT_EQ(invoker.diffPatchRetriesFor(gameId).attempts, attempt);
        // From the fifth attempt on the clock is no longer advanced, so the results arrive while
        // the event may still be set; each one is counted nevertheless.
        if (attempt <= 4) {
            EXPECT_TRUE(capture.contains("(attempt " + std::to_string(attempt) + ")."));
            EXPECT_TRUE(waitingFor(ProductEvent::WaitingForDiffPatch, expectedWaits[attempt - 1])) << attempt;
        }
    }
    const tolvan::service_library::LogCapture capture;
    react(invoker, ProductCheckCode::NeedsUpdating);
    EXPECT_TRUE(capture.contains("Reached the maximum number of attempts (42) but diff patch status is still "
                                 "'generating'. Scheduling the update for '1207' anyway."));
    EXPECT_EQ(operations.calls(), std::vector<std::string>{"update:1207:false"});
    // The 43rd result asks for the status too, and only its answer, still "generating", leads to
    // queuing.
    EXPECT_EQ(statusRequests(), 43U);
    EXPECT_EQ(invoker.diffPatchRetriesFor(gameId).attempts, 0) << "queuing forgets the waiting";
}

// A reply with status 200 whose body is no readable status counts as a failure. Failure n waits 5
// * (n + 1) minutes, so 10 for the first and 25 for the fourth, without the cap that the waits for
// a generating patch have.
TEST_F(AutomaticUpdateSchedulingTest, FailedStatusRequestsWaitLongerAndTheFifthQueuesTheUpdate)
{
    install();
    answerStatus({{200, "unreadable"}});
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    const std::chrono::minutes expectedWaits[] = {std::chrono::minutes(10), std::chrono::minutes(15),
                                                  std::chrono::minutes(20), std::chrono::minutes(25)};
    for (unsigned failure = 1; failure <= 4; ++failure) {
        const tolvan::service_library::LogCapture capture;
        react(invoker, ProductCheckCode::NeedsUpdating);
        EXPECT_TRUE(capture.contains("Failed to check diff patch status (attempt " + std::to_string(failure) +
                                     "/5) for '1207': "));
        EXPECT_TRUE(waitingFor(ProductEvent::DiffPatchStatusCheckFailed, expectedWaits[failure - 1])) << failure;
        EXPECT_TRUE(operations.calls().empty());
    }
    // The fifth failure starts no further wait: the update is queued in the same call.
    const tolvan::service_library::LogCapture capture;
    react(invoker, ProductCheckCode::NeedsUpdating);
    EXPECT_TRUE(capture.contains(
        "Maximum number (5) of diff patch status check failures reached. Scheduling update for '1207'."));
    EXPECT_EQ(operations.calls(), std::vector<std::string>{"update:1207:false"});
}

TEST_F(AutomaticUpdateSchedulingTest, AReadyPatchQueuesAtOnceAndAnUnknownInstalledBuildAsksNothing)
{
    // Without an installed build id there is no build to ask a patch for, so the "generating"
    // answer scripted below is never fetched and cannot hold the update.
    installation.buildId = tolvan::fundamentals::nullOpt;
    install();
    answerStatus({{200, generating}});
    // Set for an hour on a clock that this test does not advance, so its absence at the end comes
    // from the queuing and not from running out.
    ProductEventProvider(gameId).setEvent(ProductEvent::RecentlyChecked, std::chrono::minutes(60));
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    const tolvan::service_library::LogCapture capture;
    react(invoker, ProductCheckCode::NeedsUpdating);
    EXPECT_TRUE(capture.contains("Current build ID is unknown --- cannot retrieve diff patch status."));
    EXPECT_EQ(statusRequests(), 0U);
    EXPECT_EQ(operations.calls(), std::vector<std::string>{"update:1207:false"});
    EXPECT_FALSE(ProductEventProvider(gameId).isEventSet(ProductEvent::RecentlyChecked));
}

TEST_F(AutomaticUpdateSchedulingTest, AQueuedUpdateClearsTheWaitingStateOfTheGame)
{
    install();
    // One answer for each of the four results below: a wait, a failure, the queuing, and a wait
    // again.
    answerStatus({{200, generating}, {200, "unreadable"}, {200, R"({"status": "ready"})"}, {200, generating}});
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    react(invoker, ProductCheckCode::NeedsUpdating);
    react(invoker, ProductCheckCode::NeedsUpdating);
    // The two counts are kept apart: the failure neither raises nor resets the attempts.
    EXPECT_EQ(invoker.diffPatchRetriesFor(gameId).attempts, 1);
    EXPECT_EQ(invoker.diffPatchRetriesFor(gameId).failures, 1);
    react(invoker, ProductCheckCode::NeedsUpdating);
    EXPECT_EQ(operations.calls(), std::vector<std::string>{"update:1207:false"});
    const ProductEventProvider provider(gameId);
    // The clock has not moved since the events were set, so neither can have expired; the queuing
    // cleared them.
    EXPECT_FALSE(provider.isEventSet(ProductEvent::WaitingForDiffPatch));
    EXPECT_FALSE(provider.isEventSet(ProductEvent::DiffPatchStatusCheckFailed));
    const tolvan::service_library::LogCapture capture;
    react(invoker, ProductCheckCode::NeedsUpdating);
    // Counting starts afresh; had the earlier attempt been remembered, this would be attempt 2.
    EXPECT_TRUE(capture.contains("(attempt 1)."));
}

TEST_F(AutomaticUpdateSchedulingTest, ADelayOfTheRemoteTableIsStoredAndNoDelayGoesThroughTheDiffPatch)
{
    install();
    answerStatus({{200, R"({"status": "ready"})"}});
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);

    // The built-in table: no delay within 72 hours of the installation.
    react(invoker, ProductCheckCode::NeedsDelayedUpdate);
    // With no delay to apply, the result takes the path of an immediate update: one status
    // request, answered "ready", then the queued job.
    EXPECT_EQ(statusRequests(), 1U);
    EXPECT_EQ(operations.calls(), std::vector<std::string>{"update:1207:false"});

    tolvan::communication::ClientRemoteConfiguration remote;
    remote.schedulingDelays = {{0, 2}};
    tolvan::communication::ActionPublisher publisher;
    publisher.publishAction<tolvan::communication::RemoteConfigRetrievedAction>(remote);
    // Publishing alone is not relied on: the waiting calls are served here so that the invoker has
    // the new table before the next result.
    tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
    const tolvan::service_library::LogCapture capture;
    react(invoker, ProductCheckCode::NeedsDelayedUpdate);
    // Both counts still stand at one from the first half, so a delayed update is stored without
    // asking for the patch status.
    EXPECT_EQ(operations.calls().size(), 1U) << "nothing more is queued";
    EXPECT_EQ(statusRequests(), 1U);
    commitDatabase();
    tolvan::product_update_delaying::DelayedAutoUpdate stored(gameId);
    session() >> stored;
    // The delay of 2 hours is 7200 seconds, counted from the test's clock cut to whole seconds.
    // The log line below gives 10:00:00 as the end, which puts that clock at 08:00.
    EXPECT_EQ(stored.runAfter(),
              std::chrono::time_point_cast<std::chrono::seconds>(systemClock.now()) + std::chrono::seconds(7200));
    EXPECT_TRUE(capture.contains(
        "Automatic update for game 1207 skipped; delaying update after 2027-01-15 10:00:00T+0000 (2h from now)."));
}

}  // namespace
}  // namespace TolvanClient::product_checks_test
