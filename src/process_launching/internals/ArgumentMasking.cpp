/*
 * Splits a command line at single spaces, has the words masked by the commandline functions and
 * joins them again.
 */
#include "process_launching/internals/ArgumentMasking.h"

#include "commandline/SecretArguments.h"

#include <vector>

namespace tolvan::process_launching::internals {

std::string maskSensitiveOption(const std::string& text)
{
    return commandline::maskedArgument(text);
}

std::string maskSensitiveOptions(std::string_view commandLine)
{
    std::vector<std::string> words;
    std::size_t begin = 0;
    // The `<=` also yields the empty word after a trailing space, and two spaces in a row yield an
    // empty word between them, so the words preserve the spacing: "a  b" becomes "a", "" and "b".
    while (begin <= commandLine.size()) {
        auto end = commandLine.find(' ', begin);
        if (end == std::string_view::npos) {
            end = commandLine.size();
        }
        words.emplace_back(commandLine.substr(begin, end - begin));
        begin = end + 1;
    }
    std::string masked;
    masked.reserve(commandLine.size());
    for (const std::string& word : commandline::maskedArguments(words)) {
        masked += word;
        masked += ' ';
    }
    if (!masked.empty()) {
        masked.pop_back();
    }
    return masked;
}

}  // namespace tolvan::process_launching::internals
