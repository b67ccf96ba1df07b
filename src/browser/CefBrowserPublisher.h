#pragma once

namespace tolvan::browser {

// The browser host's publisher base of the client-core proxy. It publishes nothing until the
// browser host is built; the proxy's publisher aggregate already carries it in its place.
class CefBrowserPublisher {
public:
    CefBrowserPublisher() = default;
    CefBrowserPublisher(const CefBrowserPublisher&) = delete;
    CefBrowserPublisher& operator=(const CefBrowserPublisher&) = delete;
};

}  // namespace tolvan::browser
