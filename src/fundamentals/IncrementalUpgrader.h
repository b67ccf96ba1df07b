#pragma once

#include "service_library/Logger.h"

namespace tolvan::fundamentals {

// One step of a stored format from version N to N + 1: preparation, the step's own work and its
// completion, called in this order by the step loop below.
template <unsigned N>
class IncrementalUpgrader {
public:
    virtual ~IncrementalUpgrader() = default;

    virtual void pre() = 0;
    virtual void upgrade() = 0;
    virtual void post() = 0;
};

// Runs the steps N, N + 1, ..., Target - 1 of one format, each an Upgrader<K> built from `args`,
// constructed and destroyed one at a time. `version` is the stored version read once before the
// loop; steps below it are constructed and skipped. The count is the number of steps whose work
// ran. An exception of a step leaves the loop after the step is destroyed.
template <unsigned N, unsigned Target, template <unsigned> class Upgrader, typename... Args>
unsigned upgrade(unsigned version, Args&... args)
{
    if constexpr (N >= Target) {
        return 0;
    } else {
        if (version >= Target) {
            return 0;
        }
        unsigned ran = 0;
        {
            Upgrader<N> step(args...);
            if (version > N) {
                service_library::Logger::Debug("No upgrade needed as the current version, {}, is above version {}.",
                                               version, N);
            } else {
                service_library::Logger::Info("Upgrading from version {}.", N);
                step.pre();
                step.upgrade();
                step.post();
                service_library::Logger::Info("Upgraded to version {}.", N + 1);
                ran = 1;
            }
        }
        return ran + upgrade<N + 1, Target, Upgrader>(version, args...);
    }
}

}  // namespace tolvan::fundamentals
