/*
 * Plays the part of the core, the page and the overlay by calling the proxy's handlers directly,
 * then checks what comes out: overlay messages, published actions, desktop notices, log lines and
 * stored records. Overlay messages and notices that a handler causes are compared right after the
 * call, while published actions reach the recorder only once pump has run the service steps. The
 * proxy exists only after startProxy, so replacements for its parts are passed to that call.
 * Product events and the signed-in user are shared across the process, so they are cleared or put
 * back around the tests.
 */
#include "client/app/QovActionReceiver.h"
#include "client_application/CommandDecision.h"
#include "client_application/ProductEventProvider.h"
#include "client_core/ClientCoreProxy.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "frontend_communication/OverlaysMessenger.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "game_tracking/GamePlay.h"
#include "localization/LocalizedMessage.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/JobActions.h"
#include "scheduling/JobRecords.h"
#include "scheduling/JobStateMonitor.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "sql_fundamentals/ProductFamily.h"
#include "ui/ProductSyncRequest.h"
#include "ui/UserResourceDataMonitor.h"
#include "website_data/UserData.h"
#include "website_data/UserDataMonitor.h"

#include "website_data/WebCacheDownloader.h"
#include "website_data/WebCacheResource.h"
#include "website_data_legacy/ProductDetails.h"
#include <gmock/gmock.h>

#include "ProxyTestSupport.h"
#include "TrackedTestGame.h"

#include <tolvan_overlay_for_client.pb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace TolvanClient {
namespace {

using proxy_test::ProxyFixture;
using tolvan::frontend_communication::OverlaysMessenger;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::PauseReason;
using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductOperationState;
using tolvan::website_data_legacy::ProductDetails;

const tolvan::fundamentals::language::Language proxyNoticesEnglish{"en-US"};

// The title and icon here appear word for word in the expected overlay JSON and on the expected
// desktop notice, so changing either means changing those tests too.
ProductDetails questDetails()
{
    ProductDetails details(ProductId("1"), proxyNoticesEnglish, std::chrono::system_clock::now());
    details.title = "Tolvan Quest";
    details.images = R"({"icon":"//i/x.png"})";
    return details;
}

using OverlaySend = tolvan::service_message_interchange::CommServiceInterface::OverlaySend;

// Returns copies in sending order. The result is a snapshot: messages sent later do not show up in
// it, so a test has to call this again after each further step.
std::vector<OverlaySend> overlayMessagesOf(const tolvan::service_message_interchange::CommServiceInterface& commService,
                                           OverlaySend::Kind kind)
{
    std::vector<OverlaySend> found;
    for (const auto& message : commService.overlaySends()) {
        if (message.kind == kind) {
            found.push_back(message);
        }
    }
    return found;
}

// Turns keys into text such as "qov_1" for comparison with literals. Order and duplicates are
// kept, so the comparisons also check the order in which keys are announced.
std::vector<std::string> keyTexts(const std::vector<GameReleaseKey>& keys)
{
    std::vector<std::string> texts;
    for (const auto& key : keys) {
        texts.push_back(key.str());
    }
    return texts;
}

// Adds overlay helpers to the proxy fixture and isolates product events. The events are cleared
// through a static call and outlive a single test, so they are wiped both before a test, against
// leftovers from earlier ones, and after it, for those that follow.
class ClientCoreProxyNotificationsTest : public ProxyFixture {
protected:
    ClientCoreProxyNotificationsTest()
    {
        tolvan::client_application::ProductEventProvider::clearEventsForAllProducts();
    }
    ~ClientCoreProxyNotificationsTest() override
    {
        tolvan::client_application::ProductEventProvider::clearEventsForAllProducts();
    }

    bool pumpActions(std::size_t count)
    {
        return pump([this, count] { return recorder.actions.size() >= count; });
    }

