#pragma once

#include "error_handling/TracedError.h"

#include <string>

namespace tolvan::fundamentals {

// A checked downcast found that the object behind a pointer is not of the requested type (or
// that there is no object at all).
class BadCast : public error_handling::TracedError {
public:
    explicit BadCast(std::string message);
};

}  // namespace tolvan::fundamentals
