/*
 * Drives DesktopNotificationsImpl against a live Qt WebEngine page, so that window, client and
 * page script are checked together. The tests add cards or change settings on the C++ side, then
 * turn the event loop and read the page's state back through scripts. Clicks made by script travel
 * the other way and end as Response values in a vector the test owns. Page work is asynchronous,
 * so the tests wait for a condition before they check what depends on it. All of it is built only
 * where TOLVAN_BROWSER_QTWEBENGINE is defined.
 */
#ifdef TOLVAN_BROWSER_QTWEBENGINE

#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "desktop_notifications/internals/DesktopNotificationsClient.h"
#include "desktop_notifications/internals/qtwebengine/DesktopNotificationsImpl.h"
#include "desktop_notifications/tests/NotificationsTestSupport.h"
#include "desktop_notifications/tests/RecordingNotificationsBackend.h"
#include "fundamentals/Language.h"
#include "game_tracking/GameTrackerInterface.h"
#include "test_support/EventLoopTurns.h"
#include "test_support/HttpsStandIn.h"

#include <Poco/JSON/Parser.h>
#include <QEvent>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::desktop_notifications {
namespace {

namespace qtwebengine = browser::internals::qtwebengine;
using test_support::processEventsUntil;

// Counts how often the window was shown.
class NotificationWindowShows : public QObject {
public:
    // A running count instead of a look at isVisible() at the end: a window that was shown and
    // hidden again in between still leaves a 1 here.
    int shows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            ++shows;
        }
        // The base filter returns false, so the event goes on to the window and watching it
        // changes nothing.
        return QObject::eventFilter(watched, event);
    }
};

// Helpers for reading a running page from C++. evaluate() is the base: it runs the event loop
// until the engine's asynchronous answer is in, and waitForCards() polls through it.
class NotificationWindowEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing engine process
        // is reported once by its own message and not as a row of timeouts.
        ASSERT_TRUE(qtwebengine::QtEngine::engineProcessAvailable()) << qtwebengine::QtEngine::missingEngineMessage;
        // A card's id is a global counter followed by the game's name. Without the reset the
        // expected "0Chess" would depend on the tests that ran earlier in the same process.
        testing::resetGlobalDesktopNotificationId(0);
    }

    // Gives the engine's own browser type, whose page() the scripts need. The cast yields null
    // once the client holds no browser, and callers use the result unchecked, so call it only
    // between createWindow() and close().
    std::shared_ptr<qtwebengine::QtBrowser> browserOf(DesktopNotificationsImpl& impl)
    {
        return std::dynamic_pointer_cast<qtwebengine::QtBrowser>(impl.client()->browser());
    }

    // The value of a script in the page, once the engine answered.
    QVariant evaluate(DesktopNotificationsImpl& impl, const QString& script)
    {
        // The optional tells "no answer yet" from an answer that is itself an invalid QVariant.
        std::optional<QVariant> result;
        browserOf(impl)->page()->runJavaScript(script, [&result](const QVariant& value) { result = value; });
        EXPECT_TRUE(processEventsUntil([&result] { return result.has_value(); })) << script.toStdString();
        // Without an answer the expectation above has already failed, and the caller gets an
        // invalid QVariant, which reads as 0 or as an empty string.
        return result.value_or(QVariant());
    }

    // Polls the page until it holds exactly count cards. The script yields -1 while
    // tolvanNotifications is not defined yet, so a page that is still loading is not mistaken for
    // one with zero cards.
    bool waitForCards(DesktopNotificationsImpl& impl, int count)
    {
        return processEventsUntil([&] {
            return evaluate(impl,
                            QStringLiteral("window.tolvanNotifications ? tolvanNotifications.cards().length : -1"))
                       .toInt() == count;
        });
    }

    // Builds a card from the same kind of JSON request a frontend sends, with an id the test
    // picks, so that scripts can find it by data-id. Doubled braces are fmt's escape for literal
    // ones; the only placeholder is the id. It is inserted without JSON escaping, so it must stay
    // free of quotes and backslashes. Responses are appended to the caller's vector by reference.
    std::shared_ptr<NotificationFromFrontend> pageCard(const std::string& id, std::vector<Response>& answers)
    {
        const auto request =
            Poco::JSON::Parser()
                .parse(fmt::format(
                    R"({{"NotificationType":3,"NotificationId":"{}","Data":{{"title":"Hello","body":"x"}}}})", id))
                .extract<Poco::JSON::Object::Ptr>();
        return std::make_shared<NotificationFromFrontend>(
            request, [&answers](Response response) { answers.push_back(response); });
    }
};

