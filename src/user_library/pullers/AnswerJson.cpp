/*
 * Parses a backend answer and sorts its root into object, null or neither, so that callers switch
 * on a kind and need not handle parser exceptions.
 */
#include "user_library/pullers/AnswerJson.h"

#include "service_library/Logger.h"
#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/String.h>

#include <typeinfo>

namespace tolvan::user_library::internals {

AnswerJsonRoot readAnswerJsonRoot(const std::string& text)
{
    // Starts as NoObject, which stays for a root that parses but matches no branch below, such as
    // the array [1].
    AnswerJsonRoot root;
    Poco::Dynamic::Var parsed;
    try {
        // The backend's answer is built as a document only within the bounds of an answer.
        parsed = json::parseBoundedText(text, json::answerTextBounds, "A backend answer");
    } catch (const json::TextBoundError& error) {
        service_library::Logger::Error("{}", error.message());
        root.kind = AnswerJsonRoot::Kind::NoObject;
        return root;
    } catch (const Poco::Exception&) {
        // The trimmed text is compared exactly: " null " gives Null, while "NULL" or "nul" gives
        // NoObject.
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
