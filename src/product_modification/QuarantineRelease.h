#pragma once

#include <string>

namespace tolvan::product_modification {

// Removes the quarantine mark of the item at the path (not of what a folder holds) and logs the
// outcome; never throws. Any thread.
void releaseQuarantineAtPath(const std::string& path);

}  // namespace tolvan::product_modification
