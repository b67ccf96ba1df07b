/*
 * Validates, compares, orders and prints the ids of extras. The public constructor enforces the
 * non-empty rule, and the private Unchecked one bypasses it to build Empty. Streaming goes through
 * the fmt formatter, so both give the same text.
 */
#include "client_base/ExtrasId.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::client_base {

// Initialised at run time, so initialisers of statics in other translation units must not rely on
// it.
const ExtrasId ExtrasId::Empty{Unchecked{}};

ExtrasId::ExtrasId(Unchecked) {}

ExtrasId::ExtrasId(fundamentals::ProductId productId, const std::string& goodyId)
    : m_productId(std::move(productId)), m_goodyId(fundamentals::string_algorithms::trim(goodyId))
{
    // The checks read the members, since productId has been moved from and goodyId is still
    // untrimmed. " 7 " is stored as "7", and blanks alone are rejected.
    if (m_productId.empty()) {
        throw error_handling::TracedError(
            fmt::format("The associated product ID for the goody '{}' cannot be empty.", m_goodyId));
    }
    if (m_goodyId.empty()) {
        throw error_handling::TracedError(
            fmt::format("The goody ID for the product '{}' cannot be empty.", m_productId));
    }
}

bool operator==(const ExtrasId& left, const ExtrasId& right)
{
    return left.productId().str() == right.productId().str() && left.goodyId() == right.goodyId();
}

bool operator!=(const ExtrasId& left, const ExtrasId& right)
{
    return !(left == right);
}

bool operator<(const ExtrasId& left, const ExtrasId& right)
{
    const std::string& leftProduct = left.productId().str();
    const std::string& rightProduct = right.productId().str();
    // Text order, not numeric: product "10" sorts before "9".
    if (leftProduct != rightProduct) {
        return leftProduct < rightProduct;
    }
    return left.goodyId() < right.goodyId();
}

std::ostream& operator<<(std::ostream& stream, const ExtrasId& id)
{
    return stream << fmt::format("{}", id);
}

}  // namespace tolvan::client_base

fmt::format_context::iterator
fmt::formatter<tolvan::client_base::ExtrasId>::format(const tolvan::client_base::ExtrasId& id,
                                                      format_context& context) const
{
    return fmt::format_to(context.out(), "{} ({})", id.goodyId(), id.productId());
}
