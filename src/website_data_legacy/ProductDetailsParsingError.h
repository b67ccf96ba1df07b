#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/ProductId.h"

#include <exception>
#include <string>

namespace tolvan::website_data_legacy {

// Thrown when a store answer cannot be read into product details. It names the product whose
// details failed; the id is empty when reading the id itself failed.
class ProductDetailsParsingError : public error_handling::TracedError {
public:
    ProductDetailsParsingError() = default;
    ProductDetailsParsingError(std::string message, fundamentals::ProductId productId);
    ProductDetailsParsingError(std::string message, const std::exception& root, fundamentals::ProductId productId);

    const fundamentals::ProductId& productId() const { return m_productId; }

private:
    fundamentals::ProductId m_productId;
};

}  // namespace tolvan::website_data_legacy
