#pragma once

#include "fundamentals/ProductId.h"

#include <string>

namespace tolvan::user_library {

// The folder that holds the screenshots of an installed product: the screenshots folder joined with
// the mini-manifest's product name made safe for a file name. Empty when the product is not
// installed, its mini-manifest cannot be read, or the name leaves no folder name of its own.
std::string screenshotLocation(const fundamentals::ProductId& productId);
// Whether that folder exists; false without a file-system call when there is no location.
bool screenshotLocationExists(const fundamentals::ProductId& productId);

}  // namespace tolvan::user_library
