#pragma once

#include <cstdint>

namespace tolvan::cloud_storage {

// Whether the user takes part in cloud saves under a rollout of `threshold` thousandths of the
// users: 0 admits nobody, 1000 or more everybody, any other value the users whose id modulo 1000
// is at most the threshold. Logs the decision. Any thread.
bool isCloudSavesUserAllowed(const std::uint64_t& userId, std::uint16_t threshold);

}  // namespace tolvan::cloud_storage
