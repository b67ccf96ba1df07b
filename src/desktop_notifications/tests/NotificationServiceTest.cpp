/*
 * Drives a DesktopNotifications service against a recording backend, a settable game tracker and a
 * quiet flag, and checks which requests become cards and where the answers go. A show call hands
 * its card to the backend directly, whereas page cards and metric actions pass through the
 * ClientMonitorRegistry and arrive when serviceCalls() runs. Tests must therefore call
 * serviceCalls() before they look at those results. An answer is simulated by calling
 * handleResponse on a recorded card. The last tests change settings on a live service and check
 * that window placement queued in the Qt event loop is harmless once the service is gone.
 */
#include "communication/ActionMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/DesktopNotificationTriggeredAction.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "desktop_notifications/ShowDesktopNotificationPublisher.h"
#include "desktop_notifications/tests/RecordingNotificationsBackend.h"
#include "game_tracking/GameTrackerInterface.h"
#include "service_library/LogCapture.h"
#include "test_support/EventLoopTurns.h"

#include <Poco/JSON/Parser.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::desktop_notifications {
namespace {

using product_modification::ProductOperationState;
using service_library::LogCapture;
using testing_support::RecordingNotificationsBackend;

// Counts the triggered actions that stand for an answered card. The cast gives null for other
// kinds of action, so these pass through without changing the count.
class ServiceTriggeredActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        count += dynamic_cast<const DesktopNotificationTriggeredAction*>(&action) != nullptr ? 1 : 0;
    }
    int count = 0;
};

// Each test builds its own service on shared fakes. The service reads the tracker and the quiet
// flag when a card is requested, so a test can change them after construction.
class NotificationServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<DesktopNotifications> service(const std::string& position = "top_right", bool downloads = true,
                                                  bool sound = true)
    {
        // The lambda reads m_quiet through the fixture, so a service must not outlive the test
        // that made it; the tests hold it in a local variable.
        return std::make_unique<DesktopNotifications>(position, fundamentals::language::Language("en-US"), 40,
                                                      downloads, sound, m_tracker, m_backend,
                                                      [this] { return m_quiet; });
    }
    // Rebuilds the JSON of the newest card. "none" keeps back() off an empty vector and makes a
    // substring check fail with readable text. For game and scan cards each call also advances the
    // global id counter.
    std::string lastCard()
    {
        if (m_backend->cards.empty()) {
            return "none";
        }
        std::string id;
        return addDesktopNotificationMessage(*m_backend->cards.back(), id);
    }
    void serviceCalls() { communication::ClientMonitorRegistry::Instance().serviceCalls(); }

    // Shared by all services of one test, so cards and calls pile up across them until a test
    // clears the lists.
    std::shared_ptr<RecordingNotificationsBackend> m_backend = std::make_shared<RecordingNotificationsBackend>();
    testing_support::SettableGameTracker m_tracker;
    ServiceTriggeredActions m_actions;
    bool m_quiet = false;
};

