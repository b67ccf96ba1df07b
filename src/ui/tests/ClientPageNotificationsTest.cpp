/*
 * Checks the main page's notification, push and cloud-save commands by recording everything they
 * cause in one ordered list. Commands go in as JSON through the dispatcher, and the handler's
 * effects come back through the client monitor registry, whose queue must be served before they
 * can be seen. Page texts take the same queue, so their position relative to shown cards and
 * triggered actions can be compared. A test can preset an answer that is given while a card is
 * being shown, or keep the card and answer it later.
 */
#include "communication/ActionMonitor.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/PushChannel.h"
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/DesktopNotificationTriggeredAction.h"
#include "desktop_notifications/internals/ShowDesktopNotificationMonitor.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "http/RequestSender.h"
#include "service_library/LogCapture.h"
#include "ui/UiEventsMonitor.h"
#include "ui/internals/ClientPageHandler.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::ui {
namespace {

using desktop_notifications::Response;
using service_library::LogCapture;

// Everything the main page's notification commands reach, in the order it arrived: page
// messages, triggered actions, shown cards, push subscriptions and cloud-save answers.
class NotificationsPageTrail : public frontend_communication::MessageSender,
                               public communication::ActionMonitor,
                               public desktop_notifications::internals::ShowDesktopNotificationMonitor,
                               public communication::FrontendToPusherMonitor,
                               public UiEventsMonitor {
public:
    // As the window's sender does, the text waits in the registry's queue behind what was queued
    // before it, so the trail shows the order of publishing.
    void publishToJs(const std::string& text) override
    {
        // The monitor's address is taken here: GCC takes the base conversion of `this` inside the
        // lambda for a value that may be used uninitialised.
        communication::AbstractMonitor* const self = static_cast<communication::ActionMonitor*>(this);
        // The text is captured by value because the caller's string may be gone when the queue is
        // served. The trail itself is captured as a raw pointer and must outlive the queued call.
        // Comparing against one fixed base address makes the call act for this object's
        // ActionMonitor side and skip any other monitor it is handed, so one publish gives one
        // event.
        communication::ClientMonitorRegistry::Instance().push(
            [this, self, text](communication::AbstractMonitor* monitor) {
                if (monitor == self) {
                    events.push_back("page " + text);
                }
            });
    }
    void handleAction(const communication::Action& action) override
    {
        // Only the triggered action is recorded; other actions pass without a trace and do not
        // disturb the expected order.
        if (dynamic_cast<const desktop_notifications::DesktopNotificationTriggeredAction*>(&action) != nullptr) {
            events.push_back("triggered");
        }
    }
    void handleShowDesktopNotificationRequest(
        const std::shared_ptr<desktop_notifications::DesktopNotification>& notification) override
    {
        // "show" is recorded before the answer is given, because handleResponse() runs the
        // handler's reaction from inside this call. With no preset answer the card is merely kept,
        // still open.
        events.push_back("show");
        cards.push_back(notification);
        if (answer) {
            notification->handleResponse(*answer);
        }
    }
    void handleSubscribeToTypes(const std::vector<std::string>& types) override
    {
        // An empty list prints as "subscribe []", so a subscription to nothing can be told from no
        // subscription at all.
        events.push_back(fmt::format("subscribe [{}]", fmt::join(types, ",")));
    }
    void handleResolveCloudSyncConflict(const fundamentals::ProductId& productId,
                                        service_message_interchange::CloudSyncConflictResolution resolution) override
    {
        events.push_back(fmt::format("resolve {} {}", productId.str(), resolution));
    }
    void handleCloudSyncQuotaExceededResponse(const fundamentals::ProductId& productId,
                                              service_message_interchange::CloudSyncContext context,
                                              service_message_interchange::QuotaExceededResponse response) override
    {
        // The context and response are printed by name, so an entry such as "quota 6 GameEnd
        // cancelSync" shows both what the command implied and what the page chose.
        events.push_back(fmt::format("quota {} {} {}", productId.str(), context, response));
    }
    void handleInstallationScreenRequest(const fundamentals::ProductId&, frontend_communication::LoginTypes) override {}

    std::vector<std::string> events;
    // Shared ownership keeps a card alive after the handler is destroyed, which the late-answer
    // test depends on. The list is not cleared between table rows, so index 0 is the first card of
    // the whole test.
    std::vector<std::shared_ptr<desktop_notifications::DesktopNotification>> cards;
    // While empty, shown cards stay unanswered; once set, it is given to each card as it arrives.
    std::optional<Response> answer;
};

// A token that is valid throughout, so token state plays no part in these results.
class NotificationsPageToken : public http::AuthenticatedToken {
public:
    bool isSignedIn() const override { return true; }
    bool isAccessTokenValid() const override { return true; }
    std::string refreshToken() const override { return "refresh"; }
    std::string accessToken() const override { return "access"; }
    http::TokenState accessTokenState() const override { return http::TokenState::Valid; }
};

// The handler is held by pointer so that a test can destroy it early. Whoever does so must clear
// the dispatcher first, since the handler is registered there by reference.
class ClientPageNotificationsTest : public ::testing::Test {
protected:
    ClientPageNotificationsTest()
    {
        m_handler = std::make_unique<internals::ClientPageHandler>(m_trail, m_token);
        m_dispatcher.registerPageHandler(*m_handler);
    }
    ~ClientPageNotificationsTest() override { m_dispatcher.clear(); }

