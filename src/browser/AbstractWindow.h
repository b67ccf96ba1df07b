/*
 * Declares a purely abstract window: apart from the destructor, an implementer has to define every
 * operation. Commands are non-const and queries are const, so code holding a const window can
 * inspect it but not move, show or close it.
 */
#pragma once

#include "browser/WindowType.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tolvan::browser {

// A client window as the user interface moves, shows, hides and closes it. Main thread only.
class AbstractWindow {
public:
    // Virtual so that deleting an implementation through this interface runs its own destructor.
    virtual ~AbstractWindow() = default;

    virtual void show() = 0;
    virtual void bringToTop() = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void hide() = 0;
    virtual void setSize(std::uint32_t width, std::uint32_t height) = 0;
    // Signed, unlike the size, because a screen to the left of or above the primary one has
    // negative coordinates.
    virtual void setPosition(std::int32_t x, std::int32_t y) = 0;
    virtual void moveToCursorScreen() = 0;
    virtual void cropToCursorScreen() = 0;
    virtual void cropToCurrentScreen() = 0;
    virtual void centerOnCursorScreen() = 0;
    virtual void centerOnCurrentScreen() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void forceToTop() = 0;
    virtual void maximize() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual void close() = 0;
    virtual void displayAlert() = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isFocused() const = 0;
    virtual bool isVisible() const = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> size() const = 0;
    virtual std::pair<std::int32_t, std::int32_t> position() const = 0;
    virtual std::int32_t identifier() const = 0;
    virtual WindowType windowType() const = 0;
    virtual std::string windowName() const = 0;
    // Read back through forceCloseEnabled(), so an implementation has to remember the value.
    virtual void setForceCloseEnabled(bool enabled) = 0;
    virtual bool forceCloseEnabled() const = 0;
};

}  // namespace tolvan::browser
