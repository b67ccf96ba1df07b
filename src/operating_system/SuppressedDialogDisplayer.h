#pragma once

#include "operating_system/DialogDisplayer.h"

namespace tolvan::operating_system {

// A displayer that shows nothing and logs every dialog at the level of its severity. Safe from any
// thread.
class SuppressedDialogDisplayer : public DialogDisplayer {
public:
    void displayDialog(DialogSeverity severity, const std::string& title, const std::string& message) override;
    fundamentals::Optional<std::int32_t> displayOkCancelDialog(DialogSeverity severity, const std::string& title,
                                                               const std::string& message) override;
};

}  // namespace tolvan::operating_system
