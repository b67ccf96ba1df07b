#pragma once

#include <Poco/JSON/Object.h>

#include <string>

namespace tolvan::user_library::internals {

// The root of a backend answer that should be one JSON object.
struct AnswerJsonRoot {
    enum class Kind { Object, Null, NoObject };
    Kind kind = Kind::NoObject;
    Poco::JSON::Object::Ptr object;
};

// Never throws: a text that does not parse, or whose root is no object, is NoObject; a bare null
// (which the parser refuses, though it is JSON) is Null.
AnswerJsonRoot readAnswerJsonRoot(const std::string& text);

}  // namespace tolvan::user_library::internals
