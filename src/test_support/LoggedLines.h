#pragma once

#include "service_library/LogCapture.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::test_support {

// Whether a captured line of exactly that priority (service_library::Logger::Priority) holds the
// fragment: a Warning that callers rely on is told from an Info line of the same text.
inline bool loggedAt(const service_library::LogCapture& log, int priority, std::string_view fragment)
{
    for (const auto& record : log.records()) {
        if (record.priority == priority && record.text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The texts of the captured lines of exactly that priority: a case that allows no Error line shows
// the ones that came.
inline std::vector<std::string> linesAt(const service_library::LogCapture& log, int priority)
{
    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
        if (record.priority == priority) {
            lines.push_back(record.text);
        }
    }
    return lines;
}

// Every captured line, one a line: what a failed wait or check prints of where the work stopped.
inline std::string loggedText(const service_library::LogCapture& log)
{
    std::string text;
    for (const auto& line : log.lines()) {
        text += line + "\n";
    }
    return text;
}

// How often the fragment stands in the text, overlapping places counted.
inline std::size_t occurrencesIn(std::string_view text, std::string_view fragment)
{
    std::size_t count = 0;
    for (auto at = text.find(fragment); at != std::string_view::npos; at = text.find(fragment, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace tolvan::test_support
