/*
 * Tests the notifications client, its renderer and the window placement without a browser engine.
 * RecordingNotificationsPage takes the browser's place: what the client sends lands in its texts,
 * and the fixture's fromPage() feeds messages back as if the page had sent them. Window changes
 * and card answers are collected as plain strings, so a whole sequence can be compared at once.
 * Everything runs synchronously; a load happens only when loaded() is called, and a frame only
 * when framePainted() is.
 */
#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/PageChannel.h"
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/internals/DesktopNotificationsClient.h"
#include "desktop_notifications/internals/DesktopNotificationsRenderer.h"
#include "desktop_notifications/internals/NotificationPlacement.h"
#include "fundamentals/Language.h"
#include "service_library/LogCapture.h"
#include "test_support/HostileJson.h"
#include "test_support/PeakMemory.h"

#include <Poco/JSON/Parser.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::desktop_notifications::internals {
namespace {

namespace engine = browser::internals::engine;
using service_library::LogCapture;

// A page that records what the client sends it, and answers as the notifications page does.
class RecordingNotificationsPage : public engine::BrowserHandle {
public:
    // fromPage() builds its messages with this same identifier, so they carry the id of the page
    // the client holds.
    int identifier() const override { return 41; }
    std::string mainFrameUrl() const override { return "file:///web/notifications.html"; }
    void reload() override {}
    void loadUrl(const std::string&) override {}
    void loadHtml(const std::string&, const std::string&) override {}
    void close() override { ++closed; }
    // Keeps only the delivery's text, the part the page script would receive, and reports success.
    bool sendProcessMessage(engine::ProcessId, const engine::ProcessMessage& message) override
    {
        texts.push_back(engine::deliveryToPage(message).first);
        return true;
    }
    // Reduces the texts to their command names, for tests that care about order and not about
    // arguments. A text that is not a JSON object with a Command makes it throw, which fails the
    // test.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> names;
        for (const std::string& text : texts) {
            names.push_back(
                Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>()->getValue<std::string>("Command"));
        }
        return names;
    }

    std::vector<std::string> texts;
    // A count, so that a second close() reaching the page would be seen.
    int closed = 0;
};

// Wires a real client and a real renderer to the recording page. The members with initializers are
// ready before the constructor's body runs, which matters because the client asks for its browser
// while it is being built.
class NotificationsClientTest : public ::testing::Test {
protected:
    NotificationsClientTest()
    {
        testing::resetGlobalDesktopNotificationId(0);
        m_renderer = std::make_shared<DesktopNotificationsRenderer>(DesktopNotificationsRenderer::Window{
            [this] { m_window.push_back("show"); }, [this] { m_window.push_back("hide"); }});
        m_client = std::make_unique<DesktopNotificationsClient>(
            m_renderer,
            [this](engine::Client& client, const std::string& url) {
                // The factory announces the page through OnAfterCreated() before it returns it, so
                // the client hears of the browser from inside its own construction.
                m_url = url;
                client.OnAfterCreated(m_page);
                return m_page;
            },
            "file:///web/notifications.html", DesktopNotificationsLocation::TopRight,
            fundamentals::language::Language("de-DE"), 40, [this] { ++m_deliveries; });
    }

    // Plays one full load, loading on and then off. Until it has been called the client keeps what
    // it is given in its queue.
    void loaded()
    {
        m_client->OnLoadingStateChange(m_page, true, false, false);
        m_client->OnLoadingStateChange(m_page, false, false, false);
    }
    // Sends text as the page would and expects the client to report it handled, even when the text
    // is unreadable. A stopped client reports false, so its test builds the message itself.
    void fromPage(const std::string& text, const std::string& kind = "messageClient")
    {
        const auto message = engine::messageFromPage(m_page->identifier(), kind, text);
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(m_client->OnProcessMessageReceived(m_page, engine::ProcessId::Renderer, *message));
    }
    // A card whose answers are recorded under its game's name, such as "Chess Accepted", so one
    // list shows both who was answered and in which order. The id's counter advances with each
    // card: the first is "0Chess", a following one "1Go".
    std::shared_ptr<GameNotification> card(const std::string& game)
    {
        return std::make_shared<GameNotification>(
            NotificationType::GameInstalled, game, "", Poco::JSON::Object(),
            [this, game](Response response) { m_answers.push_back(fmt::format("{} {}", game, response)); });
    }

