#pragma once

#include <string>

// The client's login item on this platform: an XDG autostart entry,
// "${XDG_CONFIG_HOME:-~/.config}/autostart/com.qov.tolvan.autoLauncher.desktop", that starts the
// client's executable with its automatic-start option. Thread-safe.
namespace tolvan::preferences::internals {

// The entry's path; the folders are taken from the environment once per process.
const std::string& autostartEntryPath();

// Writes (enabled) or removes the entry. Empty on success, else the reason of the failure.
std::string setLoginItemEnabled(bool enabled);

// The Exec value that starts the program with the arguments, quoted and escaped as desktop entries
// require.
std::string desktopEntryExec(const std::string& program, const std::string& argument);

}  // namespace tolvan::preferences::internals
