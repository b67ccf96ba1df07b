#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace TolvanClient {

// The browser window a platform plug-in asks for to show one step of its sign-in.
struct LoginStepWindow {
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string startUri;
    std::string endUriRegex;
    std::optional<std::string> errorUriRegex;
};

// Reads "window_title", "window_width", "window_height", "start_uri", "end_uri_regex" (required)
// and "error_uri_regex" (optional). A size is decimal digits only, at most 4294967295: signs,
// blanks, hexadecimal and anything a lenient conversion would cut short are refused, so a plug-in
// cannot get a window of a size it did not spell. Throws std::invalid_argument naming the key.
LoginStepWindow parseLoginStepWindow(const std::map<std::string, std::string>& parameters);

// The line logged when a login step is dropped.
std::string loginStepErrorLine(const std::string& reason);

}  // namespace TolvanClient
