#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "ui/AuthenticationState.h"

#include "fundamentals/Optional.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tolvan::ui {

// The sign-in state the pages are to show.
class AuthenticationStateAction : public communication::Action {
public:
    explicit AuthenticationStateAction(AuthenticationState state) : m_state(state) {}

    AuthenticationState state() const { return m_state; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<AuthenticationStateAction>(*this);
    }

private:
    AuthenticationState m_state;
};

// The user pressed a region of a page by which its window is dragged.
class DraggableRegionPressedAction : public communication::Action {
public:
    explicit DraggableRegionPressedAction(std::string frameName) : m_frameName(std::move(frameName)) {}

    const std::string& frameName() const { return m_frameName; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<DraggableRegionPressedAction>(*this);
    }

private:
    std::string m_frameName;
};

// The downloads list told whether it is visible and how many downloads it holds.
class DownloadsChangedAction : public communication::Action {
public:
    DownloadsChangedAction(bool visible, std::uint32_t count) : m_visible(visible), m_count(count) {}

    bool isVisible() const { return m_visible; }
    std::uint32_t count() const { return m_count; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<DownloadsChangedAction>(*this);
    }

private:
    bool m_visible;
    std::uint32_t m_count;
};

// The friends list told how many friends are online.
class FriendsOnlineCountChangedAction : public communication::Action {
public:
    explicit FriendsOnlineCountChangedAction(fundamentals::Optional<std::uint32_t> count) : m_count(count) {}

    const fundamentals::Optional<std::uint32_t>& count() const { return m_count; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<FriendsOnlineCountChangedAction>(*this);
    }

private:
    fundamentals::Optional<std::uint32_t> m_count;
};

// A title-bar button of a page ("close", "maximize", "minimize", "restore") for the named window.
class WindowManipulationAction : public communication::Action {
public:
    WindowManipulationAction(std::string buttonId, std::string windowName)
        : buttonId(std::move(buttonId)), windowName(std::move(windowName))
    {
    }

    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<WindowManipulationAction>(*this);
    }

    std::string buttonId;
    std::string windowName;
};

// Asks the jump list controller to build the main jump list again.
class RebuildMainJumpListAction : public communication::Action {
public:
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<RebuildMainJumpListAction>(*this);
    }
};

}  // namespace tolvan::ui
