#pragma once

#include "error_handling/TracedError.h"

#include <exception>
#include <string>

namespace tolvan::fundamentals {

// The error of the text utilities: "Failed performing an operation upon the string: " and the text
// concerned (or a sentence saying why it cannot be shown).
class StringError : public error_handling::TracedError {
public:
    explicit StringError(const std::string& text);
    StringError(const std::string& text, const std::exception& root);
};

}  // namespace tolvan::fundamentals
