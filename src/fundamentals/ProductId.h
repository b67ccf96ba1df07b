#pragma once

#include "fundamentals/ToString.h"
#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan::fundamentals {

class GameReleaseKey;

// The store's own product number, held as its decimal text. Nothing is checked on construction:
// any text, the empty one included, is an id. Compared and ordered by the text, byte by byte, so
// the order is not numeric ("10" before "9"). A plain value.
class ProductId {
public:
    static const ProductId Empty;

    ProductId() = default;
    explicit ProductId(std::string id) : m_id(std::move(id)) {}
    // The decimal text of the number.
    explicit ProductId(const std::uint64_t& number);
    // The key's id; throws a traced error for a key of any platform but the store's own.
    explicit ProductId(const GameReleaseKey& key);

    ProductId& operator=(const std::string& id);

    bool empty() const { return m_id.empty(); }
    const std::string& str() const { return m_id; }
    const char* c_str() const { return m_id.c_str(); }

    // The text as an unsigned decimal number (strtoull rules: leading white space and one sign
    // are accepted, conversion stops at the first non-digit); throws std::logic_error when there
    // are no digits or the number is out of range.
    std::uint64_t asNumber() const;

    friend bool operator==(const ProductId&, const ProductId&) = default;
    friend auto operator<=>(const ProductId&, const ProductId&) = default;

private:
    std::string m_id;
};

inline const ProductId ProductId::Empty{};

std::ostream& operator<<(std::ostream& stream, const ProductId& id);

namespace literals {
ProductId operator""_prodId(unsigned long long number);
ProductId operator""_prodId(const char* id, std::size_t length);
}  // namespace literals

}  // namespace tolvan::fundamentals

namespace tolvan::fundamentals::string_algorithms {
// The id text.
template <>
std::string toString<ProductId>(const ProductId& value);
}  // namespace tolvan::fundamentals::string_algorithms

// Hashes the id's number; an id that is no number is hashed as text, with a warning logged.
template <>
struct std::hash<tolvan::fundamentals::ProductId> {
    std::size_t operator()(const tolvan::fundamentals::ProductId& id) const noexcept;
};

// The text with the standard string specification; like a string, quoted inside ranges.
template <>
struct fmt::formatter<tolvan::fundamentals::ProductId> : fmt::formatter<std::string_view> {
    fmt::format_context::iterator format(const tolvan::fundamentals::ProductId& id, fmt::format_context& context) const;
};