    // The overlay in process 4242 of game 1 asks the communication service for its start data.
    void overlayAsksForItsStartData(unsigned int sequence)
    {
        // The request below carries only a process id, so the messenger must first be told which
        // game that process belongs to. The sequence number given to the signal is the one the
        // answer has to carry back.
        proxy->overlaysMessenger().onAboutToAttachOverlay(tolvan::process_launching::Pid(4242),
                                                          GameReleaseKey(ProductId("1")));
        tolvan::protocols::overlay_for_client::OverlayFrontendInitDataRequest request;
        request.set_pid(4242);
        emit commService.overlayFrontendInitDataRequestReceived(sequence, request);
    }
    std::vector<OverlaySend> overlayMessages(OverlaySend::Kind kind) const
    {
        return overlayMessagesOf(commService, kind);
    }
};

TEST_F(ClientCoreProxyNotificationsTest, ARunningGameGetsTheExactGameEventAndNoneForARepair)
{
    startProxy();
    // The running game is 5 while the finished update is for product 1: the event goes to the
    // overlay of the game being played, not to one of the updated product.
    proxy_test::TrackedTestGame running(proxy->gamePlay(), commService, GameReleaseKey(ProductId("5")),
                                        m_folder / "game5");
    proxy->overlaysMessenger().onAboutToAttachOverlay(tolvan::process_launching::Pid(55),
                                                      GameReleaseKey(ProductId("5")));
    // The operation state passed here selects the event: Updating yields "update_success" in the
    // expected text.
    proxy->onProductInstallSuccess(ProductId("1"), {}, questDetails(), ProductOperationState::Updating, 0);
    auto events = overlayMessages(OverlaySend::Kind::Data);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().text, R"({"Command":"GameEvent","Data":{"eventType":"update_success",)"
                                   R"("gameIcon":"//i/x.png","gameName":"Tolvan Quest","productId":"1"}})");

    // The recorded messages add up over the test, so a count that is still 1 means the repair sent
    // nothing.
    proxy->onProductInstallSuccess(ProductId("1"), {}, questDetails(), ProductOperationState::Repairing, 0);
    EXPECT_EQ(overlayMessages(OverlaySend::Kind::Data).size(), 1u);

    // Without a running game the overlay hears nothing.
    proxy->gamePlay().clearTrackedGames();
    proxy->onProductInstallFailed(ProductId("1"), questDetails(),
                                  tolvan::product_management::ProductOperationResult::FailConnectionProblem,
                                  ProductOperationState::Installing);
    EXPECT_EQ(overlayMessages(OverlaySend::Kind::Data).size(), 1u);
}

TEST_F(ClientCoreProxyNotificationsTest, AnInstallAnnouncesTheInstalledAndTheUninstalledContentOfItsFamily)
{
    // The family lists 2, 3 and 4 as the content belonging to product 1. It is stored before the
    // proxy starts, and the install below is compared against it.
    session() << tolvan::sql_fundamentals::ProductFamily(
        tolvan::sql_fundamentals::Product(ProductId("1")),
        std::set<ProductId>{ProductId("2"), ProductId("3"), ProductId("4")});
    reopenDatabase();
    startProxy();
    const tolvan::service_library::LogCapture capture;

    // Only 3 is named as installed, so the rest of the family counts as uninstalled: {2, 3, 4}
    // without {3} leaves {2, 4}. The state Nothing means no operation is left, which is why this
    // call also yields a metrics action.
    proxy->onProductInstallSuccess(ProductId("1"), {ProductId("3")}, {}, ProductOperationState::Nothing, 0);
    // Waiting for just one of the two actions could end the pump before the other is delivered, so
    // both are required.
    ASSERT_TRUE(pump([this] {
        return !recorder.all<tolvan::communication::NotifyGameInstalledAction>().empty() &&
               !recorder.all<tolvan::communication::NotifyGameUninstalledAction>().empty();
    }));
    const auto installed = recorder.all<tolvan::communication::NotifyGameInstalledAction>();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed.front()->key().str(), "qov_1");
    // The installed content comes first and the game itself last, while key() names the game
    // alone.
    EXPECT_EQ(keyTexts(installed.front()->allKeys()), (std::vector<std::string>{"qov_3", "qov_1"}));
    const auto uninstalled = recorder.all<tolvan::communication::NotifyGameUninstalledAction>();
    ASSERT_EQ(uninstalled.size(), 1u);
    EXPECT_EQ(keyTexts(uninstalled.front()->allKeys()), (std::vector<std::string>{"qov_2", "qov_4"}));
    const auto metrics = recorder.all<tolvan::communication::GameInstalledMetricsAction>();
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_TRUE(metrics.front()->success());

