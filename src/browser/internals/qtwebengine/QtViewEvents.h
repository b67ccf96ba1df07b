#pragma once

#include <memory>

class QWebEngineView;

namespace tolvan::browser::internals::qtwebengine {

class QtBrowser;

// Lets the browser's client see the keys and drags that reach the view: the find shortcut (with
// the focused frame the page reports) and every drag entering it, which the client may refuse.
void watchViewEvents(QWebEngineView& view, std::weak_ptr<QtBrowser> browser);

}  // namespace tolvan::browser::internals::qtwebengine
