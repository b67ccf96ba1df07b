/*
 * Hands the failure's message, with or without the exception that caused it, on to the TracedError
 * base.
 */
#include "compression/FailedCompressionError.h"

namespace tolvan::compression {

FailedCompressionError::FailedCompressionError(const std::string& message) : TracedError(message) {}

FailedCompressionError::FailedCompressionError(const std::string& message, const std::exception& root)
    : TracedError(message, root)
{
}

}  // namespace tolvan::compression