    std::shared_ptr<RecordingNotificationsPage> m_page = std::make_shared<RecordingNotificationsPage>();
    std::vector<std::string> m_window;
    std::vector<std::string> m_answers;
    std::string m_url;
    int m_deliveries = 0;
    std::shared_ptr<DesktopNotificationsRenderer> m_renderer;
    // Declared last and so destroyed first, while the page, the renderer and the lists its
    // callbacks write to still exist.
    std::unique_ptr<DesktopNotificationsClient> m_client;
};

// Mixes a setting in between two cards to show that the queue is not replayed call by call: the
// settings go first, then the cards in the order they were added.
TEST_F(NotificationsClientTest, WhatComesBeforeTheLoadWaitsAndGoesOutInOrder)
{
    EXPECT_EQ(m_url, "file:///web/notifications.html");
    m_client->addNotification(card("Chess"));
    m_client->changeVolume(9);
    m_client->addNotification(card("Go"));
    EXPECT_TRUE(m_page->texts.empty());
    EXPECT_FALSE(m_client->isBrowserLoaded());
    loaded();
    EXPECT_TRUE(m_client->isBrowserLoaded());
    ASSERT_EQ(m_page->texts.size(), 5u);
    EXPECT_EQ(
        m_page->texts[0],
        R"({"Arguments":{"horizontal":"right","vertical":"top"},"Command":"ChangeDesktopNotificationsConfiguration"})");
    EXPECT_EQ(m_page->texts[1], R"({"Arguments":{"languageCode":"de-DE"},"Command":"ChangeNotificationsLanguage"})");
    // The 9 set before the load has replaced the 40 given at construction, so the page hears one
    // volume and never the outdated one.
    EXPECT_EQ(m_page->texts[2], R"({"Arguments":{"volume":9},"Command":"ChangeNotificationsVolume"})");
    EXPECT_THAT(m_page->texts[3], ::testing::HasSubstr(R"("NotificationId":"0Chess")"));
    EXPECT_THAT(m_page->texts[4], ::testing::HasSubstr(R"("NotificationId":"1Go")"));
    // The callback ran once for each text sent: three settings and two cards.
    EXPECT_EQ(m_deliveries, 5);
    // From now on everything goes out at once.
    m_client->changeLocation(DesktopNotificationsLocation::BottomLeft);
    m_client->changeLanguage(fundamentals::language::Language("en-US"));
    EXPECT_THAT(m_page->commands(),
                ::testing::ElementsAre("ChangeDesktopNotificationsConfiguration", "ChangeNotificationsLanguage",
                                       "ChangeNotificationsVolume", "AddDesktopNotification", "AddDesktopNotification",
                                       "ChangeDesktopNotificationsConfiguration", "ChangeNotificationsLanguage"));
}

// Showing is tied to painting: the first card only marks the show as pending, and the window
// callback runs when the renderer is told of a frame.
TEST_F(NotificationsClientTest, TheFirstCardShowsTheWindowAtTheNextFrameAndTheLastHidesIt)
{
    loaded();
    m_client->addNotification(card("Chess"));
    EXPECT_TRUE(m_renderer->isShowPending());
    EXPECT_TRUE(m_window.empty());
    m_renderer->framePainted();
    // The extra frame proves that a show, once carried out, is not repeated by later frames.
    m_renderer->framePainted();
    EXPECT_THAT(m_window, ::testing::ElementsAre("show"));
    m_client->addNotification(card("Go"));
    // The window is already visible, so a further card does not ask for another show.
    EXPECT_FALSE(m_renderer->isShowPending());
    // The page itself says when it has nothing left to draw, and that message hides the window.
    fromPage(R"({"Command":"DesktopNotificationsRenderingStopped","Arguments":{}})");
    EXPECT_THAT(m_window, ::testing::ElementsAre("show", "hide"));
    // Visibility and the list of cards are kept apart: only a removal message takes a card off the
    // list, so a late answer can still find its card.
    EXPECT_FALSE(m_client->isVisible());
    // The cards the page still holds are not forgotten by a hide.
    EXPECT_EQ(m_client->displayedCount(), 2u);
}

