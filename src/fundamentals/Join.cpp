#include "fundamentals/Join.h"

namespace tolvan::fundamentals::string_algorithms {

std::string join(const std::vector<std::string>& values, std::string_view separator)
{
    return join(values.begin(), values.end(), separator);
}

}  // namespace tolvan::fundamentals::string_algorithms
