#pragma once

#include <stdexcept>
#include <string>

namespace tolvan::test_support {

// The message of the std::logic_error that `call` throws, or "no std::logic_error".
template <typename Call>
std::string logicErrorOf(Call&& call)
{
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "no std::logic_error";
}

}  // namespace tolvan::test_support
