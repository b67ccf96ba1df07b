#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"

#include <memory>

namespace tolvan::desktop_notifications {

// The user answered a desktop notification (acknowledged, accepted or declined it); a notification
// that is only removed does not count.
class DesktopNotificationTriggeredAction : public communication::Action {
public:
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<DesktopNotificationTriggeredAction>(*this);
    }
};

}  // namespace tolvan::desktop_notifications
