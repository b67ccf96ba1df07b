#pragma once

#include "communication/Action.h"

#include <memory>
#include <utility>

namespace tolvan::communication {

// How components publish actions; the destination is the implementation's business (the bus, an
// action thread's output queue, ...).
class ActionPublisherInterface {
public:
    virtual ~ActionPublisherInterface();

    // Takes ownership of a non-null action and publishes it.
    virtual void publishAction(std::unique_ptr<Action> action) = 0;

    // Constructs the action from the arguments and publishes it; nothing is published when the
    // constructor throws.
    template <typename ActionType, typename... Args>
    void publishAction(Args&&... args)
    {
        publishAction(std::unique_ptr<Action>(std::make_unique<ActionType>(std::forward<Args>(args)...)));
    }
};

}  // namespace tolvan::communication
