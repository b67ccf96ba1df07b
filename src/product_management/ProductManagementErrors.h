#pragma once

#include "error_handling/TracedError.h"

#include <exception>
#include <string>

namespace tolvan::fundamentals {
class ProductId;
}

namespace tolvan::product_management {

// A product lock could not be taken, or a lock presented for a change does not hold the product.
class ProductLockError : public error_handling::TracedError {
public:
    // The message unchanged.
    explicit ProductLockError(const std::string& message);
    ProductLockError(const std::string& message, const std::exception& root);
    // "Failed locking product {id}." and, for a non-empty reason, a blank and the reason.
    ProductLockError(const fundamentals::ProductId& productId, const std::string& reason);
    // "Failed locking product {id}. {reason}" with the root exception.
    ProductLockError(const fundamentals::ProductId& productId, const std::string& reason, const std::exception& root);
};

// "The product '{id}' was not found. {reason}".
class ProductNotFoundError : public error_handling::TracedError {
public:
    ProductNotFoundError(const fundamentals::ProductId& productId, const std::string& reason);
    ProductNotFoundError(const fundamentals::ProductId& productId, const std::string& reason,
                         const std::exception& root);
};

// An uninstallation failed; the message unchanged.
class ProductUninstallError : public error_handling::TracedError {
public:
    explicit ProductUninstallError(const std::string& message);
    ProductUninstallError(const std::string& message, const std::exception& root);
};

}  // namespace tolvan::product_management
