#include "user_library/pullers/AnswerJson.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

#include <typeinfo>

namespace tolvan::user_library::internals {

AnswerJsonRoot readAnswerJsonRoot(const std::string& text)
{
    AnswerJsonRoot root;
    Poco::Dynamic::Var parsed;
    try {
        parsed = Poco::JSON::Parser().parse(text);
    } catch (const Poco::Exception&) {
        root.kind = Poco::trim(text) == "null" ? AnswerJsonRoot::Kind::Null : AnswerJsonRoot::Kind::NoObject;
        return root;
    }
    if (parsed.isEmpty()) {
        root.kind = AnswerJsonRoot::Kind::Null;
    } else if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
        root.object = parsed.extract<Poco::JSON::Object::Ptr>();
        root.kind = root.object.isNull() ? AnswerJsonRoot::Kind::Null : AnswerJsonRoot::Kind::Object;
    }
    return root;
}

}  // namespace tolvan::user_library::internals
