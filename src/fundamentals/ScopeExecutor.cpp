/*
 * Runs the stored action once, in the destructor of whichever executor still holds it after moves.
 */
#include "fundamentals/ScopeExecutor.h"

#include "service_library/Logger.h"

#include <exception>

namespace tolvan::fundamentals {

using service_library::Logger;

ScopeExecutor::ScopeExecutor(std::string name, Action action) : m_name(std::move(name)), m_action(std::move(action)) {}

ScopeExecutor::ScopeExecutor(ScopeExecutor&& other) noexcept
    : m_name(std::move(other.m_name)), m_action(std::move(other.m_action))
{
    // A moved-from std::function is left in an unspecified state; make sure it is empty.
    other.m_action = nullptr;
}

ScopeExecutor::~ScopeExecutor()
{
    // Calling an empty std::function would throw and be logged as an error, so moved-from
    // executors leave here silently.
    if (!m_action) {
        return;
    }
    try {
        Logger::Debug("Executing '{}'.", m_name);
        m_action();
    } catch (const std::exception& error) {
        Logger::Error("Error while destroying '{}'. {}", m_name, error.what());
    } catch (...) {
        // Catches exceptions not derived from std::exception; one leaving a destructor would
        // terminate the program.
        Logger::Error("Unknown error while destroying '{}'!", m_name);
    }
}

}  // namespace tolvan::fundamentals
