#pragma once

#include "fundamentals/Constants.h"
#include "preferences/Preferences.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tolvan::frontend_communication::testing_support {

// Fresh settings files for every test: both roots are emptied before and after it, and the
// preferences object is the test's own.
class FreshSettings {
public:
    FreshSettings() { wipe(); }
    ~FreshSettings() { wipe(); }
    FreshSettings(const FreshSettings&) = delete;
    FreshSettings& operator=(const FreshSettings&) = delete;

    static void wipe()
    {
        std::error_code ignored;
        std::filesystem::remove_all(fundamentals::constants::userRootPath, ignored);
        std::filesystem::remove_all(fundamentals::constants::rootPath, ignored);
    }

    std::unique_ptr<preferences::Preferences> preferences = preferences::Preferences::createForTesting();
};

// The "Arguments" object of a page message text.
inline Poco::JSON::Object::Ptr messageArguments(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>()->getObject("Arguments");
}

inline std::string messageCommand(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>()->getValue<std::string>("Command");
}

}  // namespace tolvan::frontend_communication::testing_support
