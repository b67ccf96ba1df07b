/*
 * Stands in for the engine and the window system so that window code can be tested without either.
 * RecordingBrowserHost hands out numbered browsers, each with a RecordingNativeWindow, and keeps
 * both in maps under the browser's identifier. The code under test acts on them through the
 * engine's interfaces, while a test reads the public fields and calls the stored event callbacks
 * itself to play the part of the window system. The last struct gathers what a whole
 * ClientCefApplication needs to run on such a host.
 */
#pragma once

#include "browser/ClientCefApplication.h"
#include "browser/NativeWindowListener.h"
#include "browser/ResourceProvider.h"
#include "browser/internals/engine/BrowserHost.h"
#include "browser/internals/engine/Client.h"
#include "browser/internals/engine/NativeWindow.h"
#include "browser/tests/BrowserTestSupport.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::browser::testing_support {

using internals::ScreenRect;
using internals::engine::BrowserPtr;
using internals::engine::DraggableRegion;

// A native window that records what is done to it.
class RecordingNativeWindow : public internals::engine::NativeWindow {
public:
    // The failure comes before anything is recorded, so calls and visible stay as they were. The
    // flag resets itself first, which lets a second show() succeed.
    void show() override
    {
        if (throwOnShow) {
            throwOnShow = false;
            throw std::runtime_error("the window system refused");
        }
        calls.push_back("show");
        visible = true;
    }
    void hide() override
    {
        calls.push_back("hide");
        visible = false;
    }
    void activate() override { calls.push_back("activate"); }
    void setTitle(const std::string& text) override { windowTitle = text; }
    std::string title() const override { return windowTitle; }
    // Only sets the flag and adds nothing to calls. No method clears it again, show() included, so
    // a test that needs a restored window resets the field itself.
    void minimize() override { minimised = true; }
    void toggleFullScreen() override
    {
        calls.push_back("fullscreen");
        fullScreen = !fullScreen;
    }
    bool isFullScreen() const override { return fullScreen; }
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimised; }
    void close() override
    {
        calls.push_back("close");
        // A kept window is merely hidden and its owner hears nothing. Otherwise aboutToClose runs
        // while the window still counts as visible, provided a callback is set; calling an empty
        // one would throw.
        if (!kept && events.aboutToClose) {
            events.aboutToClose();
        }
        visible = false;
    }
    void setKeptWhenClosed(bool value) override { kept = value; }
    void setFrameless(bool value) override { frameless = value; }
    void setResizable(bool value) override { resizable = value; }
    void setMinimumSize(std::int32_t width, std::int32_t height) override { minimum = {width, height}; }
    ScreenRect frame() const override { return windowFrame; }
    void setFrame(const ScreenRect& value) override { windowFrame = value; }
    // This frame is fixed. Changing screens affects availableScreenFrames() but not the screen the
    // window claims to be on.
    std::optional<ScreenRect> screenFrame() const override { return ScreenRect{0, 0, 1440, 900}; }
    std::vector<ScreenRect> availableScreenFrames() const override { return screens; }
    // Equals the full frame height, as if the window had no title bar.
    std::int32_t contentHeight() const override { return windowFrame.height; }
    void setDraggableRegions(const std::string& frameName, const std::vector<DraggableRegion>& value) override
    {
        regionsFrameName = frameName;
        regions = value;
        // Counts calls, not changes, so setting equal regions twice gives 2.
        ++regionUpdates;
    }
    void setEvents(internals::engine::NativeWindowEvents value) override { events = std::move(value); }

    // Holds show, hide, activate, fullscreen and close in the order they came. The other setters
    // leave their trace in the fields below.
    std::vector<std::string> calls;
    // The next show() throws.
    bool throwOnShow = false;
    std::string windowTitle;
    bool visible = false;
    bool minimised = false;
    bool fullScreen = false;
    bool kept = false;
    bool frameless = false;
    bool resizable = false;
    std::pair<std::int32_t, std::int32_t> minimum;
    ScreenRect windowFrame{0, 0, 300, 200};
    std::vector<ScreenRect> screens{{0, 0, 1440, 900}};
    std::string regionsFrameName;
    std::vector<DraggableRegion> regions;
    int regionUpdates = 0;
    internals::engine::NativeWindowEvents events;
};

