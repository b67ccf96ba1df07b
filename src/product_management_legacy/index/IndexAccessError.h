#pragma once

#include "error_handling/TracedError.h"

#include <exception>
#include <string>

namespace tolvan::product_management_legacy::index {

// The product index of earlier versions could not be read or written.
class IndexAccessError : public error_handling::TracedError {
public:
    explicit IndexAccessError(const std::string& message) : TracedError(message) {}
    IndexAccessError(const std::string& message, const std::exception& root) : TracedError(message, root) {}
};

}  // namespace tolvan::product_management_legacy::index