    void send(const std::string& command, const std::string& arguments)
    {
        // Doubled braces are fmt's escape for literal ones. The arguments are inserted unquoted
        // and must be JSON already: {"Types":[]} becomes
        // {"Command":"PusherSubscribeToTypes","Arguments":{"Types":[]}}.
        m_dispatcher.dispatch(fmt::format(R"({{"Command":"{}","Arguments":{}}})", command, arguments));
        // One pass only: whatever is queued in the course of it may need another, which some tests
        // request themselves.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    NotificationsPageTrail m_trail;
    NotificationsPageToken m_token;
    std::unique_ptr<internals::ClientPageHandler> m_handler;
    frontend_communication::MessageFromBrowserDispatcher m_dispatcher;
};

// Each answer must give exactly one page message, and it comes last in the trail.
TEST_F(ClientPageNotificationsTest, ADesktopNotificationsAnswerReachesThePageOnce)
{
    struct Row {
        Response answer;
        std::vector<std::string> events;
    };
    // Removed is the one answer that triggers no action; the page is still told of it. The other
    // three trigger the action first and then inform the page.
    const Row rows[] = {
        {Response::Removed,
         {"show",
          R"(page {"Arguments":{"NotificationId":"n1","NotificationResponse":"Removed"},"Command":"DesktopNotificationResponse"})"}},
        {Response::Accepted,
         {"show", "triggered",
          R"(page {"Arguments":{"NotificationId":"n1","NotificationResponse":"Accepted"},"Command":"DesktopNotificationResponse"})"}},
        {Response::Declined,
         {"show", "triggered",
          R"(page {"Arguments":{"NotificationId":"n1","NotificationResponse":"Declined"},"Command":"DesktopNotificationResponse"})"}},
        {Response::Acknowledged,
         {"show", "triggered",
          R"(page {"Arguments":{"NotificationId":"n1","NotificationResponse":"Acknowledged"},"Command":"DesktopNotificationResponse"})"}},
    };
    for (const Row& row : rows) {
        // Events are cleared for each row because the comparison is exact, and leftovers from the
        // previous answer would break it.
        m_trail.events.clear();
        m_trail.answer = row.answer;
        send("ShowDesktopNotification", R"({"NotificationType":1,"NotificationId":"n1","Data":{"title":"T"}})");
        // The triggered action is queued: it arrives in the next pass.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        EXPECT_EQ(m_trail.events, row.events) << fmt::format("{}", row.answer);
    }
    // The card the service got is the page's, with its data.
    ASSERT_FALSE(m_trail.cards.empty());
    // The monitor receives the base type, so the page's own id and type can be read only after
    // this cast. The null check must precede their use.
    const auto* card = dynamic_cast<const desktop_notifications::NotificationFromFrontend*>(m_trail.cards[0].get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->notificationId(), "n1");
    EXPECT_EQ(card->frontendType(), 1);
}

TEST_F(ClientPageNotificationsTest, ADesktopNotificationThatCannotBeReadIsNeverShown)
{
    LogCapture log;
    // The three inputs fail for different reasons: no id, no type, and a type of 300, which is
    // refused although 1 is accepted elsewhere.
    for (const char* arguments : {R"({"NotificationType":1})", R"({"NotificationId":"n1"})",
                                  R"({"NotificationType":300,"NotificationId":"n1"})"}) {
        send("ShowDesktopNotification", arguments);
    }
    EXPECT_TRUE(m_trail.events.empty());
    // The exact count shows that each bad command was reported once, none silently dropped and
    // none reported twice.
    EXPECT_EQ(log.count("JSON malformed. Error: "), 3u);
    // The next command is handled.
    send("PusherSubscribeToTypes", R"({"Types":[]})");
    EXPECT_THAT(m_trail.events, ::testing::ElementsAre("subscribe []"));
}

TEST_F(ClientPageNotificationsTest, AnAnswerAfterThePageHandlerIsGoneIsDropped)
{
    // No answer is preset, so the card stays open and can be answered after its handler has gone.
    send("ShowDesktopNotification", R"({"NotificationType":1,"NotificationId":"late"})");
    ASSERT_EQ(m_trail.cards.size(), 1u);
    // Unregistering comes before destruction, otherwise the dispatcher would still refer to a
    // destroyed handler.
    m_dispatcher.clear();
    m_handler.reset();
    // This drops the "show" entry, so the final emptiness check speaks only about what the late
    // answer caused.
    m_trail.events.clear();
    LogCapture log;
    // The card outlives its handler and must notice that by itself. The answer is logged and goes
    // no further: neither a page message nor a triggered action follows, even for Accepted.
    m_trail.cards[0]->handleResponse(Response::Accepted);
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_TRUE(log.contains("Desktop notification response for 'late' arrived after its page closed."));
    EXPECT_TRUE(m_trail.events.empty());
}

TEST_F(ClientPageNotificationsTest, PushSubscriptionsNeedAnArrayOfTypes)
{
    LogCapture log;
    // A string is not treated as a list of one, and the object in the next command is refused too.
    // A missing field has its own log text.
    send("PusherSubscribeToTypes", R"({"Types":"x"})");
    EXPECT_TRUE(log.contains("Received PusherSubscribeToTypes but 'Types' field is not an array!"));
    send("PusherSubscribeToTypes", R"({"Types":{"a":1}})");
    send("PusherSubscribeToTypes", R"({})");
    EXPECT_TRUE(log.contains("Received PusherSubscribeToTypes without 'Types' field!"));
    EXPECT_TRUE(m_trail.events.empty());
    // An empty array is a valid request and is passed on, unlike the three refused forms above.
    // The last command shows that the order of types is kept.
    send("PusherSubscribeToTypes", R"({"Types":[]})");
    send("PusherSubscribeToTypes", R"({"Types":["friends","presence"]})");
    EXPECT_THAT(m_trail.events, ::testing::ElementsAre("subscribe []", "subscribe [friends,presence]"));
}

TEST_F(ClientPageNotificationsTest, PushEventsReachThePageWithTheirBodyAsText)
{
    // The body is not parsed: JSON text arrives as a quoted string, and text that is not JSON is
    // accepted as well.
    m_handler->handleMessageFromPusher("t", R"({"a":1})", fundamentals::nullOpt);
    m_handler->handleMessageFromPusher("t", "line\nbreak\x01", 12ULL);
    m_handler->handlePusherDisconnected();
    // These are direct calls on the handler, so nothing has served the queue yet and the trail is
    // still empty at this point.
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_THAT(m_trail.events,
                ::testing::ElementsAre(
                    R"(page {"Arguments":{"Data":"{\"a\":1}","Type":"t"},"Command":"PusherMessage"})",
                    R"(page {"Arguments":{"Data":"line\nbreak\u0001","Id":"12","Type":"t"},"Command":"PusherMessage"})",
                    R"(page {"Arguments":{},"Command":"PusherDisconnected"})"));
}

