#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <string>

namespace tolvan::scheduling {

// The identity of a unique task: its name and the release key of its product.
struct ScheduledTaskId {
    std::string taskName;
    fundamentals::GameReleaseKey releaseKey;

    // "UninstallProductTask(qov_42)".
    std::string str() const { return taskName + "(" + releaseKey.str() + ")"; }

    friend bool operator==(const ScheduledTaskId& left, const ScheduledTaskId& right)
    {
        return left.taskName == right.taskName && left.releaseKey == right.releaseKey;
    }
    friend bool operator<(const ScheduledTaskId& left, const ScheduledTaskId& right)
    {
        if (left.taskName != right.taskName) {
            return left.taskName < right.taskName;
        }
        return left.releaseKey < right.releaseKey;
    }
};

}  // namespace tolvan::scheduling
