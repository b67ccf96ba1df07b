#pragma once

#include "fundamentals/ProductId.h"

#include <fmt/core.h>

#include <iosfwd>
#include <string>

namespace tolvan::client_base {

// Identifies one extra (a goody: a downloadable bonus item) of one product. The goody id is never
// empty and has no surrounding white space once constructed; only `Empty` and moved-from values are
// empty.
class ExtrasId {
public:
    static const ExtrasId Empty;

    // Trims the goody id; throws a TracedError when the product id or the trimmed goody id is empty
    // (the product id is checked first).
    ExtrasId(fundamentals::ProductId productId, const std::string& goodyId);

    const fundamentals::ProductId& productId() const { return m_productId; }
    const std::string& goodyId() const { return m_goodyId; }
    bool empty() const { return m_goodyId.empty(); }

private:
    struct Unchecked {};
    ExtrasId(Unchecked);

    fundamentals::ProductId m_productId;
    std::string m_goodyId;
};

bool operator==(const ExtrasId& left, const ExtrasId& right);
bool operator!=(const ExtrasId& left, const ExtrasId& right);
// By the product id's text, byte by byte, then by the goody id.
bool operator<(const ExtrasId& left, const ExtrasId& right);
std::ostream& operator<<(std::ostream& stream, const ExtrasId& id);

}  // namespace tolvan::client_base

// "<goody id> (<product id>)"; takes no format specification.
template <>
struct fmt::formatter<tolvan::client_base::ExtrasId> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    format_context::iterator format(const tolvan::client_base::ExtrasId& id, format_context& context) const;
};
