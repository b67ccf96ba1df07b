#pragma once

#include <Poco/UUID.h>

#include <array>
#include <cstddef>

namespace tolvan::product_management::internals {

// Random (version 4) UUIDs for lock ids, cut from a block of the operating system's random bytes
// that is drawn once per 256 ids: opening the random device for every id cost a tenth of the
// start-up's product loading. Not thread-safe; the locker calls it under its mutex.
class RandomLockIds {
public:
    Poco::UUID next();

private:
    static constexpr std::size_t idSize = 16;
    std::array<unsigned char, 256 * idSize> m_block{};
    std::size_t m_used = m_block.size();
};

}  // namespace tolvan::product_management::internals