    // A product without a stored family announces its install alone.
    proxy->onProductInstallSuccess(ProductId("77"), {}, {}, ProductOperationState::Installing, 0);
    // No pump is needed before this check because the family is looked up within the call. The
    // missing family is logged and the install is still announced.
    EXPECT_EQ(capture.count("Product family for '77' not found. Assuming no DLCs were uninstalled."), 1u);
    // The first announcement is still in the recorder, so the second brings the total to 2 and is
    // the one at the back.
    ASSERT_TRUE(pump([this] { return recorder.all<tolvan::communication::NotifyGameInstalledAction>().size() == 2; }));
    EXPECT_EQ(keyTexts(recorder.all<tolvan::communication::NotifyGameInstalledAction>().back()->allKeys()),
              std::vector<std::string>{"qov_77"});
    // A success while the product is being modified is no finished install for the metrics.
    EXPECT_EQ(recorder.all<tolvan::communication::GameInstalledMetricsAction>().size(), 1u);
}

TEST_F(ClientCoreProxyNotificationsTest, ARepeatedFailureShowsOneDesktopNoticeButReportsEachFailure)
{
    startProxy();
    // There is no notification service until it is enabled, so callers must expect null here.
    EXPECT_EQ(proxy->desktopNotifications(), nullptr);
    proxy->enableDesktopNotifications();
    ASSERT_NE(proxy->desktopNotifications(), nullptr);
    // Both rounds report the same product, result and state. The second adds no card, yet it does
    // add a metrics action, so the final counts are 1 card and 2 actions.
    for (int attempt = 0; attempt < 2; ++attempt) {
        proxy->onProductInstallFailed(ProductId("1"), questDetails(),
                                      tolvan::product_management::ProductOperationResult::FailConnectionProblem,
                                      ProductOperationState::Installing);
    }
    ASSERT_EQ(notices->cards.size(), 1u);
    EXPECT_EQ(notices->titleAndImage(*notices->cards.front()),
              (std::pair<std::string, std::string>{"Tolvan Quest", "//i/x.png"}));
    EXPECT_EQ(notices->cards.front()->type(), tolvan::desktop_notifications::NotificationType::GameInstallFailure);
    ASSERT_TRUE(pump([this] { return recorder.all<tolvan::communication::GameInstalledMetricsAction>().size() == 2; }));
    for (const auto* action : recorder.all<tolvan::communication::GameInstalledMetricsAction>()) {
        EXPECT_FALSE(action->success());
        // The reason is optional; falling back to an empty text turns a missing one into a failed
        // comparison instead of an access to an absent value.
        EXPECT_EQ(action->failureReason().valueOr(""), "FailConnectionProblem");
    }
    // The notice opens the game's view.
    notices->cards.front()->handleResponse(tolvan::desktop_notifications::Response::Accepted);
    // Accepting the notice publishes an action rather than opening the view directly, so it too
    // has to be pumped for.
    ASSERT_TRUE(pump([this] { return !recorder.all<tolvan::frontend_communication::ShowGameViewAction>().empty(); }));
}

TEST_F(ClientCoreProxyNotificationsTest, AnIdleJobListLiftsThePausesAndAStoppingJobKeepsTheQueueBusy)
{
    startProxy();
    std::vector<bool> busy;
    QObject::connect(proxy.get(), &ClientCoreProxy::jobQueueBusyStateChanged,
                     [&busy](bool value) { busy.push_back(value); });
    // A pause requested by the user is set first, so that the later steps can show when it is
    // lifted.
    proxy->handleDownloadsListPauseAll();
    ASSERT_TRUE(core().subSystemController().pauseState().contains(PauseReason::RequestedByUser));

    // Builds jobs that differ only in their state, so any change in the outcome below comes from
    // that state.
    const auto job = [](tolvan::scheduling::JobState state) {
        return std::make_shared<tolvan::scheduling::JobPresentationData>(tolvan::scheduling::JobPresentationData{
            1,
            tolvan::scheduling::JobClassification(tolvan::scheduling::JobType::ProductInstall, ProductId("1")),
            state,
            tolvan::localization::LocalizedMessage("jobStatus"),
            {},
            {}});
    };
    // A stopping job still counts as work: the queue is reported busy and the user's pause stays
    // in place.
    proxy->onJobQueueStateChanged({job(tolvan::scheduling::JobState::Stopping)});
    EXPECT_TRUE(core().subSystemController().pauseState().contains(PauseReason::RequestedByUser));
    // Completed and failed jobs are both finished, so a list holding only these counts as idle
    // even though it is not empty. The busy signal goes from true to false and the pause is
    // lifted.
    proxy->onJobQueueStateChanged(
        {job(tolvan::scheduling::JobState::Completed), job(tolvan::scheduling::JobState::Failed)});
    EXPECT_FALSE(core().subSystemController().pauseState().contains(PauseReason::RequestedByUser));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    // Exactly two lists are expected, the first with one job and the second with two. No page load
    // is reported in this test, so the queue has not started and does not add a list of its own.
    ASSERT_TRUE(pump([this] { return recorder.all<tolvan::scheduling::JobQueueStateChanged>().size() == 2; }));
    EXPECT_EQ(recorder.all<tolvan::scheduling::JobQueueStateChanged>().back()->jobs().size(), 2u);
}

