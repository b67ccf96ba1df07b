#include "product_management/ProductManagementErrors.h"

#include "fundamentals/ProductId.h"

#include <fmt/core.h>

namespace tolvan::product_management {

namespace {

std::string productLockErrorText(const fundamentals::ProductId& productId, const std::string& reason)
{
    return reason.empty() ? fmt::format("Failed locking product {}.", productId.str())
                          : fmt::format("Failed locking product {}. {}", productId.str(), reason);
}

std::string productNotFoundErrorText(const fundamentals::ProductId& productId, const std::string& reason)
{
    return fmt::format("The product '{}' was not found. {}", productId.str(), reason);
}

}  // namespace

ProductLockError::ProductLockError(const std::string& message) : TracedError(message) {}

ProductLockError::ProductLockError(const std::string& message, const std::exception& root) : TracedError(message, root)
{
}

ProductLockError::ProductLockError(const fundamentals::ProductId& productId, const std::string& reason)
    : TracedError(productLockErrorText(productId, reason))
{
}

ProductLockError::ProductLockError(const fundamentals::ProductId& productId, const std::string& reason,
                                   const std::exception& root)
    : TracedError(fmt::format("Failed locking product {}. {}", productId.str(), reason), root)
{
}

ProductNotFoundError::ProductNotFoundError(const fundamentals::ProductId& productId, const std::string& reason)
    : TracedError(productNotFoundErrorText(productId, reason))
{
}

ProductNotFoundError::ProductNotFoundError(const fundamentals::ProductId& productId, const std::string& reason,
                                           const std::exception& root)
    : TracedError(productNotFoundErrorText(productId, reason), root)
{
}

ProductUninstallError::ProductUninstallError(const std::string& message) : TracedError(message) {}

ProductUninstallError::ProductUninstallError(const std::string& message, const std::exception& root)
    : TracedError(message, root)
{
}

}  // namespace tolvan::product_management