TEST_F(ClientPageNotificationsTest, CloudSaveAnswersAreReadStrictly)
{
    struct Row {
        const char* command;
        const char* arguments;
        const char* event;  // nullptr: the command fails and nothing is published
    };
    // Matching is case-sensitive, so "Local" fails where "local" passes, and a missing gameId
    // fails too. The quota context comes from the command name, not from the arguments. The start
    // and stop commands need no response and yield cancelSync, while uninstall demands a known
    // one: both "maybeLater" and an absent response publish nothing.
    const Row rows[] = {
        {"ResolveCloudSyncConflict", R"({"gameId":"6","resolveWith":"Local"})", nullptr},
        {"ResolveCloudSyncConflict", R"({"gameId":"6","resolveWith":"local"})", "resolve 6 local"},
        {"ResolveCloudSyncConflict", R"({"gameId":"6","resolveWith":"ignore"})", "resolve 6 ignore"},
        {"ResolveCloudSyncConflict", R"({"resolveWith":"cloud"})", nullptr},
        {"CloudSyncQuotaExceededResponseOnStartPlaying", R"({"gameId":"6"})", "quota 6 GameStart cancelSync"},
        {"CloudSyncQuotaExceededResponseOnStopPlaying", R"({"gameId":"6"})", "quota 6 GameEnd cancelSync"},
        {"CloudSyncQuotaExceededResponseOnUninstall", R"({"gameId":"6","response":"uninstallAnyway"})",
         "quota 6 Uninstall uninstallAnyway"},
        {"CloudSyncQuotaExceededResponseOnUninstall", R"({"gameId":"6","response":"maybeLater"})", nullptr},
        {"CloudSyncQuotaExceededResponseOnUninstall", R"({"gameId":"6"})", nullptr},
    };
    for (const Row& row : rows) {
        m_trail.events.clear();
        send(row.command, row.arguments);
        // A second pass gives events queued during the first one time to arrive, which matters
        // most for rows that expect none.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        if (row.event == nullptr) {
            EXPECT_TRUE(m_trail.events.empty()) << row.command << " " << row.arguments;
        } else {
            EXPECT_THAT(m_trail.events, ::testing::ElementsAre(row.event)) << row.command << " " << row.arguments;
        }
    }
}

TEST_F(ClientPageNotificationsTest, AnUnknownInteractiveCallbackIsLogged)
{
    LogCapture log;
    // The action "a" is not a known callback, so its name goes to the log and the command ends
    // without any event.
    send("DisplayInteractiveNotificationCallback", R"({"CallbackAction":"a","NotificationId":"7"})");
    EXPECT_TRUE(log.contains("Unknown interactive notification callback, callbackId = a."));
    EXPECT_TRUE(m_trail.events.empty());
}

}  // namespace
}  // namespace tolvan::ui
