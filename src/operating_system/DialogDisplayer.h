#pragma once

#include "fundamentals/Optional.h"
#include "operating_system/DialogSeverity.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tolvan::operating_system {

// The one way any subsystem shows a native message dialog. The process-wide current displayer is
// set during start-up by the application shell; until then (and with "silent") dialogs are only
// logged. current() and setCurrent() may be called from any thread; a reference from current()
// must not be kept across a replacement.
class DialogDisplayer {
public:
    virtual ~DialogDisplayer() = default;

    // Shows a message with one button and returns when it is closed.
    virtual void displayDialog(DialogSeverity severity, const std::string& title, const std::string& message) = 0;
    virtual fundamentals::Optional<std::int32_t>
    displayOkCancelDialog(DialogSeverity severity, const std::string& title, const std::string& message) = 0;

    static DialogDisplayer& current();
    // Takes the displayer over and destroys the one it replaces.
    static void setCurrent(std::unique_ptr<DialogDisplayer> displayer);
};

}  // namespace tolvan::operating_system
