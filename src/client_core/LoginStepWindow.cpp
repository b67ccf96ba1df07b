/*
 * Turns a plug-in's string parameters into a LoginStepWindow. Texts are copied as they stand and
 * sizes go through a strict digit parser. The first missing or malformed parameter ends the parse
 * with an exception, so a caller gets a complete window or none.
 */
#include "client_core/LoginStepWindow.h"

#include <limits>
#include <stdexcept>

namespace TolvanClient {
namespace {

const std::string& requiredLoginStepValue(const std::map<std::string, std::string>& parameters, const std::string& key)
{
    const auto found = parameters.find(key);
    if (found == parameters.end()) {
        throw std::invalid_argument("missing parameter \"" + key + "\"");
    }
    // Refers into the caller's map, so it is valid only while that entry is. A present but empty
    // text passes here.
    return found->second;
}

std::uint32_t loginStepSize(const std::map<std::string, std::string>& parameters, const std::string& key)
{
    const std::string& text = requiredLoginStepValue(parameters, key);
    // Without this check the loop below would not run and an empty text would count as size 0.
    if (text.empty()) {
        throw std::invalid_argument("parameter \"" + key + "\" is empty");
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            throw std::invalid_argument("parameter \"" + key + "\" is not a decimal number: \"" + text + "\"");
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value cannot wrap however long the text is:
        // "4294967296" fails at its last digit, when 429496729 becomes 4294967296.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            throw std::invalid_argument("parameter \"" + key + "\" is too large: \"" + text + "\"");
        }
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

LoginStepWindow parseLoginStepWindow(const std::map<std::string, std::string>& parameters)
{
    LoginStepWindow window;
    window.title = requiredLoginStepValue(parameters, "window_title");
    window.width = loginStepSize(parameters, "window_width");
    window.height = loginStepSize(parameters, "window_height");
    window.startUri = requiredLoginStepValue(parameters, "start_uri");
    window.endUriRegex = requiredLoginStepValue(parameters, "end_uri_regex");
    if (const auto found = parameters.find("error_uri_regex"); found != parameters.end()) {
        window.errorUriRegex = found->second;
    }
    return window;
}

std::string loginStepErrorLine(const std::string& reason)
{
    return "Wrong parameters passed to open Plugin auth window. Error: " + reason;
}

}  // namespace TolvanClient
