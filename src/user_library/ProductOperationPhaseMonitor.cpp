/*
 * Keeps a map from product id to current phase, in which a missing entry stands for the phase
 * None. Reading one product gives an empty Optional for a missing entry, which the free function
 * turns back into None for callers that need a plain value. Each call locks the mutex for itself,
 * so two calls in a row may see different states.
 */
#include "user_library/ProductOperationPhaseMonitor.h"

#include "fundamentals/SingletonInstance.h"

namespace tolvan::user_library {

void ProductOperationPhaseMonitor::setPhase(const fundamentals::ProductId& productId,
                                            scheduling::ProductOperationPhase phase)
{
    const std::lock_guard lock(m_mutex);
    // None is never stored, so idle products do not pile up and phases() lists only those with a
    // phase.
    if (phase == scheduling::ProductOperationPhase::None) {
        m_phases.erase(productId);
    } else {
        m_phases[productId] = phase;
    }
}

fundamentals::Optional<scheduling::ProductOperationPhase>
ProductOperationPhaseMonitor::phase(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_phases.find(productId);
    if (found == m_phases.end()) {
        return {};
    }
    return found->second;
}

std::map<fundamentals::ProductId, scheduling::ProductOperationPhase> ProductOperationPhaseMonitor::phases() const
{
    const std::lock_guard lock(m_mutex);
    return m_phases;
}

scheduling::ProductOperationPhase internals::productOperationPhase(const fundamentals::GameReleaseKey& key)
{
    return ProductOperationPhaseMonitor::Instance()
        .phase(fundamentals::ProductId(key))
        .valueOr(scheduling::ProductOperationPhase::None);
}

}  // namespace tolvan::user_library

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::user_library::ProductOperationPhaseMonitor, std::mutex>;
