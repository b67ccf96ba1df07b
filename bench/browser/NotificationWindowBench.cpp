// 200 cards asked for → the notification window shown with the card in the client's notifications
// page, beside 200 bare runJavaScript round trips on the same loaded page in the same run: p50 and
// p99 of each, and the goal (p99 within three bare trips and one frame of 16 ms). Run by hand:
// bin/tolvan_notifications_bench.

#include "browser/PageResource.h"
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/qtwebengine/QtBrowser.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/internals/DesktopNotificationsClient.h"
#include "desktop_notifications/internals/qtwebengine/DesktopNotificationsImpl.h"
#include "fundamentals/Language.h"
#include "security/CryptoLibraryLifetime.h"
#include "test_support/BuiltPaths.h"
#include "test_support/EventLoopTurns.h"

#include <QApplication>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds since start; the steady clock is not moved by changes to the system
// time.
double notificationsBenchMs(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct NotificationsBenchFigures {
    double p50 = 0;
    double p99 = 0;
};

// Takes the times by value, so sorting leaves the caller's order alone. They must not be empty,
// because both figures index into them. With 200 times p50 is element 100 and p99 element 198, the
// second largest, so a single outlier does not decide p99.
NotificationsBenchFigures notificationsBenchReport(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const NotificationsBenchFigures figures{times[times.size() / 2], times[times.size() * 99 / 100]};
    std::printf("%-6s trips=%zu p50=%.3f ms p99=%.3f ms\n", name, times.size(), figures.p50, figures.p99);
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    // As the client: the TLS library's state outlives Qt's network threads.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    using namespace tolvan;
    using namespace tolvan::browser::internals;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The environment variables above and these switches have to be in place before the engine and
    // the QApplication start, as they are read at startup. Qt WebEngine likewise has to be
    // initialized before the application object exists.
    engine::CommandLine switches;
    switches.appendSwitch("disable-gpu");
    qtwebengine::QtEngine::initialize(engine::EngineSettings{}, switches);
    QApplication application(argc, argv);
    if (!qtwebengine::QtEngine::engineProcessAvailable()) {
        std::fprintf(stderr, "%s\n", qtwebengine::QtEngine::missingEngineMessage);
        return 1;
    }
    browser::page_resource::setWebResDirectoryForTesting(TOLVAN_WEB_SOURCE_DIR);
    constexpr int trips = 200;
    std::vector<double> cards;
    std::vector<double> bare;
    {
        // The block destroys the notification objects while the application is still alive, before
        // the figures are printed.
        desktop_notifications::DesktopNotificationsImpl impl;
        impl.createWindow(desktop_notifications::DesktopNotificationsLocation::TopRight,
                          fundamentals::language::Language("en-US"), 0);
        // Waiting for the page first keeps its loading time out of both series.
        if (!test_support::processEventsUntil([&impl] { return impl.client()->isBrowserLoaded(); })) {
            std::fprintf(stderr, "the notifications page did not load\n");
            return 1;
        }
        QWebEnginePage* page = std::dynamic_pointer_cast<qtwebengine::QtBrowser>(impl.client()->browser())->page();
        // Makes the asynchronous runJavaScript look synchronous by turning the event loop until
        // the callback has run. The optional tells "no answer yet" from an answer that is itself
        // an empty QVariant. If the wait ends without an answer, the caller gets an invalid
        // QVariant.
        const auto evaluate = [page](const QString& script) {
            std::optional<QVariant> result;
            page->runJavaScript(script, [&result](const QVariant& value) { result = value; });
            test_support::processEventsUntil([&result] { return result.has_value(); });
            return result.value_or(QVariant());
        };
        for (int trip = 0; trip < trips; ++trip) {
            const auto start = Clock::now();
            // The cheapest script there is, so the time is that of the round trip itself.
            evaluate(QStringLiteral("0"));
            bare.push_back(notificationsBenchMs(start));
        }
        for (int trip = 0; trip < trips; ++trip) {
            // Ids run from "bench0" to "bench199". The same id later picks the card's close button
            // through its data-id attribute.
            const std::string id = "bench" + std::to_string(trip);
            Poco::SharedPtr<Poco::JSON::Object> request(new Poco::JSON::Object);
            request->set("NotificationType", 1);
            request->set("NotificationId", id);
            const auto start = Clock::now();
            impl.addNotification(std::make_shared<desktop_notifications::NotificationFromFrontend>(request, nullptr));
            test_support::processEventsUntil([&impl] { return impl.window()->isVisible(); });
            // Shown with the card in the page.
            test_support::processEventsUntil(
                [&evaluate] { return evaluate(QStringLiteral("tolvanNotifications.cards().length")).toInt() == 1; });
            // The last wait asks the page through evaluate, so a card's time includes at least one
            // script round trip besides showing the window. That is why the goal is expressed in
            // bare trips.
            cards.push_back(notificationsBenchMs(start));
            // The trailing 1 makes the script's result a plain number instead of whatever click()
            // returns.
            evaluate(
                QString::fromStdString("document.querySelector('.card[data-id=\"" + id + "\"] .close').click(); 1"));
            // The next trip has to start with a hidden window. If it were still visible, the
            // visibility wait would be over at once and the time would come out too short.
            test_support::processEventsUntil([&impl] { return !impl.window()->isVisible(); });
        }
    }
    const NotificationsBenchFigures shown = notificationsBenchReport("card", cards);
    const NotificationsBenchFigures round = notificationsBenchReport("bare", bare);
    // A bare p99 of 2 ms gives a goal of 3 * 2 + 16 = 22 ms.
    const double goal = 3 * round.p99 + 16.0;
    std::printf("card p99 / bare p99 = %.2f; goal p99 <= %.3f ms: %s\n", shown.p99 / round.p99, goal,
                shown.p99 <= goal ? "met" : "missed");
    // A missed goal is only printed and still exits with 0; the exit code 1 is for a missing
    // engine or a page that did not load.
    return 0;
}
