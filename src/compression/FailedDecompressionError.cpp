/*
 * Forwards a decompression failure's message, plus the root exception where one is given, to the
 * TracedError base class.
 */
#include "compression/FailedDecompressionError.h"

namespace tolvan::compression {

FailedDecompressionError::FailedDecompressionError(const std::string& message) : TracedError(message) {}

FailedDecompressionError::FailedDecompressionError(const std::string& message, const std::exception& root)
    : TracedError(message, root)
{
}

}  // namespace tolvan::compression
