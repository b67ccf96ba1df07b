#pragma once

#include "communication/Action.h"
#include "communication/ActionMonitor.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace tolvan::test_support {

// Every action published while it exists, as copies, in delivery order (on the thread that
// delivers the bus).
class RecordedActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override { m_actions.push_back(action.clone()); }

    template <typename T>
    std::vector<const T*> of() const
    {
        std::vector<const T*> found;
        for (const auto& action : m_actions) {
            if (const auto* typed = dynamic_cast<const T*>(action.get())) {
                found.push_back(typed);
            }
        }
        return found;
    }
    std::size_t size() const { return m_actions.size(); }

private:
    std::vector<std::unique_ptr<communication::Action>> m_actions;
};

}  // namespace tolvan::test_support
