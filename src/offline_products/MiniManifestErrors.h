#pragma once

#include "error_handling/TracedError.h"

#include <exception>
#include <string>

namespace tolvan::offline_products {

// Any failure to load the mini-manifests of an installation; callers catch this one.
class MiniManifestLoadingError : public error_handling::TracedError {
public:
    explicit MiniManifestLoadingError(std::string message) : TracedError(std::move(message)) {}
    MiniManifestLoadingError(std::string message, const std::exception& root) : TracedError(std::move(message), root) {}
};

// The installation holds no readable mini-manifest at all.
class NoMiniManifestFoundError : public MiniManifestLoadingError {
public:
    using MiniManifestLoadingError::MiniManifestLoadingError;
};

}  // namespace tolvan::offline_products
