#pragma once

#include "communication/Action.h"
#include "frontend_communication/FrameLoadEventData.h"

#include <memory>

namespace tolvan::frontend_communication {

class SendLoadEventAction;

// The visitors of load events: an action visitor that also derives from this receives them.
class SendLoadEventActionVisitor {
public:
    virtual ~SendLoadEventActionVisitor() = default;
    virtual void visit(const SendLoadEventAction& action) = 0;
};

// One frame-load event for the pages.
class SendLoadEventAction : public communication::Action {
public:
    explicit SendLoadEventAction(FrameLoadEventData data) : m_data(std::move(data)) {}

    const FrameLoadEventData& frameLoadEventData() const { return m_data; }

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    FrameLoadEventData m_data;
};

}  // namespace tolvan::frontend_communication
