/*
 * Builds the main window's title from the environment, the client's version and the update
 * channel. The functions that take arguments read no settings, so the same input gives the same
 * text; those without arguments fetch the current values. mainWindowTitle joins the three parts
 * and asks for environment and channel anew on each call.
 */
#include "ui/internals/WindowTitle.h"

#include "client_base/ClientIdentity.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ToString.h"
#include "fundamentals/Version.h"
#include "preferences/EnvironmentPreferences.h"
#include "service_library/EnvironmentSettings.h"

#include <fmt/format.h>

#include <regex>

namespace tolvan::ui::internals {

std::string versionPrefixFromEnvironment()
{
    using Type = service_library::EnvironmentSettings::EnvironmentType;
    // There is no default label, so a compiler can warn about an enumerator left out; a value
    // outside the four reaches the return below.
    switch (service_library::EnvironmentSettings::GetEnvironment()) {
    case Type::Test:
        return "TEST ";
    case Type::Development:
        return "DEV ";
    case Type::Preproduction:
        return "PREPROD ";
    case Type::Production:
        return "";
    }
    return "UNKNOWN ";
}

std::string displayableVersionOf(const std::string& version, bool production)
{
    if (!production) {
        return version;
    }
    // Only the last part goes, so "2.0" becomes "2". Without a dot there is nothing to cut and the
    // whole text stays.
    const std::size_t lastDot = version.rfind('.');
    return lastDot == std::string::npos ? version : version.substr(0, lastDot);
}

std::string displayableVersion()
{
    // The text is formatted once, on the first call, and C++ makes that initialisation
    // thread-safe. The environment is asked on every call.
    static const std::string version = fmt::format("{}", client_base::tolvanVersion());
    return displayableVersionOf(version, service_library::EnvironmentSettings::IsProduction());
}

std::string versionSuffixForChannel(const std::string& channel)
{
    if (channel == fundamentals::constants::defaultUpdateChannel) {
        return "";
    }
    if (channel == fundamentals::constants::previewUpdateChannel) {
        return " BETA";
    }
    // The match must cover the whole name: "release-candidate-7-public-2" gets no suffix, while
    // "release-candidate-7" falls through and is named in the title.
    static const std::regex publicReleaseCandidate("^release-candidate-.*public-.*");
    if (std::regex_match(channel, publicReleaseCandidate)) {
        return "";
    }
    return " with " + channel + " updates";
}

std::string versionSuffixFromUpdateChannel()
{
    return versionSuffixForChannel(preferences::environment_preferences::currentUpdateChannel());
}

std::string composeMainWindowTitle(const std::string& prefix, const std::string& version, const std::string& suffix)
{
    // A prefix or suffix brings its own blank besides those of the pattern, so "DEV " is followed
    // by two blanks before the name.
    return fmt::format(
        "{prefix} {name} {version} {suffix} {debug}", fmt::arg("prefix", prefix),
        fmt::arg("name", fundamentals::string_algorithms::toString(fundamentals::constants::applicationName)),
        fmt::arg("version", version), fmt::arg("suffix", suffix), fmt::arg("debug", ""));
}

std::string mainWindowTitle()
{
    return composeMainWindowTitle(versionPrefixFromEnvironment(), displayableVersion(),
                                  versionSuffixFromUpdateChannel());
}

}  // namespace tolvan::ui::internals
