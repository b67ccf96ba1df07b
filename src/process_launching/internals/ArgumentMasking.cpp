#include "process_launching/internals/ArgumentMasking.h"

#include "fundamentals/StringAlgorithms.h"
#include "logging/Obfuscation.h"

namespace tolvan::process_launching::internals {

std::string maskSensitiveOption(const std::string& text)
{
    const auto dashes = text.find_first_not_of('-');
    const auto equals = text.find('=');
    if (dashes == 0 || dashes > 2 || dashes == std::string::npos || equals == std::string::npos || equals <= dashes) {
        return text;
    }
    if (!logging::obfuscation::isSensitiveProperty(std::string_view(text).substr(dashes, equals - dashes))) {
        return text;
    }
    return text.substr(0, equals + 1) + fundamentals::string_algorithms::obfuscate(text.substr(equals + 1));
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
