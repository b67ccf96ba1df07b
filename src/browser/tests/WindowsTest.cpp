/*
 * Checks the window layer of the browser, from the names and property rows of the window types to
 * the arithmetic that places, limits and drags frames. The two tests that call windowProperties do
 * so in a child process and get their findings back as text, which the parent then matches. The
 * geometry tests are tables of rows run through one loop, with a label attached to each failure.
 * Screen coordinates start at the top left and y grows downwards, so a smaller y is higher up.
 */
#include "browser/ResourceProvider.h"
#include "browser/WindowFocusStateChangedAction.h"
#include "browser/WindowStateMonitors.h"
#include "browser/WindowType.h"
#include "browser/internals/WindowFocusStateMonitor.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/WindowPlacement.h"
#include "browser/internals/WindowProperties.h"
#include "browser/tests/BrowserTestSupport.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"

#include <QBuffer>
#include <QImage>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <stdexcept>

namespace tolvan::browser {
namespace {

using internals::ScreenPoint;
using internals::ScreenRect;
using internals::WindowProperties;

TEST(WindowTypeTest, NamesAndNumbers)
{
    EXPECT_EQ(fmt::format("{}", WindowType::PluginLogin), "PluginLogin");
    EXPECT_EQ(fmt::format("{}", WindowType::CloudSyncQuotaExceeded), "CloudSyncQuotaExceeded");
    // The "r" format gives the number behind the type, where plain "{}" gives its name.
    EXPECT_EQ(fmt::format("{:r}", WindowType::PluginLogin), "9");
    // 18 is one past the last type, so formatting it has to throw. Reaching ADD_FAILURE means that
    // the number was accepted silently.
    try {
        (void)fmt::format("{}", static_cast<WindowType>(18));
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        // what() returns a char pointer, so the texts are compared with STREQ; EXPECT_EQ would
        // compare the two addresses.
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type WindowType(18) to its weak type mapping.");
    }
}

TEST(WindowPropertiesTest, EveryTypeHasItsRow)
{
    // Expectations made in the child would not count in this process, so the child only collects
    // text and the parent does the checking.
    const std::string result = service_library::testing_support::runInChild([] {
        std::string text;
        // Each type becomes one piece that ends in a space: number, minimum size, placement, then
        // five flags printed as true or false without separators. Row 0 reads
        // "0:1170x650:3:truetruetruetruefalse ", so it is frameless, kept when closed, has a zoom
        // button, is resizable and is not modal.
        for (int value = 0; value <= 17; ++value) {
            const WindowProperties row = internals::windowProperties(static_cast<WindowType>(value));
            text += fmt::format("{}:{}x{}:{}:{}{}{}{}{} ", value, row.minimumWidth, row.minimumHeight, row.placement,
                                row.frameless, row.keptWhenClosed, row.zoomButton, row.resizable, row.modal);
        }
        try {
            internals::windowProperties(static_cast<WindowType>(18));
        } catch (const std::out_of_range&) {
            text += "18:out of range";
        }
        return text;
    });
    EXPECT_THAT(result, ::testing::HasSubstr("0:1170x650:3:truetruetruetruefalse "));
    EXPECT_THAT(result, ::testing::HasSubstr("7:390x685:2:truefalsefalsefalsefalse "));
    EXPECT_THAT(result, ::testing::HasSubstr("8:780x685:2:truefalsefalsefalsefalse "));
    EXPECT_THAT(result, ::testing::HasSubstr("17:200x200:0:truefalsefalsetruefalse "));
    EXPECT_THAT(result, ::testing::HasSubstr("18:out of range"));
    // The modal flag is printed last, right before the space, so "true " can only come from a row
    // whose modal flag is set.
    EXPECT_THAT(result, ::testing::Not(::testing::HasSubstr("true ")));  // no type is modal
    // The general minimum equals the size in row 0, 1170x650.
    EXPECT_EQ(internals::minimumWindowWidth(), 1170);
    EXPECT_EQ(internals::minimumWindowHeight(), 650);
}

TEST(WindowPropertiesTest, TheMainWindowKeepsASavedPlacement)
{
    // The preferences are a singleton, so the position is set in a child process, where the
    // changed object cannot reach the other tests.
    const std::string result = service_library::testing_support::runInChild([] {
        preferences::Preferences::Instance().setWindowPos(40, 50);
        return std::to_string(internals::windowProperties(WindowType::Main).placement);
    });
    // 7 is the placement for which placeWindow returns the stored frame, as the main window's row
    // in PlacementRows shows; without a saved position row 0 has placement 3.
    EXPECT_EQ(result, "7");
}

// Claims to have an icon in exactly one resolution. iconRawPNG does not check this and paints a
// red square of whatever size it is asked for, so iconExists alone decides what a caller finds.
class OneIconProvider : public ResourceProvider {
public:
    explicit OneIconProvider(unsigned int resolution) : m_resolution(resolution) {}
    std::string iconRawPNG(unsigned int resolution) const override
    {
        QImage image(static_cast<int>(resolution), static_cast<int>(resolution), QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        // The buffer writes into the byte array, so the PNG is encoded in memory without a file.
        // The conversion to std::string goes by length, which keeps zero bytes inside the image.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    }
    bool iconExists(unsigned int resolution) const override { return resolution == m_resolution; }

private:
    unsigned int m_resolution;
};

TEST(WindowIconsTest, MissingResolutionsAreSkipped)
{
    service_library::LogCapture log;
    // No icon size asked for below is 0, so every lookup with this provider misses.
    const OneIconProvider none(0);
    EXPECT_TRUE(internals::cefScaledSmallIcon(none).isNull());
    for (const int resolution : {16, 20, 24, 28, 32, 40, 48, 56, 64, 72, 80}) {
        EXPECT_EQ(log.count(fmt::format("Icon with resolution {} doesn't exists, skipping.", resolution)), 1U);
    }
    // Together with the loop above, a total of 11 shows that each listed size was tried once and
    // no further size was.
    EXPECT_EQ(log.count("doesn't exists, skipping."), 11U);
    // Without clearing, the messages of the small icon would still be counted for the big one.
    log.clear();
    EXPECT_TRUE(internals::cefScaledBigIcon(none).isNull());
    EXPECT_EQ(log.count("Icon with resolution 160 doesn't exists, skipping."), 1U);
    // A single existing size is enough for an icon that is not null.
    EXPECT_FALSE(internals::cefScaledBigIcon(OneIconProvider(64)).isNull());
}

TEST(WindowStateMonitorsTest, TrayAndWindowFocusPublishChangesAndSetsAlways)
{
    testing_support::PublishedBrowserActions published;
    TrayStateMonitor tray;
    // Only a change is published here: the first call leaves the initial state, the second repeats
    // it, which makes one action.
    tray.handleTrayStateChanged(fundamentals::TrayState::MinimizedToTray);
    tray.handleTrayStateChanged(fundamentals::TrayState::MinimizedToTray);
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(published.count<communication::TrayStateChangedAction>(), 1);
    // set() publishes even when the state stays the same. The counter runs on, so the one action
    // from before and these two make 3.
    tray.set(fundamentals::TrayState::MinimizedToTray);
    tray.set(fundamentals::TrayState::MinimizedToTray);
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(published.count<communication::TrayStateChangedAction>(), 3);

    internals::WindowFocusStateMonitor focus;
    // Unknown is also the answer for a window that was never reported, so this first report
    // changes nothing and publishes nothing.
    focus.handleWindowFocusStateChanged("w", client_base::FocusState::Unknown);
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(published.count<WindowFocusStateChangedAction>(), 0);
    // Focused is a change, its repetition is not, and going back to Unknown is one again: two
    // actions.
    focus.handleWindowFocusStateChanged("w", client_base::FocusState::Focused);
    focus.handleWindowFocusStateChanged("w", client_base::FocusState::Focused);
    focus.handleWindowFocusStateChanged("w", client_base::FocusState::Unknown);
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(published.count<WindowFocusStateChangedAction>(), 2);
    EXPECT_EQ(focus.windowFocusState("w"), client_base::FocusState::Unknown);
    // Asking about a window that was never reported gives Unknown instead of an error.
    EXPECT_EQ(focus.windowFocusState("other"), client_base::FocusState::Unknown);
}

TEST(WindowInfoCreationQueueTest, EntriesLeaveByTheirBrowser)
{
    internals::WindowInfoCreationQueue queue;
    const auto first = std::make_shared<testing_support::RecordingBrowser>(1);
    const auto second = std::make_shared<testing_support::RecordingBrowser>(2);
    // Popping for a browser that has no entry throws, here on a queue that is still empty.
    try {
        queue.popEntry(*first);
        ADD_FAILURE() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Requested for popup window registry for popup which doesn't exists.");
    }
    queue.pushEntry({WindowInfo{false, 300, 200, false, 1, 2, false}, first, 0, "chat"});
    queue.pushEntry({WindowInfo{}, second, 0, "friends"});
    // The entry pushed last is taken first, so entries are found by their browser and not by their
    // position. Each pop also removes its entry, which is why the queue ends up empty.
    EXPECT_EQ(queue.popEntry(*second).windowName, "friends");
    EXPECT_EQ(queue.popEntry(*first).windowInfo.width, 300U);
    EXPECT_TRUE(queue.empty());
}

TEST(WindowPlacementTest, PlacementRows)
{
    const ScreenRect screen{0, 0, 1440, 900};
    // The first screen is the one the window is on, the second its target. Where both are the
    // same, no move between screens takes part in the result.
    const internals::WindowScreens same{screen, screen};
    struct Row {
        const char* name;
        WindowType type;
        WindowProperties properties;
        internals::WindowScreens screens;
        ScreenRect frame;
        ScreenRect expected;
    };
    const ScreenRect stored{100, 80, 1200, 700};
    // The initialiser holds five flags, then minimum width, minimum height and placement, here
    // 440, 600 and 5.
    const WindowProperties tall{true, false, false, true, false, 440, 600, 5};
    // The clamped row raises width 300 to the minimum 440 and cuts height 1000 to the screen's
    // 900. The login window drops its 800x800 for 390x685 and is centred: (1440 - 390) / 2 = 525
    // and (900 - 685) / 2 = 107.5, cut to 107. A move to another screen puts the origin at that
    // screen's corner, (1440, 0), and keeps the size. At the cursor the origin becomes (700, 400).
    // The system default leaves the frame alone, since 250x260 is above the minimum of 200x200.
    const std::vector<Row> rows = {
        {"clamped between minimum and screen",
         WindowType::GameEdit,
         tall,
         same,
         {10, 10, 300, 1000},
         {10, 10, 440, 900}},
        {"login window at its size, centred",
         WindowType::Authentication,
         {true, false, false, false, false, 390, 685, 2},
         same,
         {0, 0, 800, 800},
         {525, 107, 390, 685}},
        {"main window from its stored placement",
         WindowType::Main,
         {true, true, true, true, false, 1170, 650, 7},
         same,
         {0, 0, 10, 10},
         stored},
        {"moved to its target screen",
         WindowType::Settings,
         {true, false, true, true, false, 770, 470, 5},
         {ScreenRect{0, 0, 1440, 900}, ScreenRect{1440, 0, 1920, 1080}},
         {5, 5, 800, 500},
         {1440, 0, 800, 500}},
        {"at the cursor",
         WindowType::FriendsList,
         {true, false, false, true, false, 320, 650, 6},
         same,
         {0, 0, 320, 650},
         {700, 400, 320, 650}},
        {"system default",
         WindowType::CloudSyncQuotaExceeded,
         {true, false, false, true, false, 200, 200, 0},
         same,
         {3, 4, 250, 260},
         {3, 4, 250, 260}},
    };
    // Every row gets the same stored frame and cursor point, so a row that used either without its
    // placement asking for it would show a wrong origin.
    for (const Row& row : rows) {
        EXPECT_EQ(
            internals::placeWindow(row.type, row.properties, row.screens, row.frame, stored, ScreenPoint{700, 400}),
            row.expected)
            << row.name;
    }
    // Without any screen the frame stays as it is. The first screen alone is enough to move the
    // origin to its corner, with the size kept.
    EXPECT_EQ(internals::setWindowFrameToScreen(std::nullopt, std::nullopt, {5, 6, 7, 8}), (ScreenRect{5, 6, 7, 8}));
    EXPECT_EQ(internals::setWindowFrameToScreen(screen, std::nullopt, {5, 6, 7, 8}), (ScreenRect{0, 0, 7, 8}));
}

// A window's title bar (its top 32 points, with the buttons at its right end) stays where the
// user reaches it on the screens there are now: the rows name the screens' free areas (the
// window's own first), the frame a placement gave and the minimum size of its type.
TEST(WindowReachTest, TheTitleBarStaysOnTheScreensThereAre)
{
    // The expected value holds the frame and the minimum size that goes with it, because a screen
    // smaller than the type's minimum lowers that minimum. Each direction is limited on its own:
    // on 1024x768 the minimum 1170x650 becomes 1024x650.
    struct Row {
        const char* name;
        std::vector<ScreenRect> screens;
        ScreenRect frame;
        std::pair<std::int32_t, std::int32_t> minimum;
        internals::ReachablePlacement expected;
    };
    // The two screens touch at x = 1440, so a title bar from 1000 to 2200 is covered without a gap
    // and may stay across both.
    const ScreenRect wide{0, 0, 1440, 900};
    const ScreenRect right{1440, 0, 1920, 1080};
    const std::pair<std::int32_t, std::int32_t> main{1170, 650};
    // A frame is moved only if its bar is out of reach, but then all of it is fitted into a
    // screen. At y = 600 the bar ends at 632, above 900, so that window stays although its bottom
    // is at 1300. From the lost monitor x becomes 1440 - 1300 = 140. Past the second screen's
    // edge, x is 1440 + 1920 - 1300 = 2060 and y is 1080 - 800 = 280. Over the gap, height 190
    // first grows to 650, then the origin becomes 1440 - 1200 = 240 and 900 - 650 = 250.
    const std::vector<Row> rows = {
        {"on its screen: where it was", {wide}, {115, 50, 1300, 800}, main, {{115, 50, 1300, 800}, 1170, 650}},
        {"partly below the bottom edge: the bar is in reach",
         {wide},
         {100, 600, 1200, 700},
         main,
         {{100, 600, 1200, 700}, 1170, 650}},
        {"on a monitor that is gone", {wide}, {2000, 100, 1300, 800}, main, {{140, 100, 1300, 800}, 1170, 650}},
        {"left of every screen", {wide}, {-3000, -2000, 1200, 700}, main, {{0, 0, 1200, 700}, 1170, 650}},
        {"larger than the screen", {wide}, {-20, -10, 1600, 1000}, main, {{0, 0, 1440, 900}, 1170, 650}},
        {"its buttons past the right edge", {wide}, {400, 50, 1170, 650}, main, {{270, 50, 1170, 650}, 1170, 650}},
        {"its bar above the top", {wide}, {100, -10, 1170, 650}, main, {{100, 0, 1170, 650}, 1170, 650}},
        {"an 800x600 screen: the minimum comes down to it",
         {{0, 0, 800, 600}},
         {-185, -25, 1170, 650},
         main,
         {{0, 0, 800, 600}, 800, 600}},
        {"a 1024x768 screen: narrower than the minimum",
         {{0, 0, 1024, 768}},
         {-73, 59, 1170, 650},
         main,
         {{0, 59, 1024, 650}, 1024, 650}},
        {"the login window on an 800x600 screen",
         {{0, 0, 800, 600}},
         {205, -42, 390, 685},
         {390, 685},
         {{205, 0, 390, 600}, 390, 600}},
        {"a panel along the top", {{0, 32, 1440, 868}}, {100, 0, 1170, 650}, main, {{100, 32, 1170, 650}, 1170, 650}},
        {"as large as the screen under a panel",
         {{0, 32, 1440, 868}},
         {0, 0, 1440, 900},
         main,
         {{0, 32, 1440, 868}, 1170, 650}},
        {"across two screens side by side",
         {wide, right},
         {1000, 100, 1200, 700},
         main,
         {{1000, 100, 1200, 700}, 1170, 650}},
        {"on the second screen", {wide, right}, {1600, 300, 1300, 800}, main, {{1600, 300, 1300, 800}, 1170, 650}},
        {"past the second screen's right edge",
         {wide, right},
         {3000, 300, 1300, 800},
         main,
         {{2060, 280, 1300, 800}, 1170, 650}},
        {"its bar over the gap below a shorter screen",
         {wide, {1440, 0, 1920, 600}},
         {1000, 700, 1200, 190},
         main,
         {{240, 250, 1200, 650}, 1170, 650}},
        {"a screen left of the primary one",
         {wide, {-1920, 0, 1920, 1080}},
         {-1500, 100, 1200, 700},
         main,
         {{-1500, 100, 1200, 700}, 1170, 650}},
        {"smaller than its minimum: grown to it", {wide}, {10, 10, 800, 600}, main, {{10, 10, 1170, 650}, 1170, 650}},
        {"no screens: nothing to keep it on",
         {},
         {-5000, -5000, 1170, 650},
         main,
         {{-5000, -5000, 1170, 650}, 1170, 650}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(internals::keepWithinReach(row.frame, row.minimum.first, row.minimum.second, row.screens),
                  row.expected)
            << row.name;
    }
}

TEST(WindowDragTest, RegionsAndTheDraggedOrigin)
{
    // Regions count y from the top of the view, the resulting frame from its bottom: 600 - 0 - 40
    // = 560.
    EXPECT_EQ(internals::dragRegionFrame(600, {0, 0, 1170, 40, true}), (ScreenRect{0, 560, 1170, 40}));
    // The second region is not draggable and covers the right end of the first. A point in both,
    // such as (1110, 10), must not drag, while (10, 10) lies in the first alone and (10, 100) lies
    // below both.
    const std::vector<internals::engine::DraggableRegion> regions = {{0, 0, 1170, 40, true}, {1100, 0, 70, 40, false}};
    EXPECT_TRUE(internals::draggableRegionAt(regions, 10, 10).has_value());
    EXPECT_FALSE(internals::draggableRegionAt(regions, 1110, 10).has_value());
    EXPECT_FALSE(internals::draggableRegionAt(regions, 10, 100).has_value());

    const ScreenRect main{0, 0, 1440, 900};
    const ScreenRect window{0, 0, 400, 300};
    struct Row {
        ScreenPoint mouse;
        std::vector<ScreenRect> screens;
        ScreenPoint expected;
    };
    // The window was grabbed at (10, 10), so its origin is the mouse minus 10, held so that the
    // 400x300 window stays on the screens. Mouse y 895 gives 885, limited to 900 - 300 = 600; with
    // a second screen below, 885 is allowed. Mouse x 1053 gives 1043, limited to 1440 - 400 =
    // 1040, and 5 gives -5, limited to 0.
    const std::vector<Row> rows = {
        {{500, 500}, {main}, {490, 490}},
        {{500, 895}, {main}, {490, 600}},
        {{500, 895}, {main, ScreenRect{0, 900, 1440, 900}}, {490, 885}},
        {{5, 300}, {main}, {0, 290}},
        {{1053, 300}, {main}, {1040, 290}},
        {{300, 5}, {main}, {290, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(internals::dragTarget(row.mouse, {10, 10}, main, main, window, row.screens), row.expected)
            << row.mouse.x << "," << row.mouse.y;
    }
}

}  // namespace
}  // namespace tolvan::browser
