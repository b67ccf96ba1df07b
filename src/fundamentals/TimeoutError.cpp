#include "fundamentals/TimeoutError.h"

namespace tolvan::fundamentals {

TimeoutError::TimeoutError() : TracedError("The waiting timeout was triggered.") {}

TimeoutError::~TimeoutError() = default;

}  // namespace tolvan::fundamentals