// Answers come in an order other than that of the cards, which shows that they are matched by id
// and not by position.
TEST_F(NotificationsClientTest, EachAnswerReachesItsOwnCardAndARemovedCardIsForgotten)
{
    loaded();
    m_client->addNotification(card("Chess"));
    m_client->addNotification(card("Go"));
    LogCapture log;
    fromPage(R"({"Command":"DesktopNotificationAccepted","Arguments":{"NotificationId":"1Go"}})");
    fromPage(R"({"Command":"DesktopNotificationDeclined","Arguments":{"NotificationId":"0Chess"}})");
    // A declined card still takes a further answer, because only the Removed message makes the
    // client forget it.
    fromPage(R"({"Command":"DesktopNotificationAcknowledged","Arguments":{"NotificationId":"0Chess"}})");
    fromPage(R"({"Command":"DesktopNotificationRemoved","Arguments":{"NotificationId":"1Go"}})");
    EXPECT_EQ(m_client->displayedCount(), 1u);
    // The same removal again: the id is no longer known, so it is logged and the card's callback
    // does not run a second time.
    fromPage(R"({"Command":"DesktopNotificationRemoved","Arguments":{"NotificationId":"1Go"}})");
    fromPage(R"({"Command":"DesktopNotificationAccepted","Arguments":{"NotificationId":"never"}})");
    EXPECT_THAT(m_answers, ::testing::ElementsAre("Go Accepted", "Chess Declined", "Chess Acknowledged", "Go Removed"));
    EXPECT_EQ(log.count("Unknown notification received. NotificationId '1Go'."), 1u);
    EXPECT_EQ(log.count("Unknown notification received. NotificationId 'never'."), 1u);
}

// Each row is a text the client cannot act on, paired with the start or a part of the line it must
// log. The one card must come through all of them unanswered and still listed.
TEST_F(NotificationsClientTest, PageMessagesThatCannotBeReadAreLoggedAndDropped)
{
    loaded();
    m_client->addNotification(card("Chess"));
    LogCapture log;
    struct Row {
        const char* text;
        const char* logged;
    };
    // The two Clicked rows show the order of the checks: with the known id the command is at
    // fault, with the unknown id "x" the id is reported before the command is looked at. Log is
    // the exception that needs Arguments but no NotificationId.
    const Row rows[] = {
        {"not json", "Message from DesktopNotifications Renderer failed during parsing JSON: not json. Error: '"},
        {R"({"Arguments":{}})", "Message from DesktopNotifications Renderer failed during parsing JSON"},
        {R"({"Command":"DesktopNotificationAccepted"})",
         "Message from DesktopNotifications Renderer failed during parsing JSON"},
        {R"({"Command":"DesktopNotificationAccepted","Arguments":{}})",
         "Message from DesktopNotifications Renderer failed during parsing JSON"},
        {R"({"Command":"Clicked","Arguments":{"NotificationId":"0Chess"}})", "Unknown command: 'Clicked'."},
        {R"({"Command":"Clicked","Arguments":{"NotificationId":"x"}})",
         "Unknown notification received. NotificationId 'x'."},
        {R"({"Command":"Log"})", "Cannot log: JSON did not contain property: 'Arguments'"},
        {R"(["DesktopNotificationRemoved"])", "Message from DesktopNotifications Renderer failed during parsing JSON"},
    };
    for (const Row& row : rows) {
        // Several rows expect the same line, so without clearing, an earlier row's line could
        // satisfy a later one.
        log.clear();
        fromPage(row.text);
        EXPECT_TRUE(log.contains(row.logged)) << row.text;
    }
    // A message of another kind is ignored, and reported handled.
    fromPage(R"({"Command":"DesktopNotificationRemoved","Arguments":{"NotificationId":"0Chess"}})", "documentReady");
    // The documentReady message carried a valid removal of "0Chess". That the card is still there
    // shows the kind is checked before the text is acted on.
    EXPECT_TRUE(m_answers.empty());
    EXPECT_EQ(m_client->displayedCount(), 1u);
    fromPage(R"({"Command":"Log","Arguments":{"message":"from the page","logLevel":"INFO"}})");
    EXPECT_TRUE(log.contains("from the page"));
}

