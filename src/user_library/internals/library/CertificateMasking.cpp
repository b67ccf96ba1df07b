#include "user_library/internals/library/CertificateMasking.h"

#include "fundamentals/StringAlgorithms.h"
#include "json/TextBounds.h"
#include "json/internals/MessageText.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <exception>

namespace tolvan::user_library::internals::library {

std::string bodyQuoteForMessage(std::string_view body)
{
    std::string quote;
    try {
        // An answer of the service like any other: its document is built only within the bounds
        // of an answer.
        const Poco::Dynamic::Var parsed =
            json::parseBoundedText(std::string(body), json::answerTextBounds, "The library service's answer");
        if (parsed.type() == typeid(Poco::JSON::Object::Ptr) && !parsed.extract<Poco::JSON::Object::Ptr>().isNull()) {
            // The message text masks every sensitive name at any depth, certificates among them.
            quote = json::internals::objectTextForMessage(*parsed.extract<Poco::JSON::Object::Ptr>());
        } else if (parsed.type() == typeid(Poco::JSON::Array::Ptr) &&
                   !parsed.extract<Poco::JSON::Array::Ptr>().isNull()) {
            quote = json::internals::arrayTextForMessage(*parsed.extract<Poco::JSON::Array::Ptr>());
        } else {
            quote = std::string(body);
        }
    } catch (const json::TextBoundError& error) {
        // Neither read nor masked: nothing of it is quoted, only what it passed.
        quote = error.message();
    } catch (const std::exception&) {
        // Poco's parse errors among them.
        quote = std::string(body);
    }
    return fundamentals::string_algorithms::truncate(quote, maximalBodyQuoteLength, "...");
}

}  // namespace tolvan::user_library::internals::library