// Runs a page that echoes each delivered text, so the order is observed from inside the page and
// not only at the sending side.
TEST_F(NotificationWindowEngineTest, WhatWasAskedBeforeTheLoadReachesThePageInOrder)
{
    // The inline script wraps registerCallbackWithNative and must stand before notifications.js,
    // which then registers through the wrapper. Each text is echoed first and handed to the page's
    // real callback after that, so the page still acts on it.
    const std::string url = testing_support::notificationsTestPage("notifications-echo.html", R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><div id="cards"></div>
<script>
(function () {
    var register = window.registerCallbackWithNative;
    window.registerCallbackWithNative = function (callback) {
        return register(function (text) {
            window.sendToClient(JSON.stringify({ Command: 'Echo', Arguments: { text: text } }));
            callback(text);
        });
    };
})();
</script>
<script src="notifications.js"></script>
</body></html>)");
    DesktopNotificationsImpl impl(url);
    impl.createWindow(DesktopNotificationsLocation::BottomLeft, fundamentals::language::Language("de-DE"), 30);
    std::vector<std::string> echoed;
    browserOf(impl)->setMessageHandler([&echoed](const browser::internals::engine::BrowserMessage& message) {
        // String 1 is the message's kind and string 2 its JSON text. Other kinds are left out here
        // because their text need not be a command object.
        if (message.message.getString(1) != "messageClient") {
            return;
        }
        const auto object = Poco::JSON::Parser().parse(message.message.getString(2)).extract<Poco::JSON::Object::Ptr>();
        if (object->getValue<std::string>("Command") == "Echo") {
            echoed.push_back(object->getObject("Arguments")->getValue<std::string>("text"));
        }
    });
    std::vector<Response> answers;
    // The card is added before the volume changes, yet the page receives it last: settings go out
    // ahead of the waiting cards.
    impl.addNotification(std::make_shared<GameNotification>(NotificationType::GameInstalled, "Chess", "",
                                                            Poco::JSON::Object(),
                                                            [&answers](Response r) { answers.push_back(r); }));
    impl.changeVolume(9);
    // Waiting for at least four, with the exact size checked below, lets a surplus message that
    // has already arrived fail the test.
    ASSERT_TRUE(processEventsUntil([&echoed] { return echoed.size() >= 4; }));
    EXPECT_EQ(
        echoed[0],
        R"({"Arguments":{"horizontal":"left","vertical":"bottom"},"Command":"ChangeDesktopNotificationsConfiguration"})");
    EXPECT_EQ(echoed[1], R"({"Arguments":{"languageCode":"de-DE"},"Command":"ChangeNotificationsLanguage"})");
    // The starting volume of 30 is not sent: only the value current at the time of the load
    // reaches the page, as a single message.
    EXPECT_EQ(echoed[2], R"({"Arguments":{"volume":9},"Command":"ChangeNotificationsVolume"})");
    EXPECT_THAT(echoed[3], ::testing::HasSubstr(R"("NotificationId":"0Chess")"));
    EXPECT_EQ(echoed.size(), 4u);
    // The page follows the settings.
    EXPECT_EQ(
        evaluate(impl, QStringLiteral("tolvanNotifications.language() + ' ' + tolvanNotifications.volume() + ' ' + "
                                      "tolvanNotifications.placement()"))
            .toString()
            .toStdString(),
        "de 9 bottom flex-start");
    EXPECT_EQ(
        evaluate(impl, QStringLiteral("document.querySelector('.card .title').textContent")).toString().toStdString(),
        "Spiel installiert");
    EXPECT_TRUE(answers.empty());
}

