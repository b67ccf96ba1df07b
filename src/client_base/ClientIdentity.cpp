/*
 * Supplies the client's version, build time and name, and recognises shared dependencies by their
 * id prefix.
 */
#include "client_base/ClientIdentity.h"

#include "client_base/BuildInfo.h"
#include "fundamentals/Constants.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/Version.h"

namespace tolvan::client_base {

namespace {

constexpr std::string_view builtOnText = TOLVAN_BUILT_ON;
// Ten characters of date, a space and five of time; the assertion below keeps substr from
// throwing.
constexpr std::size_t builtOnLength = 16;
static_assert(builtOnText.size() >= builtOnLength, "the build time must hold a date, hours and minutes");

}  // namespace

const fundamentals::Version& tolvanVersion()
{
    // Parsed on the first call only; later calls return the same object.
    static const fundamentals::Version version(TOLVAN_VERSION_TEXT);
    return version;
}

std::string_view tolvanBuiltOn()
{
    return builtOnText.substr(0, builtOnLength);
}

std::string_view tolvanName()
{
    return "QOV Tolvan";
}

bool isGlobalDependency(const std::string& dependencyId)
{
    return fundamentals::string_algorithms::startsWith(dependencyId, fundamentals::constants::redistDownloadDirectory);
}

}  // namespace tolvan::client_base
