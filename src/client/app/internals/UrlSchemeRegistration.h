#pragma once

#include "fundamentals/Optional.h"

#include <string>

// The registration of the client as the desktop's handler of "qovtolvan://" links: a desktop entry
// that starts the client with the link as the value of its "--urlProtocol" option, and the default for the
// link's MIME type in the user's "mimeapps.list". Pure text functions, and writers that touch only
// the two files they name. Any thread.
namespace tolvan::client::app::internals {

// "com.qov.tolvan.desktop".
extern const std::string urlSchemeDesktopEntryName;
// "x-scheme-handler/qovtolvan".
extern const std::string urlSchemeMimeType;

// The folders the registration writes to, as the XDG variables name them.
struct UrlSchemeFolders {
    // ${XDG_DATA_HOME:-~/.local/share}/applications
    std::string applications;
    // ${XDG_CONFIG_HOME:-~/.config}
    std::string configuration;

    // Read from the environment at the call.
    static UrlSchemeFolders fromEnvironment();
};

// The desktop entry for the executable; empty when its path cannot be written into an entry (a
// relative path, or one with a control character).
fundamentals::Optional<std::string> urlSchemeDesktopEntry(const std::string& executablePath);

// The "mimeapps.list" text with our default under "[Default Applications]" exactly once, every
// other line kept as it was; the group is added at the end when there is none.
std::string withUrlSchemeDefault(const std::string& mimeApps);

// Writes the desktop entry (temporary and rename, 0644) when its text differs; empty on success,
// else the reason.
std::string writeUrlSchemeDesktopEntry(const std::string& applicationsFolder, const std::string& executablePath);
// Sets our default in "<configuration>/mimeapps.list" when it is not set yet; empty on success,
// else the reason.
std::string writeUrlSchemeDefault(const std::string& configurationFolder);

}  // namespace tolvan::client::app::internals
