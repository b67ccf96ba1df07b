#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"

#include <memory>

namespace tolvan::browser {

// A page's renderer process failed; the user is to be told.
class ShowRendererFailureDialogAction : public communication::Action {
public:
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ShowRendererFailureDialogAction>(*this);
    }
};

}  // namespace tolvan::browser