TEST_F(ClientCoreProxyNotificationsTest, ARepairOfAGameNotOnDiskInstallsBesideTheGivenFolder)
{
    startProxy();
    const tolvan::service_library::LogCapture capture;
    // The last flag asks for a repair, and the path names the game's own folder, as a repair
    // request does for a game on disk.
    const tolvan::ui::ProductSyncRequest request(ProductId("1"), {}, proxyNoticesEnglish, "/g/Game", false, false,
                                                 true);
    // Product 1 is not installed, so the repair turns into an install, and an install creates its
    // game folder below the chosen path. The path is therefore cut to its parent, "/g/Game" to
    // "/g"; otherwise the new folder would land inside "/g/Game".
    proxy->onProductDetailsFetchedForInstallation(request, questDetails(),
                                                  tolvan::client_application::CommandDecisionSink());
    EXPECT_EQ(capture.count("Verify/repair requested on not installed product. Fixing selected path: '/g/Game' -> "
                            "'/g'"),
              1u);

    // Without details nothing is scheduled.
    proxy->onProductDetailsFetchedForInstallation(request, tolvan::fundamentals::nullOpt,
                                                  tolvan::client_application::CommandDecisionSink());
    // The earlier call had details and did not log this, so the single match belongs to the call
    // without them.
    EXPECT_EQ(capture.count("Product with specified productId (1) does not exist or there was a problem with the "
                            "connection (empty ProductDetails)"),
              1u);
}

TEST_F(ClientCoreProxyNotificationsTest, OverlayDataThatCannotBeBuiltIsAnsweredWithAnError)
{
    startProxy({}, {}, [](ClientCoreProxyParts& parts) {
        // The parameter pack accepts whatever arguments the proxy passes. The return type is
        // spelled out because the body only throws, and it would otherwise be deduced as void,
        // which does not fit a builder that returns text.
        parts.overlayInitData = [](auto&&...) -> std::string { throw std::runtime_error("no presence"); };
    });
    const tolvan::service_library::LogCapture capture;
    // The request has to come before the details, because the answer is matched to it: sequence
    // number 31 must reappear on the error.
    overlayAsksForItsStartData(31);
    proxy->onProductDetailsFetchedForOverlayInit(ProductId("1"), tolvan::fundamentals::nullOpt, false, "Quest");
    const auto errors = overlayMessages(OverlaySend::Kind::InitError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().sequenceNumber, 31u);
    EXPECT_EQ(static_cast<int>(errors.front().code), 500);
    // The exception does not leave the handler; its text is appended to a fixed prefix and sent to
    // the overlay.
    EXPECT_EQ(errors.front().text, "failed to build init data: no presence");
    EXPECT_EQ(capture.count("Error while building Overlay frontend init data: no presence"), 1u);
    // A request gets one kind of answer, so an error must not be accompanied by start data.
    EXPECT_TRUE(overlayMessages(OverlaySend::Kind::InitData).empty());
}

