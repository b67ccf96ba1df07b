#pragma once

#include "error_handling/TracedError.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <functional>
#include <vector>

namespace tolvan::plugin_platform::internals {

// Every element of the array as an object handed to parseElement, in order. The first element that
// is no object or that the parser rejects ends the whole parse with that error; a null array throws
// Poco::NullPointerException. Nothing partial is returned.
template <typename T>
std::vector<T> fromJsonArray(const Poco::SharedPtr<Poco::JSON::Array>& array,
                             const std::function<T(const Poco::SharedPtr<Poco::JSON::Object>&)>& parseElement)
{
    if (array.isNull()) {
        throw Poco::NullPointerException("fromJsonArray");
    }
    std::vector<T> elements;
    elements.reserve(array->size());
    for (std::size_t index = 0; index < array->size(); ++index) {
        elements.push_back(parseElement(json::extractObject<error_handling::TracedError>("Json Array", *array, index)));
    }
    return elements;
}

}  // namespace tolvan::plugin_platform::internals
