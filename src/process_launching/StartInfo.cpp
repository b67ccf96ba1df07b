/*
 * Formats a start description as one log line; the doubled braces in the pattern print as single
 * literal ones around the arguments.
 */
#include "process_launching/StartInfo.h"

#include <fmt/format.h>

namespace tolvan::process_launching {

std::string StartInfo::toString() const
{
    return fmt::format(
        "Command: {}, Initial Directory: {}, Elevation Mode: {}, Arguments: {{ {} }}, Success Range: {}.", command,
        initialDirectory, elevationMode, fundamentals::string_algorithms::toString(arguments), successRanges);
}

}  // namespace tolvan::process_launching