TEST_F(ClientCoreProxyNotificationsTest, TheOverlayStartsWithItsDataWhenItCanBeBuilt)
{
    // The builder is handed the game, its details and the proxy's own values.
    startProxy({}, {}, [](ClientCoreProxyParts& parts) {
        // Stands in for the real builder and echoes the arguments worth checking. The unnamed
        // parameters are ignored but must match the signature the proxy calls.
        parts.overlayInitData =
            [](const ProductId& productId,
               const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>& details,
               tolvan::preferences::Preferences&, std::uint64_t, const std::string&, const std::string&,
               const tolvan::fundamentals::Optional<bool>&,
               const tolvan::fundamentals::Optional<std::vector<std::string>>&, bool paused,
               const std::string& fallbackTitle, const tolvan::frontend_communication::PlatformConnections&,
               const tolvan::presence::PresenceInformation&) {
                // Doubled braces are fmt's way to write a literal brace; the single ones take the
                // four values in order.
                return fmt::format(
                    R"({{"product":"{}","details":{},"downloadsPausedByGameLaunch":{},"fallbackTitle":"{}"}})",
                    productId.str(), details.hasValue(), paused, fallbackTitle);
            };
    });
    overlayAsksForItsStartData(32);
    proxy->onProductDetailsFetchedForOverlayInit(ProductId("1"), questDetails(), true, "Quest");
    const auto started = overlayMessages(OverlaySend::Kind::InitData);
    ASSERT_EQ(started.size(), 1u);
    // The text is passed on exactly as built. "details" is true because details were given, and
    // "fallbackTitle" is still "Quest" although those details carry the title "Tolvan Quest":
    // choosing between the two titles is left to the builder.
    EXPECT_EQ(started.front().text,
              R"({"product":"1","details":true,"downloadsPausedByGameLaunch":true,"fallbackTitle":"Quest"})");
}

TEST_F(ClientCoreProxyNotificationsTest, AGameThatIsNotInstalledGetsTheErrorAnswerFromTheRealBuilder)
{
    // Without a replacement the proxy keeps its own builder, which fails here because product 1
    // was never installed, even though its details are known.
    startProxy();
    overlayAsksForItsStartData(33);
    proxy->onProductDetailsFetchedForOverlayInit(ProductId("1"), questDetails(), true, "Quest");
    const auto errors = overlayMessages(OverlaySend::Kind::InitError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(static_cast<int>(errors.front().code), 500);
    // The prefix and the reason are looked for separately, so the builder may put further text
    // between or after them.
    EXPECT_NE(errors.front().text.find("failed to build init data: "), std::string::npos);
    EXPECT_NE(errors.front().text.find("Failed to locate the installed product."), std::string::npos);
}

}  // namespace
}  // namespace TolvanClient

namespace TolvanClient {
namespace {

TEST_F(ClientCoreProxyNotificationsTest, ChangedNoticeSettingsReachTheLatestDesktopNotices)
{
    startProxy();
    // A second call replaces the notices; the settings reach the new ones.
    proxy->enableDesktopNotifications();
    proxy->enableDesktopNotifications();
    // Fetched after the second call on purpose: a pointer taken earlier would refer to the notices
    // that were replaced.
    const auto* service = proxy->desktopNotifications();
    ASSERT_NE(service, nullptr);
    tolvan::communication::ActionPublisher publisher;
    publisher.publishAction(
        std::make_unique<tolvan::communication::DesktopNotificationsPositionChangedAction>(std::string("bottom_left")));
    // Sending the opposite of the current value guarantees a visible change, whatever the default
    // is.
    publisher.publishAction(
        std::make_unique<tolvan::communication::NotifDownloadStatusChangedAction>(!service->downloadStatusEnabled()));
    // Read before the first pump, because the published actions are delivered there. Read any
    // later, it could already hold the new value, and the second wait would never see a
    // difference.
    const bool wasEnabled = service->downloadStatusEnabled();
    ASSERT_TRUE(pump([service] {
        return service->location() == tolvan::desktop_notifications::DesktopNotificationsLocation::BottomLeft;
    }));
    ASSERT_TRUE(pump([service, wasEnabled] { return service->downloadStatusEnabled() != wasEnabled; }));
    // The backend heard the new corner; the first service's window was closed before the second's.
    EXPECT_EQ(notices->location, tolvan::desktop_notifications::DesktopNotificationsLocation::BottomLeft);
    // The backend may record other calls as well, so only the presence of these two is required.
    EXPECT_THAT(notices->calls, ::testing::IsSupersetOf({"close", "location bottom_left"}));
}

}  // namespace
}  // namespace TolvanClient

