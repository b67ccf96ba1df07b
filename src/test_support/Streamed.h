#pragma once

#include <sstream>
#include <string>

namespace tolvan::test_support {

// What a value's stream operator writes, for comparing with its other text forms.
template <typename T>
std::string streamed(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

}  // namespace tolvan::test_support
