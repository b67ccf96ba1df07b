/*
 * Loads a whole legacy file into memory and yields its top-level object, with one null answer for
 * a failed open, a parse error or another kind of value.
 */
#include "preferences/internals/LegacyJson.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <fstream>
#include <sstream>

namespace tolvan::preferences::internals {

Poco::JSON::Object::Ptr readLegacyJsonObject(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var root = parser.parse(bytes.str());
        if (root.type() != typeid(Poco::JSON::Object::Ptr)) {
            return {};
        }
        return root.extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
        return {};
    }
}

long long legacyLeadingInteger(const std::string& text)
{
    std::istringstream stream(text);
    long long value = 0;
    // "12abc" gives 12 and "abc" gives 0; a number too large for long long fails the extraction
    // and gives 0 too.
    return stream >> value ? value : 0;
}

}  // namespace tolvan::preferences::internals
