#pragma once

#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/HeaderMap.h"
#include "browser/internals/engine/NativeWindow.h"
#include "browser/internals/engine/PageDelegate.h"
#include "browser/internals/engine/Profile.h"
#include "http/RequestHeaders.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::browser::internals::engine {

class Client;

// What a new browser and its window are made of.
struct BrowserRequest {
    std::string url;
    // Not owned; outlives the browser. May be null.
    Client* client = nullptr;
    // Null: the host's shared profile. The host keeps the profile while the browser's page lives.
    std::shared_ptr<Profile> profile;
    // Reaching other files and remote addresses from file pages: only the client's own pages.
    bool fileUrlPowers = false;
    // Whether the page may talk to the client through the bridge.
    bool pageBridge = true;
    ScreenRect frame;
};

// A request of a browser's page, as a filter sees it before it leaves: the filter may cancel it or
// add headers.
struct PageRequest {
    std::string url;
    // The navigation of the page's main frame (not a sub-frame, not a resource).
    bool mainFrameNavigation = false;
    // The origin of the document that made the request; empty when the engine does not tell or the
    // origin is opaque (see ResourceRequest).
    std::string initiator;
    // A main-frame navigation the client itself started (see ResourceRequest).
    bool clientStarted = false;
    // A hop of a server's redirect, sent with the headers of the request it came from; a document's
    // request that may be one (see ResourceRequest).
    bool redirectHop = false;
    bool possibleRedirectHop = false;
    // False when the engine would not send added headers with this request (see ResourceRequest).
    bool clientHeadersSent = true;
    bool cancel = false;
    HeaderMap extraHeaders;
};
using PageRequestFilter = std::function<void(PageRequest&)>;

// Makes browsers with their native windows and in-memory profiles. Main thread only; outlives every
// browser, window and profile it made.
class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    // A browser loading the URL, with its window (not shown yet).
    virtual BrowserPtr createBrowser(const BrowserRequest& request) = 0;
    // The window of a browser of this host, made on first use for a browser that had none (a
    // pop-up); null for a browser that is gone or unknown.
    virtual std::shared_ptr<NativeWindow> nativeWindow(const BrowserHandle& browser) = 0;
    // A profile whose cookies and storage live in memory only, apart from every other profile.
    virtual std::shared_ptr<Profile> createInMemoryProfile() = 0;
    // Stores the cookies in the profile for the URL; false when the profile is not this host's.
    virtual bool setCookiesForUrl(Profile& profile, const std::string& url,
                                  const std::vector<http::Cookie>& cookies) = 0;
    // Stores the cookie for the URL in the host's shared profile, to expire at the time given; false
    // when the host has no shared cookie store.
    virtual bool setSharedProfileCookie(const std::string& /*url*/, const http::Cookie& /*cookie*/,
                                        std::chrono::sys_seconds /*expiry*/)
    {
        return false;
    }
    // Where the mouse pointer is.
    virtual ScreenPoint cursorPosition() const = 0;

    // Every request of the browser's own page (not of its pop-ups) passes the filter first, on the
    // main thread. False when the host cannot filter that browser's requests.
    virtual bool setRequestFilter(BrowserHandle&, PageRequestFilter) { return false; }
    // The cookies the profile holds now (a mirror of its store, kept from the profile's creation).
    virtual std::vector<http::Cookie> cookiesOf(const Profile&) const { return {}; }
    // Calls done on the main thread once cookiesOf holds every cookie the profile's store took
    // before this call (the engine tells of a cookie an answer set apart from, and maybe after,
    // the navigation that answer caused); at once for a host that keeps no mirror. Never called
    // when the host goes first.
    virtual void afterCookiesSettle(const Profile&, std::function<void()> done) { done(); }
    // Every page of the client made afterwards (not those of other sites' pop-ups) gets a delegate of
    // the factory.
    virtual void setPageDelegateFactory(PageDelegateFactory) {}
    // Runs the script in the page's main frame; false when the page is gone.
    virtual bool runScript(BrowserHandle&, const std::string&) { return false; }
};

}  // namespace tolvan::browser::internals::engine
