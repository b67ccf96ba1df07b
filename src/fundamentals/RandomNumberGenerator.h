#pragma once

#include <mutex>
#include <random>

namespace tolvan::fundamentals {

// The process-wide random device ("/dev/urandom") and the mutex that guards it. Draw one value
// with the mutex held.
template <typename T>
struct RandomNumberGenerator {
    inline static std::random_device randomDevice_{"/dev/urandom"};
    inline static std::mutex randomDeviceMutex_;

    static T draw()
    {
        const std::lock_guard guard(randomDeviceMutex_);
        return static_cast<T>(randomDevice_());
    }
};

}  // namespace tolvan::fundamentals