TEST_F(NotificationServiceTest, GameCardsFollowTheOperationAndTheSwitches)
{
    struct Row {
        ProductOperationState state;
        bool success;
        bool sound;
        // FromFrontend can serve as the marker because showGameNotification is not expected to
        // produce that type.
        NotificationType type;  // FromFrontend: no card
        const char* params;
    };
    // Nothing with a failure counts as a failed install, and DLC and language changes count as
    // updates. Import cards carry no sound entry even with sound on, hence "{}". A repair shows no
    // card.
    const Row rows[] = {
        {ProductOperationState::Installing, true, false, NotificationType::GameInstalled, R"({"sound":false})"},
        {ProductOperationState::Nothing, false, true, NotificationType::GameInstallFailure, R"({"sound":true})"},
        {ProductOperationState::Updating, true, true, NotificationType::GameUpdated, R"({"sound":true})"},
        {ProductOperationState::DlcChange, false, true, NotificationType::GameUpdateFailure, R"({"sound":true})"},
        {ProductOperationState::LanguageChange, true, false, NotificationType::GameUpdated, R"({"sound":false})"},
        {ProductOperationState::OfflineGameProcessing, true, true, NotificationType::GameImportSuccess, "{}"},
        {ProductOperationState::OfflineGameProcessing, false, true, NotificationType::GameImportFailure, "{}"},
        {ProductOperationState::Repairing, true, true, NotificationType::FromFrontend, ""},
    };
    for (const Row& row : rows) {
        m_backend->cards.clear();
        // Sound is a constructor argument here, so each row needs a fresh service; the backend is
        // reused, which is why its cards are cleared first.
        const auto notifications = service("top_right", true, row.sound);
        bool called = false;
        const bool shown =
            notifications->showGameNotification({"Chess", "chess.png"}, fundamentals::ProductId("1"), row.state,
                                                row.success, false, [&called] { called = true; });
        const std::string name = fmt::format("{} {}", row.state, row.success);
        if (row.type == NotificationType::FromFrontend) {
            EXPECT_FALSE(shown) << name;
            EXPECT_TRUE(m_backend->cards.empty()) << name;
            continue;
        }
        EXPECT_TRUE(shown) << name;
        // Must be an ASSERT: the next lines index the vector and would read past its end if no
        // card had arrived.
        ASSERT_EQ(m_backend->cards.size(), 1u) << name;
        EXPECT_EQ(m_backend->cards[0]->type(), row.type) << name;
        // The braces in the pattern are replaced by the row's text, so the first row looks for
        // "additionalParams":{"sound":false} and an import row for "additionalParams":{}.
        EXPECT_THAT(lastCard(), ::testing::HasSubstr(fmt::format(R"("additionalParams":{})", row.params))) << name;
        // Showing a card must not run the callback; that waits for an answer.
        EXPECT_FALSE(called);
    }
}

TEST_F(NotificationServiceTest, NoCardWhileAGameRunsOrDownloadNoticesAreOff)
{
    const auto off = service("top_right", false);
    EXPECT_FALSE(off->showGameNotification({"Chess", ""}, fundamentals::ProductId("1"),
                                           ProductOperationState::Installing, true, false, [] {}));
    // Download notices are on for this service, so a refusal can come only from the running game,
    // the fifth argument.
    const auto on = service();
    EXPECT_FALSE(on->showGameNotification({"Chess", ""}, fundamentals::ProductId("1"),
                                          ProductOperationState::Installing, true, true, [] {}));
    EXPECT_FALSE(on->showScanAndImportNotification(true, 3, true, [] {}));
    // The download switch is no matter for scans and cloud saves.
    EXPECT_TRUE(off->showScanAndImportNotification(false, 3, false, [] {}));
    // Both services share the backend, so a size of one also proves that the three refused calls
    // before it left no card behind.
    EXPECT_TRUE(m_backend->cards.size() == 1u && m_backend->cards[0]->type() == NotificationType::ScanAndImportFailure);
    // The capture has to exist before the call whose log line it is to see.
    LogCapture log;
    EXPECT_TRUE(off->showCloudSyncNotification({"Chess", ""}, fundamentals::ProductId("1"), true, true, [] {}));
    EXPECT_TRUE(log.contains("CloudSync notification will be shown even though hasGameRunning is true."));
    EXPECT_EQ(m_backend->cards.back()->type(), NotificationType::GameCloudStorageSynced);
    // Nobody has answered a card, so no action may be waiting. Without this call the zero below
    // would prove nothing, as a queued action would not have been counted yet.
    serviceCalls();
    EXPECT_EQ(m_actions.count, 0);
}

