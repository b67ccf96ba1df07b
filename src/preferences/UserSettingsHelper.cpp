#include "preferences/UserSettingsHelper.h"

#include "fundamentals/Constants.h"
#include "preferences/RunAtStartup.h"
#include "preferences/internals/LegacyJson.h"
#include "preferences/internals/LoginItem.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cctype>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tolvan::preferences {
namespace {

using service_library::Logger;

const std::string& legacyStorePath()
{
    return fundamentals::constants::globalConfigurationFilePath;
}

Poco::JSON::Object::Ptr readLegacyStore()
{
    return internals::readLegacyJsonObject(legacyStorePath());
}

// A text means true when, after blanks, a sign and leading zeros, it starts with Y, y, T, t or 1-9.
bool textMeansTrue(const std::string& text)
{
    std::size_t index = 0;
    while (index < text.size() && std::isspace(static_cast<unsigned char>(text[index]))) {
        ++index;
    }
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        ++index;
    }
    while (index < text.size() && text[index] == '0') {
        ++index;
    }
    if (index >= text.size()) {
        return false;
    }
    const char first = text[index];
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

bool isNumber(const Poco::Dynamic::Var& value)
{
    return value.isNumeric() && !value.isBoolean();
}

// Each conversion answers false for a member of a kind it does not cover (null, a container for a
// scalar, a non-string for a text or a list element): such a value counts as not stored.
bool convertLegacyValue(const Poco::Dynamic::Var& value, std::string& out)
{
    if (!value.isString()) {
        return false;
    }
    out = value.convert<std::string>();
    return true;
}

bool convertLegacyValue(const Poco::Dynamic::Var& value, unsigned int& out)
{
    long long number = 0;
    if (isNumber(value) && value.isInteger()) {
        number = value.convert<Poco::Int64>();
    } else if (isNumber(value)) {
        // A fraction is cut to its whole part; one past the 64-bit range (or no number at all) counts
        // as not stored.
        const double fraction = value.convert<double>();
        if (!(fraction > -9.2e18 && fraction < 9.2e18)) {
            return false;
        }
        number = static_cast<long long>(fraction);
    } else if (value.isString()) {
        number = internals::legacyLeadingInteger(value.convert<std::string>());
    } else {
        return false;
    }
    out = static_cast<unsigned int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
    return true;
}

bool convertLegacyValue(const Poco::Dynamic::Var& value, bool& out)
{
    if (value.isBoolean()) {
        out = value.convert<bool>();
    } else if (isNumber(value)) {
        out = value.convert<double>() != 0.0;
    } else if (value.isString()) {
        out = textMeansTrue(value.convert<std::string>());
    } else {
        return false;
    }
    return true;
}

bool convertLegacyValue(const Poco::Dynamic::Var& value, std::vector<std::string>& out)
{
    if (value.type() != typeid(Poco::JSON::Array::Ptr)) {
        return false;
    }
    const auto array = value.extract<Poco::JSON::Array::Ptr>();
    if (array.isNull()) {
        return false;
    }
    std::vector<std::string> texts;
    for (const auto& element : *array) {
        if (!element.isString()) {
            return false;
        }
        texts.push_back(element.convert<std::string>());
    }
    out = std::move(texts);
    return true;
}

bool convertLegacyValue(const Poco::Dynamic::Var& value, RunAtStartup& out)
{
    return convertLegacyValue(value, out.enabled);
}

Poco::Dynamic::Var encodeLegacyValue(const std::string& value)
{
    return value;
}

Poco::Dynamic::Var encodeLegacyValue(unsigned int value)
{
    return static_cast<Poco::Int32>(value);
}

Poco::Dynamic::Var encodeLegacyValue(bool value)
{
    return value;
}

Poco::Dynamic::Var encodeLegacyValue(const std::vector<std::string>& value)
{
    Poco::JSON::Array::Ptr array(new Poco::JSON::Array());
    for (const auto& text : value) {
        array->add(text);
    }
    return array;
}

Poco::Dynamic::Var encodeLegacyValue(const RunAtStartup& value)
{
    return value.enabled;
}

// The read-modify-write of the store under the file's mutex; unreadable content starts afresh.
template <typename Change>
void changeLegacyStore(Change&& change)
{
    const std::lock_guard lock(internals::settingsFileMutex(legacyStorePath()));
    Poco::JSON::Object::Ptr root = readLegacyStore();
    json::Object object = root.isNull() ? json::Object() : json::Object(*root);
    change(object);
    internals::writeSettingsFile(legacyStorePath(), object);
}

}  // namespace

template <typename T>
bool UserSettingsHelper::GetValue(const std::string& /*store*/, const std::string& key, T& out)
{
    const Poco::JSON::Object::Ptr root = readLegacyStore();
    if (root.isNull() || !root->has(key)) {
        return false;
    }
    T converted = out;
    if (!convertLegacyValue(root->get(key), converted)) {
        return false;
    }
    out = std::move(converted);
    return true;
}

template <typename T>
void UserSettingsHelper::SetValue(const std::string& /*store*/, const std::string& key, const T& value)
{
    if constexpr (std::is_same_v<T, RunAtStartup>) {
        const std::string failure = internals::setLoginItemEnabled(value.enabled);
        if (!failure.empty()) {
            Logger::Error("Could not set preference value for key= {}, value= {}, error= {}.", key,
                          value.enabled ? "true" : "false", failure);
        }
    }
    changeLegacyStore([&](json::Object& object) { object.set(key, encodeLegacyValue(value)); });
}

void UserSettingsHelper::DeleteValue(const std::string& /*store*/, const std::string& key)
{
    changeLegacyStore([&](json::Object& object) { object.remove(key); });
}

template bool UserSettingsHelper::GetValue<std::string>(const std::string&, const std::string&, std::string&);
template bool UserSettingsHelper::GetValue<unsigned int>(const std::string&, const std::string&, unsigned int&);
template bool UserSettingsHelper::GetValue<bool>(const std::string&, const std::string&, bool&);
template bool UserSettingsHelper::GetValue<std::vector<std::string>>(const std::string&, const std::string&,
                                                                     std::vector<std::string>&);
template bool UserSettingsHelper::GetValue<RunAtStartup>(const std::string&, const std::string&, RunAtStartup&);
template void UserSettingsHelper::SetValue<std::string>(const std::string&, const std::string&, const std::string&);
template void UserSettingsHelper::SetValue<unsigned int>(const std::string&, const std::string&, const unsigned int&);
template void UserSettingsHelper::SetValue<bool>(const std::string&, const std::string&, const bool&);
template void UserSettingsHelper::SetValue<std::vector<std::string>>(const std::string&, const std::string&,
                                                                     const std::vector<std::string>&);
template void UserSettingsHelper::SetValue<RunAtStartup>(const std::string&, const std::string&, const RunAtStartup&);

}  // namespace tolvan::preferences
