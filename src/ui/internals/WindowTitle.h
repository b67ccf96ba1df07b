#pragma once

#include <string>

// The parts of the main window's title: the environment, the version as users see it and the
// update channel. Any thread.
namespace tolvan::ui::internals {

// "TEST ", "DEV ", "PREPROD ", "" in production, "UNKNOWN " for any other environment.
std::string versionPrefixFromEnvironment();
// The client's version; in production without its last part (2.0.80.33 shows as 2.0.80).
std::string displayableVersion();
std::string displayableVersionOf(const std::string& version, bool production);
// Nothing on "master" and on public release candidates, " BETA" on "preview", otherwise
// " with <channel> updates".
std::string versionSuffixFromUpdateChannel();
std::string versionSuffixForChannel(const std::string& channel);
// "<prefix> QOV Tolvan <version> <suffix> ": the pieces joined by single blanks, empty ones too.
std::string composeMainWindowTitle(const std::string& prefix, const std::string& version, const std::string& suffix);
std::string mainWindowTitle();

}  // namespace tolvan::ui::internals
