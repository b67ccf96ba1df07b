#include "security/ObfuscatedString.h"

#include "error_handling/TracedError.h"
#include "fundamentals/PathAlgorithms.h"
#include "service_library/ApplicationEnvironment.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace tolvan::security {

using error_handling::TracedError;

ObfuscatedString::ObfuscatedString(std::vector<std::uint8_t> key, std::vector<Pair> obfuscated)
    : m_key(std::move(key)), m_obfuscated(std::move(obfuscated))
{
    if (m_key.empty()) {
        throw TracedError("The string key cannot be empty.");
    }
}

std::string ObfuscatedString::deobfuscate() const
{
    std::string text(m_obfuscated.size(), '\0');
    for (const auto& [position, value] : m_obfuscated) {
        if (position >= text.size()) {
            throw TracedError("The obfuscated string names position " + std::to_string(position) +
                              " outside its length " + std::to_string(text.size()) + ".");
        }
        const std::uint8_t keyByte = m_key[position % m_key.size()];
        text[position] = static_cast<char>(keyByte ^ (position & 0xFF) ^ (value & 0xFF));
    }
    return text;
}

namespace {

[[noreturn]] void throwUnusable(const std::string& filePath, const std::string& reason)
{
    throw TracedError("The key configuration file '" + filePath + "' " + reason);
}

std::uint16_t toPairMember(const Poco::Dynamic::Var& value, const std::string& filePath)
{
    if (!value.isInteger()) {
        throwUnusable(filePath, "holds a pair member that is not a whole number.");
    }
    const auto number = value.convert<long long>();
    if (number < 0 || number > std::numeric_limits<std::uint16_t>::max()) {
        throwUnusable(filePath, "holds a pair member outside 0 to 65535.");
    }
    return static_cast<std::uint16_t>(number);
}

}  // namespace

ObfuscatedString ObfuscatedString::readFrom(const std::string& filePath)
{
    std::ifstream file(filePath, std::ios::binary);
    if (!file) {
        throwUnusable(filePath, "cannot be read.");
    }
    std::ostringstream content;
    content << file.rdbuf();
    Poco::JSON::Object::Ptr object;
    try {
        object = Poco::JSON::Parser().parse(content.str()).extract<Poco::JSON::Object::Ptr>();
    } catch (const std::exception&) {
        // The parser's message may quote the secret, so it stays out of the error.
        object = nullptr;
    }
    if (!object) {
        throwUnusable(filePath, "is not a JSON object.");
    }
    const Poco::Dynamic::Var keyValue = object->get("key");
    if (keyValue.isEmpty() || !keyValue.isString()) {
        throwUnusable(filePath, "has no text member 'key'.");
    }
    std::vector<std::uint8_t> key;
    try {
        std::istringstream encoded(keyValue.extract<std::string>());
        Poco::Base64Decoder decoder(encoded);
        key.assign(std::istreambuf_iterator<char>(decoder), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        throwUnusable(filePath, "has a member 'key' that is not Base64.");
    }
    const Poco::JSON::Array::Ptr pairs = object->getArray("obfuscated");
    if (!pairs) {
        throwUnusable(filePath, "has no array member 'obfuscated'.");
    }
    std::vector<Pair> obfuscated;
    obfuscated.reserve(pairs->size());
    for (std::size_t index = 0; index < pairs->size(); ++index) {
        const Poco::JSON::Array::Ptr pair = pairs->getArray(static_cast<unsigned>(index));
        if (!pair || pair->size() != 2) {
            throwUnusable(filePath, "holds an element of 'obfuscated' that is not a pair.");
        }
        obfuscated.emplace_back(toPairMember(pair->get(0), filePath), toPairMember(pair->get(1), filePath));
    }
    return ObfuscatedString(std::move(key), std::move(obfuscated));
}

const ObfuscatedString& messageKey()
{
    static const ObfuscatedString key = ObfuscatedString::readFrom(fundamentals::path_algorithms::appendPath(
        ApplicationEnvironment::GetResourceDirectoryPath(), messageKeyFileName));
    return key;
}

}  // namespace tolvan::security
