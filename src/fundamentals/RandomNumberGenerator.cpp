/*
 * Draws seeds from one random device shared by the whole process, with a mutex serialising the
 * reads.
 */
#include "fundamentals/RandomNumberGenerator.h"

namespace tolvan::fundamentals::internals {

std::uint64_t randomDeviceSeed()
{
    static std::mutex deviceMutex;
    static std::random_device device("/dev/urandom");
    const std::lock_guard<std::mutex> guard(deviceMutex);
    return device();
}

}  // namespace tolvan::fundamentals::internals