namespace TolvanClient {
namespace {

TEST_F(ClientCoreProxyNotificationsTest, AnOverlaysDetailsRequestsReachTheCoreAndComeBackToTheOverlay)
{
    startProxy();
    overlayAsksForItsStartData(34);
    // Here the details are not handed in by the test; the core has to fetch them. Either kind of
    // answer ends the wait, since the test is about the round trip and not about whether the data
    // could be built.
    ASSERT_TRUE(pump([this] {
        return !overlayMessages(OverlaySend::Kind::InitData).empty() ||
               !overlayMessages(OverlaySend::Kind::InitError).empty();
    }));
    auto started = overlayMessages(OverlaySend::Kind::InitData);
    const auto failed = overlayMessages(OverlaySend::Kind::InitError);
    // Joining both kinds lets one size check prove that the request got a single answer, be it
    // data or an error.
    started.insert(started.end(), failed.begin(), failed.end());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front().sequenceNumber, 34u);

    // The overlay's request id comes back with its answer.
    proxy->overlaysMessenger().fetchProductDetailsForFrontend({ProductId("9"), ProductId("10")}, false, 7);
    ASSERT_TRUE(pump([this] { return !overlayMessages(OverlaySend::Kind::Response).empty(); }));
    const auto answers = overlayMessages(OverlaySend::Kind::Response);
    // Both products are answered in one message under request id 7, not in one message each.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front().sequenceNumber, 7u);
}

TEST_F(ClientCoreProxyNotificationsTest, APagesRetryAndAbortReachTheCoreThroughTheActionReceiver)
{
    startProxy();
    const tolvan::service_library::LogCapture capture;
    using tolvan::client_application::ProductEvent;
    // Events are kept per product and not per provider object, so the mark set through this local
    // provider is the same one the retry clears.
    tolvan::client_application::ProductEventProvider events(ProductId("5"));
    // An hour is far longer than the test runs, so the mark can only vanish because of the retry
    // and not by running out.
    events.setEvent(ProductEvent::RecentlyChecked, std::chrono::minutes(60));
    proxy->actionReceiver().handleAction(tolvan::communication::QovRetryFailedTaskAction(GameReleaseKey("qov_5")));
    // A retry forgets that the product was checked lately, so its check runs now.
    EXPECT_FALSE(events.isEventSet(ProductEvent::RecentlyChecked));

    // The job queue runs once the client page started.
    proxy->handleTopFrameLoadedEvent();
    // The job-state monitor learns of the running job from the published job list. The started
    // queue publishes its own (empty) list once, at a moment of its choosing: the test's list is
    // published again until the monitor holds it, so that list can never be the one overwritten.
    const std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>> running{
        std::make_shared<tolvan::scheduling::JobPresentationData>(tolvan::scheduling::JobPresentationData{
            42,
            tolvan::scheduling::JobClassification(tolvan::scheduling::JobType::ProductInstall, ProductId("5")),
            tolvan::scheduling::JobState::Running,
            tolvan::localization::LocalizedMessage("jobStatus"),
            {},
            {}})};
    ASSERT_TRUE(pump([this, &running] {
        proxy->onJobQueueStateChanged(running);
        return tolvan::scheduling::JobStateMonitor::Instance().activeProductJobIdForGame(ProductId("5")).hasValue();
    }));
    // A game without a job has nothing to abort; the game with one has its job removed.
    proxy->actionReceiver().handleAction(tolvan::communication::QovAbortCurrentTaskAction(GameReleaseKey("qov_6")));
    // The abort names a game, not a job: the monitor supplies the active job's id, which is 42 for
    // game 5.
    proxy->actionReceiver().handleAction(tolvan::communication::QovAbortCurrentTaskAction(GameReleaseKey("qov_5")));
    // Job 42 exists only in the list the test published, so the real queue cannot find it. That
    // complaint is the proof that the removal request travelled all the way to the queue with the
    // right id.
    ASSERT_TRUE(
        pump([&capture] { return capture.count("Job 42 removal requested, but that job cannot be found") == 1; }));
    // The shorter text matches a removal request for any job id, so a total of 1 shows that game
    // 6, which has no job, caused none.
    EXPECT_EQ(capture.count("removal requested"), 1u);
}

// Collects the ids of users whose resource data was announced. Creating an instance is enough to
// receive the announcements, so it must exist before the download it is meant to observe.
class ProxyTestUserResources final : public tolvan::ui::UserResourceDataMonitor {
public:
    void handleResourceUserDataDownloaded(const tolvan::website_data::UserData& userData) override
    {
        users.push_back(userData.userId);
    }
    std::vector<std::uint64_t> users;
};

TEST_F(ClientCoreProxyNotificationsTest, WebCacheDownloadsAreStoredAndOnlyNewFilesAreAnnounced)
{
    startProxy();
    // Records belong to a signed-in user.
    auto& users = tolvan::website_data::UserDataMonitor::Instance();
    const auto previousUser = users.userId();
    users.setUserId(4242);
    // A scope guard built from a unique_ptr: its deleter frees nothing and puts the previous user
    // back, also when an ASSERT leaves the test early. The pointer must be non-null, since a
    // unique_ptr does not run its deleter on null.
    const std::unique_ptr<void, std::function<void(void*)>> restoreUser(&users, [previousUser](void* monitor) {
        static_cast<tolvan::website_data::UserDataMonitor*>(monitor)->setUserId(previousUser);
    });
    auto* downloader = proxy->webCacheDownloader();
    ASSERT_NE(downloader, nullptr);
    // Empties the queue of changes pushed while starting up and switching users, so that what is
    // found later stems from the downloads below.
    while (gameData->queue()->tryPop()) {
    }
    const auto userId = users.userId();
    const tolvan::website_data::ResourceInfo icon{"icon", "icon.png", "qov_5/icon.png", "https://i/icon.png"};
    const tolvan::website_data::ResourceInfo logo{"logo", "logo.png", "qov_6/logo.png", "https://i/logo.png"};
    // The two signals differ in status: icon.png for game 5 is unchanged and logo.png for game 6
    // is new. Both must be stored, but only game 6 may be announced.
    emit downloader->resourceDownloaded(GameReleaseKey("qov_5"),
                                        tolvan::website_data::WebCacheDownloaderRequestStatus::Unchanged, {icon});
    emit downloader->resourceDownloaded(GameReleaseKey("qov_6"),
                                        tolvan::website_data::WebCacheDownloaderRequestStatus::Downloaded, {logo});
    {
        tolvan::product_storage::tolvan_db::TolvanDb database("web cache test");
        const auto five =
            tolvan::website_data::allWebCacheResources(database.session(), GameReleaseKey("qov_5"), userId);
        const auto six =
            tolvan::website_data::allWebCacheResources(database.session(), GameReleaseKey("qov_6"), userId);
        // Released before the first ASSERT, which returns from the test on failure; the checks
        // then work on the rows already read.
        database.release();
        ASSERT_EQ(five.size(), 1u);
        EXPECT_EQ(five.front().filename(), "icon.png");
        ASSERT_EQ(six.size(), 1u);
        EXPECT_EQ(six.front().filename(), "logo.png");
    }
    // Pushes happen in the slot, in order: the first web-cache change must be the one with new files.
    std::vector<std::string> announced;
    // Takes events until the queue is empty and keeps only those with the web-cache reason, as
    // changes for other reasons may be queued too. The result must be game 6 alone.
    while (auto event = gameData->queue()->tryPop()) {
        if (event->reasons.count(tolvan::client_base::GameDataChangedReason::WebCacheDownloaded) != 0) {
            for (const auto& key : event->gameReleaseKeys) {
                announced.push_back(key.str());
            }
        }
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"qov_6"}));

    ProxyTestUserResources resources;
    tolvan::website_data::UserData user;
    // Uses the id set at the start, 4242, which is the one searched for among the collected users.
    user.userId = userId;
    emit downloader->userDataDownloaded(user, tolvan::website_data::WebCacheDownloaderRequestStatus::Downloaded);
    // The proxy's own requests for the user's resources (the one at the core's start, for the user
    // of that moment, and the one when the user changed) may answer in any pass before or after.
    EXPECT_TRUE(pump([&resources, userId] {
        return std::find(resources.users.begin(), resources.users.end(), userId) != resources.users.end();
    }));
}

}  // namespace
}  // namespace TolvanClient
