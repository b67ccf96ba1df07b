#pragma once

// Header only: the test executables that include it link Poco's JSON library.

#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <sstream>
#include <string>

namespace tolvan::test_support {

// JSON text as the parser reads it, compact and with object keys sorted: two texts of one document
// give the same result whatever their spacing and key order, so bodies compare as parsed JSON.
// The empty text stays empty; text that is no JSON throws the parser's exception.
inline std::string canonicalJson(const std::string& text)
{
    if (text.empty()) {
        return text;
    }
    std::ostringstream stream;
    Poco::JSON::Stringifier::stringify(Poco::JSON::Parser().parse(text), stream);
    return stream.str();
}

}  // namespace tolvan::test_support