// Follows two cards through the whole round: hidden window, shown window, a move, a click on one
// card, the close button of the other, and the window hidden again.
TEST_F(NotificationWindowEngineTest, ACardIsShownAtItsCornerAndItsClickComesBackAsAccepted)
{
    DesktopNotificationsImpl impl;
    impl.createWindow(DesktopNotificationsLocation::TopRight, fundamentals::language::Language("en-US"), 0);
    QWidget* window = impl.window();
    ASSERT_NE(window, nullptr);
    // The strip is 550 wide and ends at the right edge of a screen 1440 wide: 1440 - 550 = 890.
    EXPECT_EQ(window->geometry(), QRect(890, 0, 550, 900));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    // Creating the window does not show it; the cards added below do.
    EXPECT_FALSE(window->isVisible());

    std::vector<Response> first;
    std::vector<Response> second;
    impl.addNotification(pageCard("p1", first));
    impl.addNotification(pageCard("p2", second));
    ASSERT_TRUE(processEventsUntil([window] { return window->isVisible(); }));
    ASSERT_TRUE(waitForCards(impl, 2));
    EXPECT_EQ(evaluate(impl, QStringLiteral("document.querySelector('.card[data-id=\"p2\"] .title').textContent"))
                  .toString()
                  .toStdString(),
              "Hello");

    // A location change moves the shown window.
    int moves = 0;
    QObject::connect(&impl, &DesktopNotificationsImpl::windowMoved, [&moves] { ++moves; });
    impl.changeLocation(DesktopNotificationsLocation::BottomLeft);
    // The geometry is already the new one when changeLocation() returns. The wait after it gives
    // windowMoved time to arrive before the page is clicked.
    EXPECT_EQ(window->geometry(), QRect(0, 0, 550, 900));
    processEventsUntil([&moves] { return moves > 0; });

    // The trailing 1 gives the script a definite result, since click() itself returns undefined.
    evaluate(impl, QStringLiteral("document.querySelector('.card[data-id=\"p2\"]').click(); 1"));
    // One click brings two responses, the choice and then the removal, so waiting for the first
    // alone would let the check run too early.
    ASSERT_TRUE(processEventsUntil([&second] { return second.size() == 2; }));
    EXPECT_THAT(second, ::testing::ElementsAre(Response::Accepted, Response::Removed));
    // The answer goes to the card that was clicked only, and the window stays up because p1 is
    // still in it.
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(window->isVisible());

    // Closing the last card hides the window.
    evaluate(impl, QStringLiteral("document.querySelector('.card[data-id=\"p1\"] .close').click(); 1"));
    ASSERT_TRUE(processEventsUntil([window] { return !window->isVisible(); }));
    EXPECT_THAT(first, ::testing::ElementsAre(Response::Declined, Response::Removed));
    EXPECT_EQ(impl.client()->displayedCount(), 0u);
}

// A one-pixel PNG, as an image service answers.
const std::string notificationIconPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
                                      "\0\0\0\nIDATx\x9c"
                                      "c\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xae"
                                      "B`\x82",
                                      67);

// A game's icon is the web's, over https (the store names it without a scheme: "//host/path"): it is
// shown once it has loaded; one that cannot load, or of any other scheme, leaves no image frame.
TEST_F(NotificationWindowEngineTest, AGamesIconFromTheWebIsShownOnceLoadedAndNoneLeavesAFrame)
{
    // Declared before impl, so it is destroyed after it and keeps answering for as long as the
    // page can ask for images.
    test_support::HttpsStandIn images;
    images.on("/icon.png", [](const test_support::RecordedRequest&) {
        test_support::ScriptedResponse response;
        // The image data contains zero bytes, which is why its string is built with an explicit
        // length: read as a C string it would end at the first of them.
        response.body = notificationIconPng;
        response.headers.emplace_back("Content-Type", "image/png");
        return response;
    });
    const std::string icon = images.url("/icon.png");
    const std::string missing = images.url("/missing.png");
    DesktopNotificationsImpl impl;
    impl.createWindow(DesktopNotificationsLocation::TopRight, fundamentals::language::Language("en-US"), 0);
    std::vector<Response> answers;
    // Each icon and what its card shows: the address it asked for and whether the image is there.
    const std::vector<std::pair<std::string, std::string>> rows{
        {icon, icon + " shown"},
        {"//" + images.host() + "/icon.png", icon + " shown"},
        {missing, missing + " failed"},
        {"http://images.example/go.png", " none"},
        {"javascript:window.ran=1", " none"},
        {"file:///etc/hosts", " none"},
        {"data:image/png;base64,AA==", " none"},
        {" https://images.example/spaced.png", " none"},
        {"HTTPS://images.example/upper.png", " none"},
        {"", " none"},
    };
    // The index in the game's name tells the cards apart, and the cards are added in the order of
    // rows, which the comparison below relies on.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        impl.addNotification(std::make_shared<GameNotification>(
            NotificationType::GameInstalled, "Game" + std::to_string(index), rows[index].first, Poco::JSON::Object(),
            [&answers](Response r) { answers.push_back(r); }));
    }
    ASSERT_TRUE(waitForCards(impl, static_cast<int>(rows.size())));
    // Each image loads or fails on its own time (the cards may have expired by then): the outcomes
    // are read until none waits.
    const QString outcomes = QStringLiteral("tolvanNotifications.icons().join('|')");
    // Joined the way the script joins its list, with no separator before the first entry, so one
    // comparison covers each row's outcome and its position.
    std::string expected;
    for (const auto& row : rows) {
        expected += (expected.empty() ? "" : "|") + row.second;
    }
    ASSERT_TRUE(processEventsUntil([&] {
        return evaluate(impl, outcomes).toString().toStdString().find(" waiting") == std::string::npos;
    })) << evaluate(impl, outcomes).toString().toStdString();
    EXPECT_EQ(evaluate(impl, outcomes).toString().toStdString(), expected);
    // A card shows the image it loaded, and no frame of another.
    EXPECT_EQ(evaluate(impl, QStringLiteral("Array.prototype.every.call(document.querySelectorAll('.card img'), "
                                            "function (image) { return image.complete && image.naturalWidth > 0; })"))
                  .toBool(),
              true);
    // Had the javascript: address been run, window.ran would hold 1 and its type would read
    // "number".
    EXPECT_EQ(evaluate(impl, QStringLiteral("typeof window.ran")).toString().toStdString(), "undefined");
}

