/*
 * Asks the X window manager to move or activate a top-level window. Both entry points turn the
 * widget into a connection, root and window id, return quietly when one is not to be had, and
 * otherwise send a client message and flush. Atom and property lookups each wait for the X
 * server's reply, while the requests go out without checking for an error.
 */
#include "browser/internals/qtwebengine/X11Workspace.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tolvan::browser::internals::qtwebengine {

namespace {

// The source of a request that the hints give a pager or a taskbar: the user's own action.
constexpr std::uint32_t pagerSource = 2;
// The workspace number of a window kept on every workspace.
constexpr std::uint32_t everyWorkspace = 0xFFFFFFFF;

// The connection is Qt's, so nothing here closes it; x11WindowOf hands this out only with all
// three fields set.
struct X11Window {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t window = XCB_NONE;
};

std::optional<X11Window> x11WindowOf(QWidget& widget)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || !widget.isWindow()) {
        return std::nullopt;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // winId() would create a native window for a widget that has none, so the handle is checked
    // before it is called.
    if (x11 == nullptr || x11->connection() == nullptr || widget.windowHandle() == nullptr) {
        return std::nullopt;
    }
    X11Window found;
    found.connection = x11->connection();
    found.window = static_cast<xcb_window_t>(widget.winId());
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(found.connection));
    // With no screens left in the iterator, its data must not be read.
    if (screens.rem == 0 || found.window == XCB_NONE) {
        return std::nullopt;
    }
    found.root = screens.data->root;
    return found;
}

xcb_atom_t x11Atom(xcb_connection_t* connection, const char* name)
{
    // The 0 lets the server create a name it does not know yet, so no atom comes back only when
    // the request fails.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::optional<std::uint32_t> x11Cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // Offset 0 and length 1 count in 32-bit units, so at most one value is fetched.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<std::uint32_t> value;
    // An unset property comes back with format 0 and one of another type with no value bytes; both
    // leave the result empty.
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
}

// A request to the window manager: a client message to the root window, as the hints ask.
void x11Request(const X11Window& target, xcb_atom_t type, const std::array<std::uint32_t, 5>& data)
{
    if (type == XCB_ATOM_NONE) {
        return;
    }
    // xcb_send_event copies 32 bytes, which this struct fills: 12 of header and 20 of data.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target.window;
    event.type = type;
    for (std::size_t index = 0; index < data.size(); ++index) {
        event.data.data32[index] = data[index];
    }
    xcb_send_event(target.connection, 0, target.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

void bringToCurrentWorkspace(QWidget& window)
{
    const auto target = x11WindowOf(window);
    if (!target) {
        return;
    }
    const xcb_atom_t desktop = x11Atom(target->connection, "_NET_WM_DESKTOP");
    const auto current =
        x11Cardinal(target->connection, target->root, x11Atom(target->connection, "_NET_CURRENT_DESKTOP"));
    const auto own = x11Cardinal(target->connection, target->window, desktop);
    // On workspace 2, a window on 0 is sent {2, 2, 0, 0, 0}: the target, then the source. If
    // either number cannot be read, nothing is sent.
    if (current && own && *own != everyWorkspace && *own != *current) {
        x11Request(*target, desktop, {*current, pagerSource, 0, 0, 0});
    }
    // xcb only queues a request, so without the flush it could wait in the buffer.
    xcb_flush(target->connection);
}

void activateAsPager(QWidget& window)
{
    const auto target = x11WindowOf(window);
    if (!target) {
        return;
    }
    x11Request(*target, x11Atom(target->connection, "_NET_ACTIVE_WINDOW"), {pagerSource, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(target->connection);
}

}  // namespace tolvan::browser::internals::qtwebengine
