/*
 * Turns each dialog request into one log entry instead of a window. Both overrides hand their own
 * format string to a shared helper, which picks the log level from the severity. The OK/Cancel
 * variant then returns an empty Optional, as nobody was there to press a button.
 */
#include "operating_system/SuppressedDialogDisplayer.h"

#include "service_library/Logger.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tolvan::operating_system {

using service_library::Logger;

namespace {

// fmt checks the format when compiling, so callers pass a literal with places for the title and
// the message, in that order.
void logDialogSuppression(DialogSeverity severity, fmt::format_string<const std::string&, const std::string&> format,
                          const std::string& title, const std::string& message)
{
    switch (severity) {
    case DialogSeverity::Information:
        Logger::Notice(format, title, message);
        return;
    case DialogSeverity::Warning:
        Logger::Warning(format, title, message);
        return;
    case DialogSeverity::Error:
        Logger::Error(format, title, message);
        return;
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    throw std::logic_error(fmt::format("Unrecognized value of the strong enumeration type DialogSeverity ({}).",
                                       static_cast<std::int32_t>(severity)));
}

}  // namespace

void SuppressedDialogDisplayer::displayDialog(DialogSeverity severity, const std::string& title,
                                              const std::string& message)
{
    logDialogSuppression(severity, "Suppressed dialog '{}': {}", title, message);
}

fundamentals::Optional<std::int32_t> SuppressedDialogDisplayer::displayOkCancelDialog(DialogSeverity severity,
                                                                                      const std::string& title,
                                                                                      const std::string& message)
{
    logDialogSuppression(severity, "Suppressed OK/Cancel dialog '{}': {}", title, message);
    return {};
}

}  // namespace tolvan::operating_system
