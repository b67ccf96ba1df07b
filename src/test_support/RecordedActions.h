#pragma once

#include "communication/Action.h"
#include "communication/ActionMonitor.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace tolvan::test_support {

// The actions of type T among the recorded ones, in order.
template <typename T>
std::vector<const T*> actionsOfType(const std::vector<std::unique_ptr<communication::Action>>& actions)
{
    std::vector<const T*> found;
    for (const auto& action : actions) {
        if (const auto* typed = dynamic_cast<const T*>(action.get())) {
            found.push_back(typed);
        }
    }
    return found;
}

// Every action published while it exists, as copies, in delivery order (on the thread that
// delivers the bus).
class RecordedActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override { m_actions.push_back(action.clone()); }

    template <typename T>
    std::vector<const T*> of() const
    {
        return actionsOfType<T>(m_actions);
    }
    std::size_t size() const { return m_actions.size(); }

private:
    std::vector<std::unique_ptr<communication::Action>> m_actions;
};

}  // namespace tolvan::test_support
