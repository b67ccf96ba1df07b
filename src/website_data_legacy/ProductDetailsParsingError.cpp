#include "website_data_legacy/ProductDetailsParsingError.h"

#include <utility>

namespace tolvan::website_data_legacy {

ProductDetailsParsingError::ProductDetailsParsingError(std::string message, fundamentals::ProductId productId)
    : TracedError(std::move(message)), m_productId(std::move(productId))
{
}

ProductDetailsParsingError::ProductDetailsParsingError(std::string message, const std::exception& root,
                                                       fundamentals::ProductId productId)
    : TracedError(std::move(message), root), m_productId(std::move(productId))
{
}

}  // namespace tolvan::website_data_legacy
