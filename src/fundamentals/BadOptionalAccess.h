#pragma once

#include "error_handling/TracedError.h"

namespace tolvan::fundamentals {

// Thrown when the value of an empty Optional is read.
class BadOptionalAccess : public error_handling::TracedError {
public:
    BadOptionalAccess();
};

}  // namespace tolvan::fundamentals
