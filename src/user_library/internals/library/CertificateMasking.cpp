#include "user_library/internals/library/CertificateMasking.h"

#include "fundamentals/StringAlgorithms.h"
#include "logging/Obfuscation.h"
#include "json/internals/MessageText.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <exception>

namespace tolvan::user_library::internals::library {

namespace {

constexpr std::string_view certificateKey = "certificate";

Poco::Dynamic::Var certificatesMaskedIn(const Poco::Dynamic::Var& value);

Poco::JSON::Array certificatesMaskedInArray(const Poco::JSON::Array& array)
{
    Poco::JSON::Array copy;
    for (const auto& element : array) {
        copy.add(certificatesMaskedIn(element));
    }
    return copy;
}

Poco::Dynamic::Var certificatesMaskedIn(const Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto& object = value.extract<Poco::JSON::Object::Ptr>();
        if (!object.isNull()) {
            return Poco::JSON::Object::Ptr(new Poco::JSON::Object(withCertificatesMasked(*object)));
        }
    } else if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        const auto& array = value.extract<Poco::JSON::Array::Ptr>();
        if (!array.isNull()) {
            return Poco::JSON::Array::Ptr(new Poco::JSON::Array(certificatesMaskedInArray(*array)));
        }
    }
    return value;
}

}  // namespace

std::string maskedCertificate(std::string_view certificate)
{
    return logging::obfuscation::maskSecret(certificate);
}

Poco::JSON::Object withCertificatesMasked(const Poco::JSON::Object& object)
{
    Poco::JSON::Object copy(Poco::JSON_PRESERVE_KEY_ORDER);
    for (const auto& [name, value] : object) {
        if (name == certificateKey && !value.isEmpty()) {
            // Whatever its type: a number or an object in its place is the service's mistake,
            // not a reason to show it.
            copy.set(name, maskedCertificate(value.isString() ? value.extract<std::string>() : value.toString()));
        } else {
            copy.set(name, certificatesMaskedIn(value));
        }
    }
    return copy;
}

std::string bodyQuoteForMessage(std::string_view body)
{
    std::string quote;
    try {
        const Poco::Dynamic::Var parsed = Poco::JSON::Parser().parse(std::string(body));
        if (parsed.type() == typeid(Poco::JSON::Object::Ptr) && !parsed.extract<Poco::JSON::Object::Ptr>().isNull()) {
            // The message text masks every sensitive name at any depth, certificates among them.
            quote = json::internals::objectTextForMessage(*parsed.extract<Poco::JSON::Object::Ptr>());
        } else if (parsed.type() == typeid(Poco::JSON::Array::Ptr) &&
                   !parsed.extract<Poco::JSON::Array::Ptr>().isNull()) {
            quote = json::internals::arrayTextForMessage(*parsed.extract<Poco::JSON::Array::Ptr>());
        } else {
            quote = std::string(body);
        }
    } catch (const std::exception&) {
        // Poco's parse errors among them.
        quote = std::string(body);
    }
    return fundamentals::string_algorithms::truncate(quote, maximalBodyQuoteLength, "...");
}

}  // namespace tolvan::user_library::internals::library
