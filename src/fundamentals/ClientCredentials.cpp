#include "fundamentals/ClientCredentials.h"

#include "error_handling/TracedError.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tolvan::fundamentals {

namespace {

bool isOfForm(const std::string& text, std::size_t length, bool (*allowed)(char))
{
    return text.size() == length && std::all_of(text.begin(), text.end(), allowed);
}

bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowerHexDigit(char c)
{
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f');
}

std::string memberText(const Poco::JSON::Object& object, const std::string& name, const std::string& filePath)
{
    const auto value = object.get(name);
    if (value.isEmpty() || !value.isString()) {
        throw error_handling::TracedError("The client configuration file '" + filePath + "' has no text member '" +
                                          name + "'.");
    }
    return value.extract<std::string>();
}

}  // namespace

ClientCredentials ClientCredentials::readFrom(const std::string& filePath)
{
    std::ifstream file(filePath, std::ios::binary);
    if (!file) {
        throw error_handling::TracedError("Cannot read the client configuration file '" + filePath + "'.");
    }
    std::ostringstream content;
    content << file.rdbuf();
    Poco::JSON::Object::Ptr object;
    try {
        object = Poco::JSON::Parser().parse(content.str()).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
        // The parser's message may quote the file's text, so it stays out of the error.
        object = nullptr;
    } catch (const std::exception&) {
        object = nullptr;
    }
    if (!object) {
        throw error_handling::TracedError("The client configuration file '" + filePath + "' is not a JSON object.");
    }
    ClientCredentials credentials{memberText(*object, "clientId", filePath),
                                  memberText(*object, "clientSecret", filePath)};
    if (!isOfForm(credentials.clientId, 17, &isDecimalDigit)) {
        throw error_handling::TracedError("The client id in '" + filePath + "' is not 17 decimal digits.");
    }
    if (!isOfForm(credentials.clientSecret, 64, &isLowerHexDigit)) {
        throw error_handling::TracedError("The client secret in '" + filePath +
                                          "' is not 64 lower-case hexadecimal characters.");
    }
    return credentials;
}

}  // namespace tolvan::fundamentals
