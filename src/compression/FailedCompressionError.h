#pragma once

#include "error_handling/TracedError.h"

#include <string>

namespace tolvan::compression {

// Every failure of a compressing function (buffers, gzip files, zip archives).
class FailedCompressionError : public error_handling::TracedError {
public:
    explicit FailedCompressionError(const std::string& message);
    FailedCompressionError(const std::string& message, const std::exception& root);
};

}  // namespace tolvan::compression
