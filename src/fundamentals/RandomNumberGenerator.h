#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace tolvan::fundamentals {

namespace internals {
// One value of the process-wide system random device ("/dev/urandom"), read under its mutex.
std::uint64_t randomDeviceSeed();
}  // namespace internals

// Integers drawn uniformly from [minimum, maximum], both ends included, by a 64-bit Mersenne
// Twister seeded once, at construction, with one value of the system random device. Any thread may
// draw; the engine is guarded by the generator's own mutex.
template <typename T>
class RandomNumberGenerator {
public:
    RandomNumberGenerator(T minimum, T maximum)
        : m_engine(internals::randomDeviceSeed()), m_distribution(minimum, maximum)
    {
    }

    T operator()()
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_distribution(m_engine);
    }
    T next() { return (*this)(); }

    T minimum() const { return m_distribution.min(); }
    T maximum() const { return m_distribution.max(); }

private:
    std::mutex m_mutex;
    std::mt19937_64 m_engine;
    std::uniform_int_distribution<T> m_distribution;
};

}  // namespace tolvan::fundamentals
