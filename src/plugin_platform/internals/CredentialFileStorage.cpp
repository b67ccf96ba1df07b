#include "plugin_platform/internals/CredentialFileStorage.h"

#include "error_handling/TracedError.h"
#include "file_system/ReplacementFile.h"
#include "fundamentals/ToString.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "json/JsonSerializer.h"

#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tolvan::plugin_platform::internals {
namespace {

using sql_fundamentals::key_value_storage::internals::CredentialProtection;

constexpr mode_t credentialFileMode = 0600;

}  // namespace

CredentialFileStorage::CredentialFileStorage(std::string path, std::string itemName)
    : m_path(std::move(path)), m_itemName(std::move(itemName))
{
    std::ifstream file(m_path, std::ios::binary);
    if (!file) {
        return;
    }
    std::ostringstream text;
    text << file.rdbuf();
    Poco::JSON::Object::Ptr object;
    if (!json::JsonSerializer::readFromBuffer(object, text.str())) {
        // Never logged with its content: the values are the user's credentials.
        service_library::Logger::Warning("The plug-in credential file {} cannot be read; it is started anew.", m_path);
        return;
    }
    for (const auto& [key, stored] : *object) {
        if (!stored.isString()) {
            continue;
        }
        try {
            m_values[key] = CredentialProtection::unprotectText(protectionKey(key), stored.extract<std::string>());
        } catch (const std::exception&) {
            service_library::Logger::Warning("A credential of the plug-in credential file {} does not authenticate; "
                                             "it is dropped.",
                                             m_path);
        }
    }
}

std::string CredentialFileStorage::protectionKey(const std::string& key) const
{
    return m_itemName + "/" + key;
}

std::string CredentialFileStorage::value(const std::string& key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end()) {
        throw error_handling::TracedError(fmt::format("Could not find key '{}' in the plug-in credentials", key));
    }
    return found->second;
}

bool CredentialFileStorage::hasValue(const std::string& key) const
{
    return m_values.count(key) != 0;
}

void CredentialFileStorage::setValue(const std::string& key, const std::string& value)
{
    m_values[key] = value;
    save();
}

void CredentialFileStorage::clearValue(const std::string& key)
{
    if (m_values.erase(key) != 0) {
        save();
    }
}

std::map<std::string, std::string> CredentialFileStorage::allValues() const
{
    return m_values;
}

void CredentialFileStorage::clear()
{
    m_values.clear();
    save();
}

void CredentialFileStorage::save() const
{
    Poco::JSON::Object object;
    for (const auto& [key, value] : m_values) {
        object.set(key, CredentialProtection::protectAsText(protectionKey(key), value));
    }
    file_system::ReplacementFile file(m_path);
    if (!file.isOpen() || !file.write(fundamentals::string_algorithms::toString(object)) ||
        !file.commit(credentialFileMode)) {
        throw error_handling::TracedError(
            fmt::format("Failed to write the plug-in credential file {} (error {})", m_path, file.error()));
    }
}

}  // namespace tolvan::plugin_platform::internals