TEST_F(NotificationServiceTest, AnswersReachTheCallerAndTheMetrics)
{
    struct Row {
        Response response;
        bool called;
        int actions;
    };
    // The callback runs for Accepted and Acknowledged. Declined is still an answer by the user and
    // is counted, but the caller is not told; Removed does neither and is just logged.
    const Row rows[] = {{Response::Accepted, true, 1},
                        {Response::Acknowledged, true, 1},
                        {Response::Declined, false, 1},
                        {Response::Removed, false, 0}};
    const auto notifications = service();
    for (const Row& row : rows) {
        // The monitor lives as long as the test, so its count is set back for each row.
        m_actions.count = 0;
        bool called = false;
        ASSERT_TRUE(notifications->showGameNotification({"Chess", ""}, fundamentals::ProductId("1"),
                                                        ProductOperationState::Installing, true, false,
                                                        [&called] { called = true; }));
        LogCapture log;
        m_backend->cards.back()->handleResponse(row.response);
        // Delivers the action queued by the answer; the count would still be 0 if it were read
        // before this.
        serviceCalls();
        EXPECT_EQ(called, row.called) << fmt::format("{}", row.response);
        EXPECT_EQ(m_actions.count, row.actions) << fmt::format("{}", row.response);
        EXPECT_TRUE(log.contains(fmt::format("Game installed notification response: '{}'.", row.response)));
    }
}

TEST_F(NotificationServiceTest, TheDesktopsQuietAnswersEveryCardRemovedAtOnce)
{
    m_quiet = true;
    const auto notifications = service();
    bool called = false;
    LogCapture log;
    // True means that the request was taken on, not that a card is visible: in quiet mode the card
    // is answered Removed at once and never gets to the backend.
    EXPECT_TRUE(notifications->showGameNotification({"Chess", ""}, fundamentals::ProductId("1"),
                                                    ProductOperationState::Installing, true, false,
                                                    [&called] { called = true; }));
    EXPECT_TRUE(notifications->showScanAndImportNotification(true, 1, false, [&called] { called = true; }));
    EXPECT_TRUE(notifications->showCloudSyncNotification({"Chess", ""}, fundamentals::ProductId("1"), false, false,
                                                         [&called] { called = true; }));
    serviceCalls();
    EXPECT_TRUE(m_backend->cards.empty());
    // One flag serves all three callbacks, so it stays false only if none of them ran. This
    // matches the Removed row of the test above.
    EXPECT_FALSE(called);
    EXPECT_EQ(m_actions.count, 0);
    EXPECT_TRUE(log.contains("Game installed notification response: 'Removed'."));
    EXPECT_TRUE(log.contains("Scan & import notification response: 'Removed'."));
    EXPECT_TRUE(log.contains("Cloud sync notification response: 'Removed'."));
}

TEST_F(NotificationServiceTest, PageCardsComeThroughTheRegistryAndWaitForNoGame)
{
    const auto notifications = service();
    ShowDesktopNotificationPublisher publisher;
    std::vector<Response> answers;
    // Builds a minimal page card with the given id and no "Data"; its answers are collected in the
    // common vector.
    const auto pageCard = [&answers](const char* id) {
        return std::make_shared<NotificationFromFrontend>(
            Poco::JSON::Parser()
                .parse(fmt::format(R"({{"NotificationType":1,"NotificationId":"{}"}})", id))
                .extract<Poco::JSON::Object::Ptr>(),
            [&answers](Response response) { answers.push_back(response); });
    };
    // Publishing only queues the request, so the backend stays empty until serviceCalls() delivers
    // it.
    publisher.publishShowDesktopNotificationRequest(pageCard("a"));
    EXPECT_TRUE(m_backend->cards.empty());
    serviceCalls();
    ASSERT_EQ(m_backend->cards.size(), 1u);
    // The tracker is asked when the card is delivered. Card "b" is then not shown but answered
    // Removed, so its sender still hears back.
    m_tracker.running = true;
    publisher.publishShowDesktopNotificationRequest(pageCard("b"));
    // A null card is skipped: it adds neither a card nor an answer, so the single Removed below
    // belongs to "b". Card "a" is on show and has no answer yet.
    publisher.publishShowDesktopNotificationRequest(nullptr);
    serviceCalls();
    EXPECT_EQ(m_backend->cards.size(), 1u);
    EXPECT_THAT(answers, ::testing::ElementsAre(Response::Removed));
}

