#pragma once

#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Lists made into one text: the element texts in iteration order with the caller's separator
// between them, written byte for byte without quoting. A failing element text propagates.
namespace tolvan::fundamentals::string_algorithms {

// Each element as its stream operator writes it.
template <typename Iterator>
std::string join(const Iterator& first, const Iterator& last, std::string_view separator)
{
    if (first == last) {
        return {};
    }
    std::ostringstream stream;
    Iterator position = first;
    stream << *position;
    for (++position; position != last; ++position) {
        stream << separator << *position;
    }
    return stream.str();
}

// Each element's text given by the projection (a function, member-function pointer, function
// object or typeSafeGet) returning a string or a reference to one.
template <typename Iterator, typename Projection>
std::string join(const Iterator& first, const Iterator& last, std::string_view separator, const Projection& projection)
{
    if (first == last) {
        return {};
    }
    Iterator position = first;
    if (std::next(position) == last) {
        return std::string(std::invoke(projection, *position));
    }
    std::ostringstream stream;
    stream << std::invoke(projection, *position);
    for (++position; position != last; ++position) {
        stream << separator << std::invoke(projection, *position);
    }
    return stream.str();
}

std::string join(const std::vector<std::string>& values, std::string_view separator);

}  // namespace tolvan::fundamentals::string_algorithms
