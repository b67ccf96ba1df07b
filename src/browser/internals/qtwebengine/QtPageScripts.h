#pragma once

#include <QString>

#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {

// The name under which the page's bridge finds the client's channel object.
inline constexpr const char* pageChannelObjectName = "tolvanHost";
// The kind the bridge posts in place of a page's post longer than a page text's bytes, with the
// post's length in characters: the channel's transport, which the client's process reads whole,
// never carries the text itself.
inline constexpr const char* pagePostTooLongKind = "pagePostTooLong";

// The documents that may talk to the client, as the page's scripts tell them when each document is
// created: every document, or those at these addresses (compared by scheme, host, port and decoded
// path; the query and the fragment do not count).
struct OwnDocuments {
    bool every = false;
    std::vector<std::string> addresses;
};

// The bridge of the main frame's isolated world: Qt's channel client, the connection to the
// client's object, and the events through which the page's own world reaches it. The page's own
// kinds of message pass only from a document of `own`.
QString isolatedBridgeScript(const OwnDocuments& own);
// Every frame of the page, in the isolated world: each document reports its start, load and end and
// the iframe elements it holds to the top document, which passes them to the bridge as frame
// reports. The secret (per browser) tells the reporter's messages from any the page's own scripts
// post.
QString frameReporterScript(const std::string& secret);
// The page's functions in its own world ("sendToClient", "registerCallbackWithNative",
// "tolvanlog"), bound only in the main frame of a document of `own`.
QString mainWorldBindingsScript(const OwnDocuments& own);
// The scripts every frame of a document of `own` gets before its own (its main frame and the frames
// of its origin, which reach its document): "window.open" without a name gets the fixed one, the
// client's version and feature flags, no drag and drop but onto file inputs, no pinch to zoom. Other
// frames get none of them.
QString ownDocumentPageScripts(const std::string& clientVersion, const OwnDocuments& own);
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
