#pragma once

#include "error_handling/TracedError.h"

#include <exception>
#include <string>

namespace tolvan::product_management_legacy::index {

// Every failure of reading, converting or writing the legacy index of installed products.
class IndexAccessError : public error_handling::TracedError {
public:
    explicit IndexAccessError(const std::string& message);
    IndexAccessError(const std::string& message, const std::exception& root);
};

}  // namespace tolvan::product_management_legacy::index
