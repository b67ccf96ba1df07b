#include "process_launching/internals/ArgumentMasking.h"

#include "commandline/CmdlineOptions.h"

namespace tolvan::process_launching::internals {

std::string maskSensitiveOption(const std::string& text)
{
    const auto dashes = text.find_first_not_of('-');
    const auto equals = text.find('=');
    if (dashes == 0 || dashes > 2 || dashes == std::string::npos || equals == std::string::npos || equals <= dashes) {
        return text;
    }
    const std::string_view view(text);
    return text.substr(0, equals + 1) +
           commandline::CmdlineOptions::maskedValue(view.substr(dashes, equals - dashes), view.substr(equals + 1));
}

std::string maskSensitiveOptions(std::string_view commandLine)
{
    std::string masked;
    masked.reserve(commandLine.size());
    std::size_t begin = 0;
    while (begin <= commandLine.size()) {
        auto end = commandLine.find(' ', begin);
        if (end == std::string_view::npos) {
            end = commandLine.size();
        }
        masked += maskSensitiveOption(std::string(commandLine.substr(begin, end - begin)));
        if (end < commandLine.size()) {
            masked += ' ';
        }
        begin = end + 1;
    }
    return masked;
}

}  // namespace tolvan::process_launching::internals
