#include "service_library/EnvironmentSettings.h"

#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tolvan::service_library {
namespace {

constexpr const char* environmentTypeKey = "environmentType";
constexpr const char* updatesEnabledKey = "updatesEnabled";
constexpr const char* softAssertKey = "softAssert";

struct State {
    std::atomic<EnvironmentSettings::EnvironmentType> environment{EnvironmentSettings::EnvironmentType::Production};
    // This platform's installations do not update themselves unless "environment.json" says so.
    std::atomic<bool> isSelfUpdateEnabled{false};
    std::atomic<bool> hasSoftAssertions{false};
    std::once_flag invokedOnce;
};

State& state()
{
    static State instance;
    return instance;
}

void initializeOnce()
{
    std::call_once(state().invokedOnce, &EnvironmentSettings::Initialize);
}

bool isPresent(const Poco::JSON::Object& object, const char* key)
{
    return object.has(key) && !object.isNull(key);
}

void readEnvironmentType(const Poco::JSON::Object& object)
{
    using Type = EnvironmentSettings::EnvironmentType;
    const auto text = object.get(environmentTypeKey).convert<std::string>();
    if (text.empty() || text == "production") {
        state().environment = Type::Production;
    } else if (text == "preproduction") {
        state().environment = Type::Preproduction;
    } else if (text == "development") {
        state().environment = Type::Development;
    } else if (text == "test") {
        state().environment = Type::Test;
    } else {
        Logger::Warning("Unknown environment type: {}. Using default instead (code: {}).", text,
                        state().environment.load());
    }
}

}  // namespace

void EnvironmentSettings::Initialize()
{
    const std::string path = ApplicationEnvironment::GetApplicationSupportRootPath() + "/environment.json";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return;
    }
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            Logger::Error("Could not open storage file {} for parsing.", path);
            return;
        }
        std::ostringstream contents;
        contents << file.rdbuf();
        Poco::JSON::Parser parser;
        const auto object = parser.parse(contents.str()).extract<Poco::JSON::Object::Ptr>();
        if (object.isNull()) {
            throw Poco::BadCastException("the top-level value is not an object");
        }
        if (isPresent(*object, environmentTypeKey)) {
            readEnvironmentType(*object);
        }
        if (isPresent(*object, updatesEnabledKey)) {
            state().isSelfUpdateEnabled = object->get(updatesEnabledKey).convert<bool>();
        }
        if (isPresent(*object, softAssertKey)) {
            state().hasSoftAssertions = object->get(softAssertKey).convert<bool>();
        }
    } catch (const Poco::Exception& e) {
        Logger::ExceptionError(e, "Failed to initialise environment settings");
    } catch (const std::exception& e) {
        Logger::Error("Failed to initialise environment settings: {}", e.what());
    }
}

bool EnvironmentSettings::IsProduction()
{
    return GetEnvironment() == EnvironmentType::Production;
}

EnvironmentSettings::EnvironmentType EnvironmentSettings::GetEnvironment()
{
    initializeOnce();
    return state().environment;
}

std::string EnvironmentSettings::GetEnvironmentName()
{
    const auto environment = GetEnvironment();
    switch (environment) {
    case EnvironmentType::Test:
        return "test";
    case EnvironmentType::Development:
        return "dev";
    case EnvironmentType::Preproduction:
        return "preprod";
    case EnvironmentType::Production:
        return "prod";
    }
    Logger::Error("Unknown environment type '{}'.", environment);
    return "unknown";
}

bool EnvironmentSettings::IsSelfUpdateEnabled()
{
    initializeOnce();
    return state().isSelfUpdateEnabled;
}

bool EnvironmentSettings::hasSoftAssertions()
{
    initializeOnce();
    return state().hasSoftAssertions;
}

void EnvironmentSettings::enableSoftAssertions()
{
    initializeOnce();
    Logger::Info("Enabling soft assertions.");
    state().hasSoftAssertions = true;
}

void EnvironmentSettings::disableSoftAssertions()
{
    initializeOnce();
    Logger::Info("Disabling soft assertions.");
    state().hasSoftAssertions = false;
}

}  // namespace tolvan::service_library
