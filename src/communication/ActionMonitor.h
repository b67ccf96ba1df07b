#pragma once

#include "communication/AbstractMonitor.h"

namespace tolvan::communication {

class Action;

// Receives every published action on the main thread, once, in the delivery pass that takes it. A
// monitor that is also an ActionVisitor usually answers with action.execute(*this).
class ActionMonitor : public virtual AbstractMonitor {
public:
    ~ActionMonitor() override;
    virtual void handleAction(const Action& action) = 0;
};

}  // namespace tolvan::communication