// The page's text is counted before a document is built of it: a text of millions of values, lists
// or members, or nested past the bound, is refused with its bound named, the peak of resident
// memory grown by a few mebibytes and copies of the text at most (each document would take
// hundreds), and the line shows only the start of the text.
TEST_F(NotificationsClientTest, APageTextOfMillionsOfValuesIsRefusedBeforeItIsBuilt)
{
    loaded();
    LogCapture log;
    for (const test_support::HostileJson& row : test_support::hostileJsonTexts()) {
        if (row.name == "long_string") {
            continue;  // within a page text's bytes by design
        }
        SCOPED_TRACE(row.name);
        // The text is built before the peak is reset, so its own construction is not charged to
        // the client.
        const std::string text = row.text();
        log.clear();
        test_support::resetPeakResidentBytes();
        const std::uint64_t before = test_support::peakResidentBytes();
        fromPage(text);
        // The allowance is 16 MiB plus six times the text: for a text of 4 MiB that makes 16 + 24
        // = 40 MiB. The share that grows with the text covers copies made on the way in.
        EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{16} * 1024 * 1024 + 6 * text.size());
        EXPECT_TRUE(log.contains("The notifications page's message passed the bound of")) << row.name;
        for (const std::string& line : log.lines()) {
            // Keeps a refused text from being written to the log in full, however long it is.
            EXPECT_LT(line.size(), 1024u);
        }
    }
}

// Stopping comes while a card is still on display, so the answer refused here is one that would
// have reached its callback a moment earlier.
TEST_F(NotificationsClientTest, AStoppedClientHearsNothingMore)
{
    loaded();
    m_client->addNotification(card("Chess"));
    m_client->stopProcessingMessages();
    EXPECT_TRUE(m_client->hasStoppedMessageProcessing());
    LogCapture log;
    const auto message =
        engine::messageFromPage(m_page->identifier(), "messageClient",
                                R"({"Command":"DesktopNotificationAccepted","Arguments":{"NotificationId":"0Chess"}})");
    // False tells the caller the message was not handled, unlike an unreadable message, which is
    // dropped but reported as handled.
    EXPECT_FALSE(m_client->OnProcessMessageReceived(m_page, engine::ProcessId::Renderer, *message));
    EXPECT_TRUE(m_answers.empty());
    EXPECT_TRUE(log.contains("as the notification client is no longer processing notification messages."));
}

// Closing takes two steps: close() asks the page to close, and the client lets go of it when
// OnBeforeClose() reports back.
TEST_F(NotificationsClientTest, ClosingTheBrowserDropsIt)
{
    m_client->close();
    EXPECT_EQ(m_page->closed, 1);
    m_client->OnBeforeClose(m_page);
    EXPECT_EQ(m_client->browser(), nullptr);
    m_client->close();
    // With no browser held, a second close() does nothing, so the count stays at 1.
    EXPECT_EQ(m_page->closed, 1);
    engine::ContextMenuModel menu{{"Back", "Reload"}};
    m_client->OnBeforeContextMenu(m_page, engine::FrameInfo{}, menu);
    // The client empties the menu the engine proposes, so the notifications page offers no context
    // menu.
    EXPECT_TRUE(menu.items.empty());
}

