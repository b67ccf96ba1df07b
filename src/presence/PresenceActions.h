#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "presence/Presence.h"

#include <memory>

namespace tolvan::presence {

// The pages ask to change the user's presence.
class PresenceChangeRequestedAction : public communication::Action {
public:
    explicit PresenceChangeRequestedAction(Presence presence) : m_presence(presence) {}

    Presence presence() const { return m_presence; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<PresenceChangeRequestedAction>(*this);
    }

private:
    Presence m_presence;
};

// A presence the user asked for has reached the presence service; the usage metrics report it.
class PresenceChangedAction : public communication::Action {
public:
    explicit PresenceChangedAction(Presence presence) : m_presence(presence) {}

    Presence presence() const { return m_presence; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<PresenceChangedAction>(*this);
    }

private:
    Presence m_presence;
};

// The user's presence changed elsewhere (another device, the backend); the pages are to show it.
class PresenceStatusUpdatedAction : public communication::Action {
public:
    explicit PresenceStatusUpdatedAction(Presence presence) : m_presence(presence) {}

    Presence presence() const { return m_presence; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<PresenceStatusUpdatedAction>(*this);
    }

private:
    Presence m_presence;
};

}  // namespace tolvan::presence
