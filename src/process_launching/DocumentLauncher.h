#pragma once

#include <string>

#include "process_launching/ProcessArgument.h"

namespace tolvan::process_launching {

// Opens a document (a manual, a page, an image) with the user's default application for it. Only
// the path is used here; nothing is retried or thrown: a failure is logged.
class DocumentLauncher {
public:
    void open(const std::string& documentPath, const ProcessArgument& argument,
              const std::string& workingDirectory) const;
};

}  // namespace tolvan::process_launching
