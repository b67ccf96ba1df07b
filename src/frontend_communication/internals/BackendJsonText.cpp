#include "frontend_communication/internals/BackendJsonText.h"

#include "service_library/Logger.h"
#include "json/TextBounds.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <sstream>

namespace tolvan::frontend_communication::internals {

std::string reserializedBackendJson(const std::string& text, std::string_view what)
{
    if (text.empty()) {
        return "{}";
    }
    try {
        const Poco::Dynamic::Var value = json::parseBoundedText(text, json::answerTextBounds, "The backend's answer");
        std::ostringstream written;
        Poco::JSON::Stringifier::condense(value, written);
        return written.str();
    } catch (const json::TextBoundError& error) {
        service_library::Logger::Warning("The {} from the backend was refused ({}); the page gets {{}} instead.", what,
                                         error.message());
        return "{}";
    } catch (const Poco::Exception& error) {
        service_library::Logger::Warning("The {} from the backend is no valid JSON ({}); the page gets {{}} instead.",
                                         what, error.displayText());
        return "{}";
    }
}

}  // namespace tolvan::frontend_communication::internals
