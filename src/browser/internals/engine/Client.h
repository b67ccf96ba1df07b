#pragma once

#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/DraggableRegion.h"
#include "browser/internals/engine/ProcessMessage.h"
#include "browser/internals/engine/RenderTermination.h"
#include "browser/internals/engine/ResourceRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals::engine {

// One frame of a page as the engine describes it.
struct FrameInfo {
    std::int64_t identifier = 0;
    std::string name;
    std::string url;
    bool isMain = false;
    // False when the engine cannot tell the frame's name: the frame may be one of the client's own.
    bool nameKnown = true;
    // The names of the frame's parent, its parent and so on up to the top frame.
    std::vector<std::string> ancestorNames = {};
};

// Where a page wants an address opened.
enum class WindowDisposition {
    CurrentTab,
    NewForegroundTab,
    NewBackgroundTab,
    NewPopup,
    NewWindow,
};

// The window of a pop-up as the engine is about to open it; the client may move or hide it.
struct PopupWindowInfo {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hidden = false;
    std::string windowName;
};

// The history qualifier of a navigation's transition type: going back or forward.
inline constexpr std::uint32_t transitionForwardBack = 0x01000000;

// A key press the page is about to get: the Windows key code and the modifier flags.
struct KeyEvent {
    static constexpr std::uint32_t controlDown = 0x4;
    static constexpr std::uint32_t commandDown = 0x80;
    static constexpr std::int32_t keyF = 0x46;

    std::int32_t windowsKeyCode = 0;
    std::uint32_t modifiers = 0;
};

// What is being dragged into a window.
struct DragData {
    bool isFile = false;
};

// The entries of a context menu about to open; an empty menu is not shown.
struct ContextMenuModel {
    std::vector<std::string> items;
    void clear() { items.clear(); }
};

// The engine's client: the callbacks of every browser it was given to, all on the main thread.
// Every callback does nothing (or answers the engine's default) unless overridden.
class Client {
public:
    virtual ~Client() = default;

    virtual void OnAfterCreated(BrowserPtr) {}
    // False: the engine closes the browser and its window itself.
    virtual bool DoClose(BrowserPtr) { return false; }
    virtual void OnBeforeClose(BrowserPtr) {}

    virtual void OnLoadingStateChange(BrowserPtr, bool /*isLoading*/, bool /*canGoBack*/, bool /*canGoForward*/) {}
    virtual void OnLoadStart(BrowserPtr, const FrameInfo&, std::int32_t /*transitionType*/) {}
    virtual void OnLoadEnd(BrowserPtr, const FrameInfo&, std::int32_t /*httpStatusCode*/) {}
    // Chromium's network error numbers (-3: aborted).
    virtual void OnLoadError(BrowserPtr, const FrameInfo&, std::int32_t /*errorCode*/, const std::string& /*errorText*/,
                             const std::string& /*failedUrl*/)
    {
    }
    virtual void OnTitleChange(BrowserPtr, const std::string&) {}

    virtual void OnRenderProcessTerminated(BrowserPtr, RenderTermination) {}
    virtual bool OnProcessMessageReceived(BrowserPtr, ProcessId /*source*/, const ProcessMessage&) { return false; }

    // `focusedFrame`: the frame with the keyboard focus, when the page has one.
    virtual bool OnPreKeyEvent(BrowserPtr, const KeyEvent&, const std::optional<FrameInfo>& /*focusedFrame*/)
    {
        return false;
    }
    virtual void OnBeforeContextMenu(BrowserPtr, const FrameInfo&, ContextMenuModel&) {}
    // True: the dialog is cancelled (no file is chosen).
    virtual bool OnFileDialog(BrowserPtr) { return false; }
    // The download is never continued by the engine.
    virtual void OnBeforeDownload(BrowserPtr, const std::string& /*originalUrl*/) {}
    // True: the drag is refused.
    virtual bool OnDragEnter(BrowserPtr, const DragData&) { return false; }
    virtual void OnDraggableRegionsChanged(BrowserPtr, const std::vector<DraggableRegion>&) {}
    // Before a request of the browser is sent: its headers and referrer may change. `frame`: the
    // frame the request is for, when the engine tells it.
    virtual ResourceLoadResult OnBeforeResourceLoad(BrowserPtr, const std::optional<FrameInfo>& /*frame*/,
                                                    ResourceRequest& /*request*/)
    {
        return ResourceLoadResult::Continue;
    }
    // True cancels the navigation of the frame.
    virtual bool OnBeforeBrowse(BrowserPtr, const FrameInfo& /*frame*/, const ResourceRequest& /*request*/,
                                bool /*userGesture*/, bool /*isRedirect*/)
    {
        return false;
    }
    // True: the engine does not open the address itself.
    virtual bool OnOpenURLFromTab(BrowserPtr, const FrameInfo& /*frame*/, const std::string& /*targetUrl*/,
                                  WindowDisposition, bool /*userGesture*/)
    {
        return false;
    }
    // True cancels the pop-up; the window may be changed.
    virtual bool OnBeforePopup(BrowserPtr, const FrameInfo& /*frame*/, const std::string& /*targetUrl*/,
                               const std::string& /*targetFrameName*/, WindowDisposition, bool /*userGesture*/,
                               PopupWindowInfo& /*windowInfo*/)
    {
        return false;
    }
    // A server redirect of a request; the new address is not changed.
    virtual void OnResourceRedirect(BrowserPtr, const FrameInfo& /*frame*/, const ResourceRequest& /*request*/,
                                    const std::string& /*newUrl*/)
    {
    }
    // True: the request is granted.
    virtual bool OnQuotaRequest(BrowserPtr, const std::string& /*originUrl*/, std::int64_t /*newSize*/) { return true; }
};

}  // namespace tolvan::browser::internals::engine
