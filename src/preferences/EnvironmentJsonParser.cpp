#include "preferences/EnvironmentJsonParser.h"

#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "service_library/Logger.h"
#include "json/Serializer.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

namespace tolvan::preferences {
namespace {

using service_library::Logger;

constexpr std::uint32_t defaultLoggingLevel = 6;
constexpr std::uint32_t defaultMaxLogFiles = 5;
constexpr std::uint32_t defaultMaxLogFileSize = 5;

bool isPresent(const Poco::JSON::Object& object, const std::string& key)
{
    return object.has(key) && !object.isNull(key);
}

std::uint32_t readUnsigned(const Poco::JSON::Object& object, const std::string& key, std::uint32_t fallback)
{
    if (!isPresent(object, key)) {
        return fallback;
    }
    try {
        return object.get(key).convert<Poco::UInt32>();
    } catch (const Poco::Exception&) {
        return fallback;
    }
}

std::uint32_t readNonZero(const Poco::JSON::Object& object, const std::string& key, std::uint32_t fallback,
                          const char* warningFormat)
{
    const std::uint32_t value = readUnsigned(object, key, fallback);
    if (value != 0) {
        return value;
    }
    Logger::Warning(fmt::runtime(warningFormat), value, fallback);
    return fallback;
}

// A value that does not convert is ignored with a warning; the rest of the record is unaffected.
template <typename T>
fundamentals::Optional<T> readOptional(const Poco::JSON::Object& object, const std::string& key,
                                       const std::string& path)
{
    if (!object.has(key)) {
        return fundamentals::nullOpt;
    }
    try {
        if (object.isNull(key)) {
            throw Poco::InvalidAccessException("null value");
        }
        return object.get(key).convert<T>();
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Ignoring the value of '{}' in '{}'.", key, path);
        return fundamentals::nullOpt;
    }
}

// A file without the list (as the local services write one) has the default: no channel.
void readLoggingChannels(const Poco::JSON::Object& object, Environment& environment)
{
    if (!isPresent(object, "loggingChannels")) {
        return;
    }
    try {
        const Poco::JSON::Array::Ptr channels = object.getArray("loggingChannels");
        if (channels.isNull()) {
            throw Poco::BadCastException("loggingChannels is not an array");
        }
        for (const auto& element : *channels) {
            if (element.isString()) {
                environment.loggingChannels.emplace_back(element.convert<std::string>(), environment.loggingLevel);
            } else if (element.type() == typeid(Poco::JSON::Object::Ptr)) {
                const auto channel = element.extract<Poco::JSON::Object::Ptr>();
                if (!channel->has("name") || !channel->has("level")) {
                    throw Poco::NotFoundException("a channel object needs a name and a level");
                }
                environment.loggingChannels.emplace_back(channel->get("name").convert<std::string>(),
                                                         channel->get("level").convert<Poco::UInt32>());
            } else {
                Logger::Warning("Log channel element is neither a string nor an object. Skipping.");
            }
        }
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Could not read logging channel information.");
    }
}

void readEndpoints(const Poco::JSON::Object& object, Environment& environment)
{
    if (!isPresent(object, "endpoints")) {
        return;
    }
    environment.endpoints.max_load_factor(1.0F);
    try {
        const Poco::JSON::Object::Ptr endpoints = object.getObject("endpoints");
        if (endpoints.isNull()) {
            throw Poco::BadCastException("endpoints is not an object");
        }
        for (const auto& [name, host] : *endpoints) {
            environment.endpoints.emplace(name, host.convert<std::string>());
        }
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Could not read endpoint override information.");
    }
}

}  // namespace

EnvironmentJsonParser::EnvironmentJsonParser(std::string path) : m_path(std::move(path)) {}

const EnvironmentJsonParser& EnvironmentJsonParser::instance()
{
    static const EnvironmentJsonParser parser(fundamentals::constants::environmentFilePath);
    return parser;
}

void EnvironmentJsonParser::initialize() const
{
    std::call_once(m_parsed, [this] { parse(); });
}

const Environment& EnvironmentJsonParser::environment() const
{
    initialize();
    return m_environment;
}

void EnvironmentJsonParser::parse() const
{
    const file_system::Path path(m_path);
    if (!file_system::fileExists(path)) {
        return;
    }
    Poco::JSON::Object::Ptr root;
    try {
        if (!json::Serializer::Deserialize(root, path)) {
            Logger::Error("Failed to deserialize '{}'.", m_path);
            return;
        }
    } catch (const Poco::Exception& e) {
        Logger::ExceptionWarning(e, "Could not read from '{}'.", m_path);
        return;
    }
    if (root.isNull()) {
        Logger::Error("Deserializing '{}' succeeded but root object is null.", m_path);
        return;
    }
    const Poco::JSON::Object& object = *root;
    Environment environment;
    environment.loggingLevel = readUnsigned(object, "loggingLevel", defaultLoggingLevel);
    environment.updateChannel = readOptional<std::string>(object, "updateChannel", m_path);
    environment.selfUpdateGeneration = readOptional<std::int32_t>(object, "selfUpdateGeneration", m_path);
    readLoggingChannels(object, environment);
    environment.maxLogFiles =
        readNonZero(object, "maxLogFiles", defaultMaxLogFiles,
                    "maxLogFiles read from environment.json ({}) is non-positive, defaulting to {}.");
    environment.maxLogFileSize =
        readNonZero(object, "maxLogFileSize", defaultMaxLogFileSize,
                    "maxLogFileSize read from environment.json ({}) is non-positive, defaulting to {}.");
    if (isPresent(object, "splitClientLogs")) {
        // Only true or false: "no" is no truth value, whatever the JSON library's conversion makes of it.
        const Poco::Dynamic::Var split = object.get("splitClientLogs");
        environment.splitClientLogs = split.isBoolean() && split.convert<bool>();
        if (!split.isBoolean()) {
            Logger::Warning("Ignoring the value of '{}' in '{}': it is not true or false.", "splitClientLogs", m_path);
        }
    }
    readEndpoints(object, environment);
    m_environment = std::move(environment);
}

}  // namespace tolvan::preferences
