#pragma once

#include "communication/Action.h"
#include "communication/ActionPublisherInterface.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvan::external_platforms::testing_support {

// The publisher a feature controller is given, keeping every action it publishes in order. Any
// thread may publish, as the platforms thread's queue allows.
class CopyingPublisher : public communication::ActionPublisherInterface {
public:
    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<communication::Action> action) override
    {
        const std::lock_guard lock(m_mutex);
        m_actions.push_back(std::move(action));
    }

    // Copies of the published actions of the type, in order.
    template <typename T>
    std::vector<T> of() const
    {
        const std::lock_guard lock(m_mutex);
        std::vector<T> found;
        for (const auto& action : m_actions) {
            if (const auto* typed = dynamic_cast<const T*>(action.get())) {
                found.push_back(*typed);
            }
        }
        return found;
    }
    std::size_t size() const
    {
        const std::lock_guard lock(m_mutex);
        return m_actions.size();
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_actions.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<communication::Action>> m_actions;
};

}  // namespace tolvan::external_platforms::testing_support
