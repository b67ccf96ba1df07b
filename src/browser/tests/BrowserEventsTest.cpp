#include "browser/CefBrowserMonitor.h"
#include "browser/CefBrowserPublisher.h"
#include "browser/WindowStateMonitors.h"
#include "browser/tests/BrowserTestSupport.h"
#include "communication/Actions.h"

#include <gmock/gmock.h>

namespace tolvan::browser {
namespace {

using internals::engine::DraggableRegion;

class RecordingBrowserMonitor : public CefBrowserMonitor {
public:
    void handleBrowserCreated(internals::engine::BrowserPtr browser) override
    {
        events.push_back("created " + std::to_string(browser->identifier()));
    }
    void handleBrowserDestroyed(int id) override { events.push_back("destroyed " + std::to_string(id)); }
    void handleOnBeforePopup(const JSPopupWindow& window) override { events.push_back("popup " + window.url); }
    void handleBrowserTitleChanged(int id, const std::string& title) override
    {
        events.push_back("title " + std::to_string(id) + " " + title);
    }
    void handleOnLoadingStateLoaded(int id) override { events.push_back("loaded " + std::to_string(id)); }
    void handleFullscreenStateChanged(const std::string& window, bool full) override
    {
        events.push_back("fullscreen " + window + (full ? " on" : " off"));
    }
    void handleDraggableRegionsChanged(int id, const std::string& frame,
                                       const std::vector<DraggableRegion>& regions) override
    {
        events.push_back("regions " + std::to_string(id) + " " + frame + " " + std::to_string(regions.size()));
    }
    std::vector<std::string> events;
};

class OtherMonitor : public virtual communication::AbstractMonitor {};

TEST(CefBrowserPublisherTest, EventsReachBrowserMonitorsInOrderAtTheServiceStep)
{
    RecordingBrowserMonitor monitor;
    OtherMonitor other;
    CefBrowserPublisher publisher;
    auto browser = std::make_shared<testing_support::RecordingBrowser>(5);
    std::string title = "first";
    std::vector<DraggableRegion> regions{{0, 0, 10, 40, true}};
    publisher.publishBrowserCreated(browser);
    publisher.publishBrowserTitleChanged(5, title);
    title = "changed after publishing";
    publisher.publishOnLoadingStateLoaded(5);
    publisher.publishOnBeforePopup(JSPopupWindow{0, "chat", "https://x/y", {}, {}, {}});
    publisher.publishFullscreenStateChanged("mainWindow", true);
    publisher.publishDraggableRegionsChanged(5, "top", regions);
    regions.clear();
    publisher.publishBrowserDestroyed(5);
    EXPECT_TRUE(monitor.events.empty());
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(monitor.events, (std::vector<std::string>{"created 5", "title 5 first", "loaded 5", "popup https://x/y",
                                                        "fullscreen mainWindow on", "regions 5 top 1", "destroyed 5"}));
}

TEST(CefBrowserPublisherTest, AnEventWithoutMonitorsIsDropped)
{
    CefBrowserPublisher().publishBrowserDestroyed(1);
    testing_support::serviceBrowserCalls();
    RecordingBrowserMonitor late;
    testing_support::serviceBrowserCalls();
    EXPECT_TRUE(late.events.empty());
}

TEST(ApplicationFocusStateMonitorTest, PublishesChangesOnly)
{
    testing_support::PublishedBrowserActions published;
    ApplicationFocusStateMonitor monitor;
    EXPECT_EQ(monitor.applicationFocusState(), client_base::FocusState::Unknown);
    monitor.handleApplicationFocusStateChanged(client_base::FocusState::Unknown);
    monitor.handleApplicationFocusStateChanged(client_base::FocusState::Focused);
    monitor.handleApplicationFocusStateChanged(client_base::FocusState::Focused);
    monitor.handleApplicationFocusStateChanged(client_base::FocusState::Unfocused);
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(published.count<communication::ApplicationFocusStateChangedAction>(), 2);
    EXPECT_EQ(monitor.applicationFocusState(), client_base::FocusState::Unfocused);
}

}  // namespace
}  // namespace tolvan::browser
