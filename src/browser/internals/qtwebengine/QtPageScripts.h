#pragma once

#include <QString>

#include <string>

namespace tolvan::browser::internals::qtwebengine {

// The name under which the page's bridge finds the client's channel object.
inline constexpr const char* pageChannelObjectName = "tolvanHost";

// The bridge of the main frame's isolated world: Qt's channel client, the connection to the
// client's object, and the events through which the page's own world reaches it.
QString isolatedBridgeScript();
// Every frame of the page, in the isolated world: each document reports its start, load and end and
// the iframe elements it holds to the top document, which passes them to the bridge as frame
// reports. The secret (per browser) tells the reporter's messages from any the page's own scripts
// post.
QString frameReporterScript(const std::string& secret);
// The page's functions in its own world ("sendToClient", "registerCallbackWithNative",
// "tolvanlog").
QString mainWorldBindingsScript();
// The scripts every main frame gets before its own: "window.open" without a name gets the fixed
// one, the client's version and feature flags, no drag and drop but onto file inputs, no pinch to
// zoom.
QString mainFramePageScripts(const std::string& clientVersion);
// Sub-frames tell their parent page of the back and forward buttons ("BrowserBack",
// "BrowserForward" keys and the fourth and fifth mouse buttons) and of the addresses their
// "history.replaceState" and "history.pushState" give (made absolute).
QString subFramePageScripts();

// A script the client injects, run in the page's main frame now: the result of the wrapper is null,
// or an object with the error's "message" and "line".
QString injectionNowScript(const std::string& code);
// The same script remembered for frames created later, which run it only when they are of the top
// document's origin.
QString injectionForLaterFramesScript(const std::string& code);

}  // namespace tolvan::browser::internals::qtwebengine
