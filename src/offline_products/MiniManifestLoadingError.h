#pragma once

#include "error_handling/TracedError.h"

#include <exception>
#include <string>

namespace tolvan::offline_products {

// A game's mini manifest could not be read or does not describe the game.
class MiniManifestLoadingError : public error_handling::TracedError {
public:
    explicit MiniManifestLoadingError(const std::string& message) : TracedError(message) {}
    MiniManifestLoadingError(const std::string& message, const std::exception& root) : TracedError(message, root) {}
};

}  // namespace tolvan::offline_products
