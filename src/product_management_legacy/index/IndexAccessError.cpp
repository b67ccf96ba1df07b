#include "product_management_legacy/index/IndexAccessError.h"

namespace tolvan::product_management_legacy::index {

IndexAccessError::IndexAccessError(const std::string& message) : TracedError(message) {}

IndexAccessError::IndexAccessError(const std::string& message, const std::exception& root) : TracedError(message, root)
{
}

}  // namespace tolvan::product_management_legacy::index
