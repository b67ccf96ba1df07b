#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolvan::bench {

// The median of the figures of a benchmark's rounds: a round spoilt by a busy moment of the
// machine moves it less than it would move a sum.
inline double roundsMedian(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace tolvan::bench
