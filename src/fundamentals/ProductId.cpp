/*
 * Implements the conversions of an id that lives as text: numbers and store keys become text on
 * the way in, and streams, the formatter and toString hand that text out. Only asNumber parses it;
 * the hash builds on that and falls back to the text when parsing throws.
 */
#include "fundamentals/ProductId.h"

#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <ostream>
#include <stdexcept>

namespace tolvan::fundamentals {

ProductId::ProductId(const std::uint64_t& number) : m_id(std::to_string(number)) {}

ProductId::ProductId(const GameReleaseKey& key)
{
    if (key.platform() != known_platform::Qov) {
        throw error_handling::TracedError(fmt::format("Trying to convert non-QOV GRK '{}' to product ID", key));
    }
    m_id = key.platformProductId();
}

ProductId& ProductId::operator=(const std::string& id)
{
    // Equal text is left alone, so assigning an id's own str() back to it writes nothing.
    if (m_id != id) {
        m_id = id;
    }
    return *this;
}

std::uint64_t ProductId::asNumber() const
{
    try {
        // Both failures of stoull, no digits and out of range, become one logic_error that names
        // the text. A minus sign wraps instead of failing: "-1" gives 18446744073709551615.
        return std::stoull(m_id, nullptr, 10);
    } catch (const std::exception& error) {
        throw std::logic_error("Failed to convert '" + m_id + "' to a number: " + error.what());
    }
}

std::ostream& operator<<(std::ostream& stream, const ProductId& id)
{
    return stream << id.str();
}

namespace literals {

ProductId operator""_prodId(unsigned long long number)
{
    return ProductId(static_cast<std::uint64_t>(number));
}

ProductId operator""_prodId(const char* id, std::size_t length)
{
    // Passing the length keeps a zero byte inside the literal as part of the id.
    return ProductId(std::string(id, length));
}

}  // namespace literals

}  // namespace tolvan::fundamentals

std::size_t
std::hash<tolvan::fundamentals::ProductId>::operator()(const tolvan::fundamentals::ProductId& id) const noexcept
{
    try {
        // Equal ids have equal text and so equal hashes. "7" and "007" share a hash but compare
        // unequal, which hash containers allow.
        return std::hash<std::uint64_t>{}(id.asNumber());
    } catch (const std::exception& error) {
        tolvan::service_library::Logger::Warning("Failed to hash numeric product ID, hashing as a string instead. {}",
                                                 error.what());
    }
    return std::hash<std::string>{}(id.str());
}

fmt::format_context::iterator
fmt::formatter<tolvan::fundamentals::ProductId>::format(const tolvan::fundamentals::ProductId& id,
                                                        fmt::format_context& context) const
{
    return fmt::formatter<std::string_view>::format(id.str(), context);
}

template <>
std::string tolvan::fundamentals::string_algorithms::toString<tolvan::fundamentals::ProductId>(
    const tolvan::fundamentals::ProductId& value)
{
    return value.str();
}
