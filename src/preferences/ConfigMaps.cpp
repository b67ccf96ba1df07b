#include "preferences/ConfigMaps.h"

#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/Serializer.h"

#include <sys/stat.h>

#include <exception>
#include <mutex>

namespace tolvan::preferences {

std::map<std::string, std::string> readMapFromConfig(const std::string& key)
{
    const std::string& path = fundamentals::constants::globalConfigurationFilePath;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    Poco::JSON::Object::Ptr root;
    if (!json::Serializer::Deserialize(root, file_system::Path(path)) || root.isNull() || !root->has(key)) {
        return {};
    }
    return json::extractFieldAsMap<std::string, json::JsonError>("Global json config", *root, key);
}

namespace config_preferences {

const std::unordered_map<std::string, std::string>& extraRequestHeaders()
{
    static std::unordered_map<std::string, std::string> headers;
    static std::once_flag filled;
    std::call_once(filled, [] {
        try {
            for (const auto& [name, value] : readMapFromConfig("extraRequestHeaders")) {
                headers.emplace(name, value);
            }
        } catch (const std::exception& e) {
            service_library::Logger::Error("extraRequestHeaders had to fallback to the default value. {}", e.what());
            headers.clear();
        }
    });
    return headers;
}

}  // namespace config_preferences
}  // namespace tolvan::preferences
