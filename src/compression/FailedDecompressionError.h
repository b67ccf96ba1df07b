#pragma once

#include "error_handling/TracedError.h"

#include <string>

namespace tolvan::compression {

// Every failure of a decompressing function: damaged or foreign data, an output larger than
// allowed, a target that could not be written completely.
class FailedDecompressionError : public error_handling::TracedError {
public:
    explicit FailedDecompressionError(const std::string& message);
    FailedDecompressionError(const std::string& message, const std::exception& root);
};

}  // namespace tolvan::compression