// Browsers without pages and windows that record.
class RecordingBrowserHost : public internals::engine::BrowserHost {
public:
    BrowserPtr createBrowser(const internals::engine::BrowserRequest& request) override
    {
        // Thrown before a number is used or a request recorded, so after a failure the next
        // browser gets the identifier the failed one would have had.
        if (throwOnCreate) {
            throwOnCreate = false;
            throw std::runtime_error("the engine made no browser");
        }
        auto browser = std::make_shared<RecordingBrowser>(m_next++);
        browser->url = request.url;
        browser->client = request.client;
        requests.push_back(request);
        // The window and the browser must be in the maps before OnAfterCreated runs, because the
        // client may ask for the native window from within that call.
        windows[browser->identifier()] = std::make_shared<RecordingNativeWindow>();
        // A request without a width gets 300 by 200, so a window does not start out empty.
        windows[browser->identifier()]->windowFrame =
            request.frame.width > 0 ? request.frame : ScreenRect{0, 0, 300, 200};
        browsers[browser->identifier()] = browser;
        // As the engine does: the client hears of the browser before it loads.
        if (request.client != nullptr) {
            request.client->OnAfterCreated(browser);
        }
        return browser;
    }
    std::shared_ptr<internals::engine::NativeWindow>
    nativeWindow(const internals::engine::BrowserHandle& browser) override
    {
        // The reference points into the map, where operator[] adds an empty entry for an unknown
        // identifier. Filling it through the reference stores the window, so later calls for the
        // same browser return the same one.
        auto& window = windows[browser.identifier()];
        if (!window) {
            window = std::make_shared<RecordingNativeWindow>();
        }
        return window;
    }
    std::shared_ptr<internals::engine::Profile> createInMemoryProfile() override { return nullptr; }
    bool setCookiesForUrl(internals::engine::Profile&, const std::string&, const std::vector<http::Cookie>&) override
    {
        return false;
    }
    internals::ScreenPoint cursorPosition() const override { return {7, 9}; }

    // The next createBrowser() throws.
    bool throwOnCreate = false;
    std::vector<internals::engine::BrowserRequest> requests;
    // Entries are not removed when a browser closes. Tests rely on this to inspect a window or
    // browser after the manager has dropped it.
    std::map<int, std::shared_ptr<RecordingNativeWindow>> windows;
    std::map<int, std::shared_ptr<RecordingBrowser>> browsers;

private:
    // The first browser gets identifier 1, which tests may rely on.
    int m_next = 1;
};

// A provider without icons.
class NoIconResources : public ResourceProvider {
public:
    std::string iconRawPNG(unsigned int) const override { return {}; }
    bool iconExists(unsigned int) const override { return false; }
};

// What a browser application host of the tests is made of: no icons, the platform's window
// listener, nobody signed in; it must outlive the host.
struct BrowserApplicationInputs {
    // The caller owns the application and decides through hostFactory which browser host it runs
    // on. Declaring this object before the application gives the required order, since locals are
    // destroyed in reverse.
    std::unique_ptr<ClientCefApplication> create(const ClientCefApplication::BrowserHostFactory& hostFactory)
    {
        return std::make_unique<ClientCefApplication>(
            "disable", icons, listener, fundamentals::nullOpt, fundamentals::nullOpt, "instance", "visit", token,
            [] { return std::map<std::string, std::string>(); }, [] { return false; }, singleGameMode, hostFactory);
    }

    NoIconResources icons;
    NativeWindowListener listener;
    SignedOutToken token;
    fundamentals::SingleGameMode singleGameMode;
};

}  // namespace tolvan::browser::testing_support
