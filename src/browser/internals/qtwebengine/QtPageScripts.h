#pragma once

#include <QString>

namespace tolvan::browser::internals::qtwebengine {

// The name under which the page's bridge finds the client's channel object.
inline constexpr const char* pageChannelObjectName = "tolvanHost";

// The bridge of the main frame's isolated world: Qt's channel client, the connection to the
// client's object, and the events through which the page's own world reaches it.
QString isolatedBridgeScript();
// The page's functions in its own world ("sendToClient", "registerCallbackWithNative").
QString mainWorldBindingsScript();

}  // namespace tolvan::browser::internals::qtwebengine
