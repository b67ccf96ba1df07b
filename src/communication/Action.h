#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"

#include <memory>

namespace tolvan::communication {

class ActionVisitor;

// What one component tells the others: published once, delivered to every monitor on the main
// thread. Concrete actions are immutable values; clone() copies every field.
class Action {
public:
    virtual ~Action();

    // Calls the visitor's visit() of the concrete type.
    virtual void execute(ActionVisitor& visitor) const = 0;
    virtual std::unique_ptr<Action> clone() const = 0;

protected:
    Action() = default;
    Action(const Action&) = default;
    Action& operator=(const Action&) = delete;
};

// An action about one platform.
class PlatformAction : public Action {
public:
    explicit PlatformAction(fundamentals::SupportedPlatform platform);

    const fundamentals::SupportedPlatform& platform() const { return m_platform; }

protected:
    PlatformAction(const PlatformAction&) = default;

private:
    fundamentals::SupportedPlatform m_platform;
};

// Two actions are equal for the external-platform controllers when they concern the same platform;
// no other field counts.
bool samePlatform(const PlatformAction& left, const PlatformAction& right);

// An action about one game release.
class GameAction : public PlatformAction {
public:
    explicit GameAction(fundamentals::GameReleaseKey key);

    fundamentals::GameReleaseKey key() const { return m_key; }

protected:
    GameAction(const GameAction&) = default;

private:
    fundamentals::GameReleaseKey m_key;
};

}  // namespace tolvan::communication
