#pragma once

#include "fundamentals/PauseReason.h"

#include <set>

namespace tolvan::fundamentals {

// The reasons for which a group of tasks is currently paused, each at most once, in ascending
// order. A plain value: the group's PauseSignal is raised exactly while this set is not empty.
class PauseState : public std::set<PauseReason> {
public:
    using std::set<PauseReason>::set;

    // Whether at least one reason is in force.
    bool isSet() const { return !empty(); }
};

}  // namespace tolvan::fundamentals
