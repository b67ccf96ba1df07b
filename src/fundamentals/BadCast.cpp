/*
 * Moves the caller's message into the traced base error.
 */
#include "fundamentals/BadCast.h"

#include <utility>

namespace tolvan::fundamentals {

BadCast::BadCast(std::string message) : TracedError(std::move(message)) {}

}  // namespace tolvan::fundamentals
