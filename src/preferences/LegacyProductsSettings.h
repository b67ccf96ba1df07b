#pragma once

namespace tolvan::fundamentals {
class ProductId;
}

namespace tolvan::preferences::legacy {

// Whether the legacy per-product settings file "ProductsSettings.json" (machine-wide root) leaves
// automatic updates on for the product: false only when its entry holds "autoUpdate" with a value
// other than 1. Every problem (no file, bad JSON, no entry) gives true. Any thread.
bool autoUpdateEnabledForProduct(const fundamentals::ProductId& productId);

}  // namespace tolvan::preferences::legacy
