#pragma once

#include "error_handling/TracedError.h"

#include <string>

namespace tolvan::fundamentals {

// A path part from outside the client that would leave the folder it must stay in.
class UnsafePathError : public error_handling::TracedError {
public:
    UnsafePathError(const std::string& base, const std::string& part, const std::string& reason);
};

}  // namespace tolvan::fundamentals
