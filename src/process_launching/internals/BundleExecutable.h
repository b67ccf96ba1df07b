#pragma once

#include <string>

#include "fundamentals/Optional.h"

namespace tolvan::process_launching::internals {

// The program to start for a command that names an application bundle, or nothing when the
// command is no bundle:
// - a folder "X.app" with "Contents/MacOS/<name>", where <name> is the bundle's CFBundleExecutable
//   from "Contents/Info.plist" (a plain file name) or else "X";
// - a path "…/X.app" where no such item exists but an executable file "…/X" does (the companion
//   programs of the client are installed that way on this platform).
fundamentals::Optional<std::string> bundleExecutable(const std::string& command);

}  // namespace tolvan::process_launching::internals