TEST_F(NotificationServiceTest, SettingsReachTheBackendAndABadCornerIsKept)
{
    // Set up before the service, because the constructor itself logs the bad position.
    LogCapture log;
    const auto notifications = service("Top_Right");
    EXPECT_TRUE(log.contains("Error while converting 'desktopNotificationsPosition': 'Unrecognized "
                             "DesktopNotificationsLocation value: Top_Right'. Default ('top_right') will be used."));
    EXPECT_THAT(m_backend->calls, ::testing::ElementsAre("create top_right"));
    notifications->changeLocation("bottom_left");
    // The hyphen makes this an unknown corner. After construction a bad value does not fall back
    // to the default: the service stays at bottom_left and the backend gets no further location
    // call.
    notifications->changeLocation("bottom-right");
    EXPECT_TRUE(log.contains("Error while converting 'desktopNotificationsPosition': 'Unrecognized "
                             "DesktopNotificationsLocation value: bottom-right'. Location won't be changed."));
    EXPECT_EQ(notifications->location(), DesktopNotificationsLocation::BottomLeft);
    // The volume is kept in a range that ends at 255, so 300 wraps round to 300 - 256 = 44, and
    // the backend receives the same value.
    notifications->changeVolume(300);
    EXPECT_EQ(notifications->volume(), 44);
    EXPECT_EQ(m_backend->volume, 44);
    notifications->changeLanguage(fundamentals::language::Language("de-DE"));
    EXPECT_EQ(m_backend->language.code(), "de-DE");
    notifications->changeVisibility(false);
    notifications->changeSoundDownloadStatusEnabled(false);
    // The window was hidden just before, yet the card still reaches the backend: visibility does
    // not filter cards. The empty callback is accepted too.
    notifications->showGameNotification({"Go", ""}, fundamentals::ProductId("2"), ProductOperationState::Updating, true,
                                        false, {});
    EXPECT_THAT(lastCard(), ::testing::HasSubstr(R"("additionalParams":{"sound":false})"));
    notifications->changeDownloadStatusEnabled(false);
    EXPECT_FALSE(notifications->showGameNotification({"Go", ""}, fundamentals::ProductId("2"),
                                                     ProductOperationState::Updating, true, false, {}));
    // The full list in order, so it also proves that the refused corner caused no call. Volume and
    // language are recorded in fields of their own and leave no entry here.
    EXPECT_THAT(m_backend->calls, ::testing::ElementsAre("create top_right", "location bottom_left", "hidden"));
}

TEST_F(NotificationServiceTest, AQueuedPlacementOfAGoneServiceDoesNothing)
{
    auto notifications = service();
    // A screen change queues the placement; the service goes before the queue runs.
    emit qGuiApp->primaryScreenChanged(QGuiApplication::primaryScreen());
    notifications.reset();
    // Drops what creation and destruction recorded, so whatever is found after processEvents()
    // must come from the queued placement.
    m_backend->calls.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_backend->calls.empty());
    // While it lives, the same change places the window again at its corner.
    notifications = service("bottom_right");
    m_backend->calls.clear();
    emit qGuiApp->primaryScreenChanged(QGuiApplication::primaryScreen());
    // The placement runs from the event loop, so the test waits for a call to appear before it
    // checks the list.
    ASSERT_TRUE(test_support::processEventsUntil([this] { return !m_backend->calls.empty(); }));
    EXPECT_THAT(m_backend->calls, ::testing::ElementsAre("location bottom_right"));
}

}  // namespace
}  // namespace tolvan::desktop_notifications