// Checks the gap between asking for the window and showing it: a hide that falls into the gap must
// win, while the card itself still reaches the page.
TEST_F(NotificationWindowEngineTest, AHideBeforeTheShowsDeliveryKeepsTheWindowOff)
{
    DesktopNotificationsImpl impl;
    impl.createWindow(DesktopNotificationsLocation::TopRight, fundamentals::language::Language("en-US"), 0);
    NotificationWindowShows shows;
    impl.window()->installEventFilter(&shows);
    // With the page loaded first, the card is not held back in the queue. The hide then follows
    // with no turn of the event loop in between, so the show is still waiting when it is
    // withdrawn.
    ASSERT_TRUE(processEventsUntil([&impl] { return impl.client()->isBrowserLoaded(); }));
    std::vector<Response> answers;
    impl.addNotification(pageCard("h1", answers));
    impl.client()->changeVisibility(false);
    ASSERT_TRUE(waitForCards(impl, 1));
    // Later deliveries complete without showing it either.
    impl.changeVolume(5);
    // Reading the new volume from the page proves that this later delivery was completed before
    // the shows are counted.
    EXPECT_EQ(evaluate(impl, QStringLiteral("tolvanNotifications.volume()")).toInt(), 5);
    EXPECT_EQ(shows.shows, 0);
    EXPECT_FALSE(impl.window()->isVisible());
    // The filter is taken off while both objects still live; shows is declared after impl and is
    // therefore destroyed first.
    impl.window()->removeEventFilter(&shows);
}

// Waits for the load before stopping, so the card is dropped because the client was stopped and
// not because it is queued for a page that is not ready.
TEST_F(NotificationWindowEngineTest, AStoppedClientDropsNewCardsAndCloseEndsTheBrowser)
{
    DesktopNotificationsImpl impl;
    impl.createWindow(DesktopNotificationsLocation::TopLeft, fundamentals::language::Language("en-US"), 0);
    EXPECT_EQ(impl.window()->geometry(), QRect(0, 0, 550, 900));
    ASSERT_TRUE(processEventsUntil([&impl] { return impl.client()->isBrowserLoaded(); }));
    impl.client()->stopProcessingMessages();
    std::vector<Response> answers;
    impl.addNotification(pageCard("s1", answers));
    EXPECT_EQ(impl.client()->displayedCount(), 0u);
    impl.close();
    // The browser is gone as soon as close() returns; no turn of the event loop is needed.
    EXPECT_EQ(impl.client()->browser(), nullptr);
}

TEST_F(NotificationWindowEngineTest, WithoutASessionBusTheServiceStillShowsItsCardsInTheWindow)
{
    // qgetenv() returns its own copy, so the value outlives the unsetenv() that follows and can be
    // put back at the end.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    testing_support::SettableGameTracker tracker;
    // The platform's choice here (offscreen, a widget application, the engine built) is the window.
    const DesktopNotifications::Backend backend = DesktopNotifications::backendForPlatform();
    // The cast is also the check of the choice: it gives null if the platform picked a backend of
    // another type.
    auto* impl = dynamic_cast<DesktopNotificationsImpl*>(backend.get());
    ASSERT_NE(impl, nullptr);
    {
        // The service lives in an inner block so that its destructor runs before the last check.
        // backend outlives the block, which keeps impl valid for that check.
        DesktopNotifications service("bottom_right", fundamentals::language::Language("en-US"), 0, true, true, tracker,
                                     backend, desktopDoNotDisturb);
        bool opened = false;
        EXPECT_TRUE(service.showGameNotification({"Chess", ""}, fundamentals::ProductId("1"),
                                                 product_modification::ProductOperationState::Updating, true, false,
                                                 [&opened] { opened = true; }));
        ASSERT_TRUE(waitForCards(*impl, 1));
        EXPECT_EQ(evaluate(*impl, QStringLiteral("document.querySelector('.card .title').textContent"))
                      .toString()
                      .toStdString(),
                  "Game updated");
        // Clicking the card runs the callback handed to showGameNotification(), the whole way from
        // page to service.
        evaluate(*impl, QStringLiteral("document.querySelector('.card').click(); 1"));
        ASSERT_TRUE(processEventsUntil([&opened] { return opened; }));
    }
    // The service closed the page's browser on its way out.
    EXPECT_EQ(impl->client()->browser(), nullptr);
    // Put back only if it had a value before.
    if (!saved.isEmpty()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.constData(), 1);
    }
}

}  // namespace
}  // namespace tolvan::desktop_notifications

#endif
