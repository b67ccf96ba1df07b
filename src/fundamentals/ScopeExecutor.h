#pragma once

#include <functional>
#include <string>

namespace tolvan::fundamentals {

// Runs a named action when it goes out of scope. The action's failures are logged, never
// thrown out of the destructor. Belongs to one thread at a time.
class ScopeExecutor {
public:
    using Action = std::function<void()>;

    ScopeExecutor(std::string name, Action action);
    // The moved-from executor keeps no action and runs nothing.
    ScopeExecutor(ScopeExecutor&& other) noexcept;
    ScopeExecutor(const ScopeExecutor&) = delete;
    ScopeExecutor& operator=(const ScopeExecutor&) = delete;
    ScopeExecutor& operator=(ScopeExecutor&&) = delete;
    virtual ~ScopeExecutor();

private:
    std::string m_name;
    Action m_action;
};

}  // namespace tolvan::fundamentals
