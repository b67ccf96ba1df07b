/*
 * Lets a manifest's product id through to the id type only once its text is known to be nothing
 * but digits.
 */
#include "content_system_base/ManifestProductId.h"

#include "content_system_base/ContentSystemErrors.h"

#include <algorithm>

namespace tolvan::content_system_base {

fundamentals::ProductId manifestProductId(const std::string& text, const std::string& context)
{
    // The limit counts characters, not magnitude: twenty nines pass, while twenty-one zeros are
    // refused.
    constexpr std::size_t longestDecimal = 20;
    const bool plain =
        !text.empty() && text.size() <= longestDecimal &&
        std::all_of(text.begin(), text.end(), [](char character) { return character >= '0' && character <= '9'; });
    if (!plain) {
        throw ManifestParsingError("The product id '" + text + "' of the " + context +
                                   " is not a plain decimal number.");
    }
    return fundamentals::ProductId(text);
}

}  // namespace tolvan::content_system_base
