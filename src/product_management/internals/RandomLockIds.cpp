#include "product_management/internals/RandomLockIds.h"

#include "fundamentals/RandomBytes.h"

#include <algorithm>

namespace tolvan::product_management::internals {

Poco::UUID RandomLockIds::next()
{
    if (m_used + idSize > m_block.size()) {
        fundamentals::fillWithSystemRandomBytes(m_block.data(), m_block.size());
        m_used = 0;
    }
    std::array<char, idSize> bytes{};
    for (std::size_t index = 0; index < idSize; ++index) {
        bytes[index] = static_cast<char>(m_block[m_used + index]);
    }
    // The bytes leave the block, so no id is handed out twice.
    std::fill_n(m_block.begin() + static_cast<std::ptrdiff_t>(m_used), idSize, 0);
    m_used += idSize;
    // Version 4 in the high nibble of the seventh byte, the RFC 4122 variant in the ninth.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0FU) | 0x40U);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3FU) | 0x80U);
    Poco::UUID id;
    id.copyFrom(bytes.data());
    return id;
}

}  // namespace tolvan::product_management::internals
