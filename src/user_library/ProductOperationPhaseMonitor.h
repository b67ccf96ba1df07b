#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/Singleton.h"
#include "scheduling/JobRecords.h"

#include <map>
#include <mutex>

namespace tolvan::user_library {

// The current operation phase of every product that a job is working on, for the library to show.
// Process-wide; any thread; reads give copies.
class ProductOperationPhaseMonitor : public fundamentals::Singleton<ProductOperationPhaseMonitor, std::mutex> {
public:
    // Records the phase; the phase None removes the product's entry.
    void setPhase(const fundamentals::ProductId& productId, scheduling::ProductOperationPhase phase);
    fundamentals::Optional<scheduling::ProductOperationPhase> phase(const fundamentals::ProductId& productId) const;
    std::map<fundamentals::ProductId, scheduling::ProductOperationPhase> phases() const;

private:
    mutable std::mutex m_mutex;
    std::map<fundamentals::ProductId, scheduling::ProductOperationPhase> m_phases;
};

namespace internals {

// The monitor's phase of the product of the release key; None when no job works on it.
scheduling::ProductOperationPhase productOperationPhase(const fundamentals::GameReleaseKey& key);

}  // namespace internals

}  // namespace tolvan::user_library

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::user_library::ProductOperationPhaseMonitor, std::mutex>;
