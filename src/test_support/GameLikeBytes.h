#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace tolvan::test_support {

// Bytes that compress as game data does, to about a third: runs of repeated records mixed with
// noise. The same seed gives the same bytes.
inline std::string gameLikeBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(size);
    std::string record(64, '\0');
    while (bytes.size() < size) {
        if (random() % 4 == 0) {
            for (char& byte : record) {
                byte = static_cast<char>(random());
            }
        }
        const std::size_t repeats = 1 + random() % 3;
        for (std::size_t index = 0; index < repeats && bytes.size() < size; ++index) {
            bytes.append(record, 0, std::min(record.size(), size - bytes.size()));
            const std::uint32_t noise = random();
            bytes.append(reinterpret_cast<const char*>(&noise), std::min<std::size_t>(4, size - bytes.size()));
        }
    }
    return bytes;
}

}  // namespace tolvan::test_support
