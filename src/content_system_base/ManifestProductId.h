#pragma once

#include "fundamentals/ProductId.h"

#include <string>

namespace tolvan::content_system_base {

// A product id read from a manifest, which later names folders and support files: only a plain
// decimal number (digits only, at most 20 of them) is one. Anything else throws
// ManifestParsingError naming the id and `context` (the object it was read from), before any path
// is built from it.
fundamentals::ProductId manifestProductId(const std::string& text, const std::string& context);

}  // namespace tolvan::content_system_base
