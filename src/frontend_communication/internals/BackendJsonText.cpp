#include "frontend_communication/internals/BackendJsonText.h"

#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <sstream>

namespace tolvan::frontend_communication::internals {

std::string reserializedBackendJson(const std::string& text, std::string_view what)
{
    if (text.empty()) {
        return "{}";
    }
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var value = parser.parse(text);
        std::ostringstream written;
        Poco::JSON::Stringifier::condense(value, written);
        return written.str();
    } catch (const Poco::Exception& error) {
        service_library::Logger::Warning("The {} from the backend is no valid JSON ({}); the page gets {{}} instead.",
                                         what, error.displayText());
        return "{}";
    }
}

}  // namespace tolvan::frontend_communication::internals
