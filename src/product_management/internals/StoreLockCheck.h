#pragma once

namespace tolvan::fundamentals {
class ProductId;
}

namespace tolvan::product_management {
class ProductLock;
}

namespace tolvan::product_management::internals {

// Throws ProductLockError ("An invalid lock, … was provided when storing installed product …")
// unless `lock` is active on the product. Takes and releases the locker's mutex only.
void requireStoreLock(const ProductLock& lock, const fundamentals::ProductId& productId);

}  // namespace tolvan::product_management::internals
