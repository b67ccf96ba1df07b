/*
 * Lets tests compare captured log messages without their varying prefix.
 */
#pragma once

#include "service_library/LogCapture.h"

#include <string>
#include <vector>

namespace tolvan::fundamentals::testing {

// The captured lines without their "[TID ...][source]: " prefix.
inline std::vector<std::string> logMessages(const service_library::LogCapture& capture)
{
    std::vector<std::string> messages;
    for (const auto& line : capture.lines()) {
        // The first "]: " ends the prefix, and 3 is its length; a line without it is kept whole.
        const auto separator = line.find("]: ");
        messages.push_back(separator == std::string::npos ? line : line.substr(separator + 3));
    }
    return messages;
}

}  // namespace tolvan::fundamentals::testing
