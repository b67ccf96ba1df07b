/*
 * Holds the parts of Setting that do not depend on its type parameters: the texts of plain values,
 * the change log lines, and the reports of a missing default or a refused value. Setting turns
 * values into text with toSettingText() and hands them over here, where the key decides whether
 * they are masked.
 */
#include "preferences/Setting.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StringAlgorithms.h"
#include "logging/Obfuscation.h"
#include "preferences/internals/SettingsFiles.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::preferences {

std::string toSettingText(bool value)
{
    return value ? "true" : "false";
}

std::string toSettingText(int value)
{
    return std::to_string(value);
}

std::string toSettingText(unsigned int value)
{
    return std::to_string(value);
}

std::string toSettingText(long long value)
{
    return std::to_string(value);
}

std::string toSettingText(unsigned long long value)
{
    return std::to_string(value);
}

std::string toSettingText(const std::string& value)
{
    return value;
}

std::string toSettingText(const std::vector<std::string>& value)
{
    std::string text;
    for (std::size_t index = 0; index < value.size(); ++index) {
        // The separator depends on the index and not on the text so far, so an empty first entry
        // still counts: "" and "a" give " a".
        text += (index == 0 ? "" : " ") + value[index];
    }
    return text;
}

namespace internals {

void logSettingWrite(const std::string& key, const fundamentals::Optional<std::string>& previous, bool equal,
                     const std::string& next)
{
    // The caller compares the typed values, since different values can have the same text.
    if (equal) {
        return;
    }
    const bool sensitive = logging::obfuscation::isSensitiveProperty(key);
    const auto shown = [sensitive](const std::string& text) {
        return sensitive ? fundamentals::string_algorithms::obfuscate(text) : text;
    };
    if (!previous.hasValue()) {
        service_library::Logger::Info("Setting value of setting {} to '{}'", key, shown(next));
    } else {
        service_library::Logger::Info("Changing value of setting {} from '{}' to '{}'", key, shown(*previous),
                                      shown(next));
    }
}

void throwMissingQovDefault(const std::string& key)
{
    throw error_handling::TracedError(
        fmt::format("Missing default QOV installation source value for setting with key '{}'.", key));
}

void warnRefusedSetting(const std::string& storage, const std::string& key, const std::string& valueText,
                        const char* expected)
{
    // Masked before the call, as the quotes become part of the finished text that is handed on.
    const bool sensitive = logging::obfuscation::isSensitiveProperty(key);
    warnUnreadableSetting(storage, key,
                          "'" + (sensitive ? fundamentals::string_algorithms::obfuscate(valueText) : valueText) + "'",
                          expected);
}

}  // namespace internals
}  // namespace tolvan::preferences