// Exercises the renderer alone, with its two window callbacks as the only output, through repeated
// and contradicting requests.
TEST(NotificationsRenderer, AHideCancelsAShowThatWaitsForItsFrame)
{
    std::vector<std::string> window;
    DesktopNotificationsRenderer renderer(
        {[&window] { window.push_back("show"); }, [&window] { window.push_back("hide"); }});
    // A frame with no show pending has no effect.
    renderer.framePainted();
    renderer.changeVisibility(true);
    renderer.changeVisibility(false);
    renderer.framePainted();
    renderer.framePainted();
    // Neither callback ran: the show was withdrawn before its frame, and as the window never
    // appeared there was nothing to hide.
    EXPECT_TRUE(window.empty());
    EXPECT_FALSE(renderer.isVisible());
    renderer.changeVisibility(true);
    renderer.changeVisibility(true);
    renderer.framePainted();
    // Asking again while the window is shown must not queue a second show for the next frame.
    renderer.changeVisibility(true);
    renderer.framePainted();
    EXPECT_THAT(window, ::testing::ElementsAre("show"));
    renderer.changeVisibility(false);
    // Likewise the second hide is not passed on, so the window gets one "hide".
    renderer.changeVisibility(false);
    EXPECT_THAT(window, ::testing::ElementsAre("show", "hide"));
}

// Checks the pure placement arithmetic: a strip 550 wide that takes its top and height from the
// available area. Top and bottom corners give the same strip, as the first two rows show.
TEST(NotificationsPlacement, TheStripHugsTheChosenEdgeOfTheScreen)
{
    struct Row {
        WindowLocation screen;
        WindowLocation available;
        DesktopNotificationsLocation location;
        WindowLocation expected;
    };
    // On the right the strip ends at the area's right edge: with the panels that is 64 + 1376 -
    // 550 = 890, and on the second screen 1920 + 1440 - 550 = 2810. On the left it starts at the
    // available area's x, here 64.
    const Row rows[] = {
        {{0, 0, 1440, 900}, {0, 0, 1440, 900}, DesktopNotificationsLocation::TopRight, {890, 0, 550, 900}},
        {{0, 0, 1440, 900}, {0, 0, 1440, 900}, DesktopNotificationsLocation::BottomRight, {890, 0, 550, 900}},
        {{0, 0, 1440, 900}, {0, 0, 1440, 900}, DesktopNotificationsLocation::TopLeft, {0, 0, 550, 900}},
        // A panel on the left and one at the top: the left strip starts after the panel.
        {{0, 0, 1440, 900}, {64, 28, 1376, 872}, DesktopNotificationsLocation::BottomLeft, {64, 28, 550, 872}},
        {{0, 0, 1440, 900}, {64, 28, 1376, 872}, DesktopNotificationsLocation::TopRight, {890, 28, 550, 872}},
        // A primary screen right of another one.
        {{1920, 0, 1440, 900}, {1920, 0, 1440, 860}, DesktopNotificationsLocation::TopRight, {2810, 0, 550, 860}},
    };
    for (const Row& row : rows) {
        // No row expects a 7, so a field the function failed to write would show up in the
        // comparison.
        WindowLocation window{7, 7, 7, 7};
        EXPECT_TRUE(translateDesktopLocationToWindowLocation(row.location, row.screen, row.available, window));
        // std::tie compares the four fields in one go without needing an equality operator on
        // WindowLocation.
        EXPECT_EQ(std::tie(window.x, window.y, window.width, window.height),
                  std::tie(row.expected.x, row.expected.y, row.expected.width, row.expected.height))
            << locationToString(row.location) << " " << row.available.x;
    }
    // The value 9 matches none of the four corners; x must then keep what the caller had put
    // there.
    WindowLocation window{7, 7, 7, 7};
    translateDesktopLocationToWindowLocation(static_cast<DesktopNotificationsLocation>(9), {0, 0, 1440, 900},
                                             {0, 0, 1440, 900}, window);
    EXPECT_EQ(window.x, 7);
}

}  // namespace
}  // namespace tolvan::desktop_notifications::internals
