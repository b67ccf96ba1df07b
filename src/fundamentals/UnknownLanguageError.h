#pragma once

#include "error_handling/TracedError.h"

namespace tolvan::fundamentals::language {

// Thrown when a language code matches no row of the language table.
class UnknownLanguageError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

}  // namespace tolvan::fundamentals::language
