#pragma once

#include "test_support/MachineSlowness.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace tolvan::test_support::run_acceptance {

// The watch of a client's stop, from just before it is asked to the client's end: the stop's
// bound (5 s whatever another program holds) is checked from what the client logged of each of
// its steps, in the client's own terms (test_support/StopAccount.h), never from the wall time
// alone. Made before the stop is asked; `asked` may be moved to the moment the client took it.
class StopWatch {
public:
    explicit StopWatch(RunRoot& root);

    std::chrono::steady_clock::time_point asked;

    // Once the client has ended: expects every step of its stop to have kept its bound and the stop
    // to have counted less than `bound`; returns what it counted.
    std::chrono::milliseconds expectWithinBound(std::chrono::milliseconds bound = std::chrono::seconds(5));

private:
    RunRoot& m_root;
    const std::size_t m_fromLine;
    SlownessWatch m_slowness;
};

}  // namespace tolvan::test_support::run_acceptance
