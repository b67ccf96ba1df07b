#pragma once

#include "error_handling/TracedError.h"

#include <exception>
#include <string>

namespace tolvan::test_support {

// The message of what `call` throws (a TracedError's own message, else what()), or "no error".
template <typename Call>
std::string errorMessageOf(Call&& call)
{
    try {
        call();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace tolvan::test_support
