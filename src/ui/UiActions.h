#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "ui/AuthenticationState.h"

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

// The number of the user's friends online, as the main page counted it.
class FriendsOnlineCountChangedAction : public communication::Action {
public:
    explicit FriendsOnlineCountChangedAction(std::uint32_t count) : m_count(count) {}

    std::uint32_t count() const { return m_count; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<FriendsOnlineCountChangedAction>(*this);
    }

private:
    std::uint32_t m_count;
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

}  // namespace tolvan::ui
