#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/OperatingSystem.h"

#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace tolvan::json {
class Object;
}

namespace tolvan::content_system {

// One downloadable slice of a build with the conditions under which it applies: the operating
// systems (in the order of the supported list), the bitnesses and the languages
// (Language::NeutralLanguage marks a language-neutral depot). A plain copyable value.
class Depot {
public:
    // Reads "os", "osBitness" (both optional; "!name" excludes, "*" means all) and the required
    // "languages". Throws ManifestParsingError for a missing "languages" and JsonError for values
    // of the wrong type; unknown names and codes are logged and left out.
    explicit Depot(const json::Object& object);
    Depot(const Depot&) = default;
    Depot& operator=(const Depot&) = default;
    virtual ~Depot() = 0;

    std::vector<fundamentals::platform::OperatingSystem> operatingSystems;
    std::vector<fundamentals::platform::OsBitness> bitnesses;
    std::set<fundamentals::language::Language> languages;
};

// True when the depot applies to the operating system, the bitness and the language, tested in
// that order.
bool depotMatches(const Depot& depot, fundamentals::platform::OperatingSystem system,
                  fundamentals::platform::OsBitness bitness, const fundamentals::language::Language& language);
// An unrecognised Windows (macOS) version matches any Windows (macOS) depot.
bool depotMatches(const Depot& depot, fundamentals::platform::OperatingSystem system);
bool depotMatches(const Depot& depot, fundamentals::platform::OsBitness bitness);
bool depotMatches(const Depot& depot, const fundamentals::language::Language& language);

// "(Generic depot: OSes=[...], bitnesses=[...], languages=[...])".
std::string toText(const Depot& depot);
std::ostream& operator<<(std::ostream& stream, const Depot& depot);

namespace internals {
// The three condition lists as "OSes=[...], bitnesses=[...], languages=[...]".
std::string depotConditionsText(const Depot& depot);
}  // namespace internals

}  // namespace tolvan::content_system
