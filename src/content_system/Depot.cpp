/*
 * Reads the depots of a build manifest from JSON, decides whether a depot applies to a system, and
 * renders depots as text. The Depot base reads the three condition lists; the derived depots add
 * size, manifest and identity on top of it. Operating system and bitness end up as explicit lists
 * of accepted values, so matching is a plain search without any knowledge of "*" or "!". Problems
 * with single names are logged and skipped, while missing required fields throw and no depot is
 * built.
 */
#include "content_system/Depot.h"
#include "content_system_base/ManifestProductId.h"

#include "content_system/internals/Depots.h"
#include "content_system_base/ContentSystemErrors.h"
#include "error_handling/TracedError.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/UnknownLanguageError.h"
#include "security/Signature.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace tolvan::content_system {

using fundamentals::language::Language;
using fundamentals::platform::OperatingSystem;
using fundamentals::platform::OsBitness;

namespace {

// One condition list: the full list when the key is absent or null, or when an element is "*";
// otherwise the full list without the "!"-excluded values, cut down to the named values when any
// are named or any element failed.
template <typename E>
std::vector<E> depotConditionList(const json::Object& object, const char* key, const std::vector<E>& all,
                                  const char* failureLine)
{
    const auto elements = object.get<fundamentals::Optional<json::Array<std::string>>>(key, "Object");
    if (!elements) {
        return all;
    }
    // Exclusions shrink `candidates` at once, but named values are only collected and applied
    // after the loop, so the order of the elements does not matter. With all = [A, B, C], the list
    // ["!A", "B"] leaves [B, C] and then [B]; ["A", "!A"] leaves nothing.
    std::vector<E> candidates = all;
    std::vector<E> required;
    bool failed = false;
    for (const std::string& text : *elements) {
        // An empty text has no first character, so it must be skipped before front() is called; it
        // does not count as a failure.
        if (text.empty()) {
            continue;
        }
        // Ends the whole evaluation: exclusions already applied are dropped and later elements are
        // not looked at.
        if (text.front() == '*') {
            return all;
        }
        const bool exclusion = text.front() == '!';
        const std::string name = exclusion ? text.substr(1) : text;
        try {
            const auto value = fundamentals::enum_traits::EnumTraits<E>::tryFromValueName(name);
            if (!value) {
                fundamentals::enum_traits::throwUnrecognisedText<E>(name);
            }
            if (exclusion) {
                std::erase(candidates, *value);
            } else {
                required.push_back(*value);
            }
        } catch (const std::logic_error& error) {
            // The text is logged with its "!" still on, while the lookup used the bare name. The
            // format string arrives as a parameter, hence fmt::runtime; it needs two placeholders.
            service_library::Logger::Error(fmt::runtime(failureLine), text, error.what());
            failed = true;
        }
    }
    // An empty list, or one of exclusions that all resolved, ends here. After a failure the list
    // is still cut down to the named values: ["unknown"] alone yields an empty list, so the depot
    // matches no value, instead of widening to all of them.
    if (required.empty() && !failed) {
        return candidates;
    }
    // Filtering `candidates` rather than returning `required` keeps the order of the full list and
    // drops duplicates from the manifest.
    std::erase_if(candidates, [&required](const E& value) {
        return std::find(required.begin(), required.end(), value) == required.end();
    });
    return candidates;
}

// Unlike the other two conditions, this list is required and knows no "!" exclusion. "*" adds the
// neutral language and reading goes on, so ["*", "de"] gives two entries. An unknown code is
// skipped with a warning, which can leave the set empty.
std::set<Language> depotLanguages(const json::Object& object)
{
    std::set<Language> languages;
    const auto elements =
        object.get<json::Array<std::string>, content_system_base::ManifestParsingError>("languages", "Depot object");
    for (const std::string& code : elements) {
        if (code == "*") {
            languages.insert(Language::NeutralLanguage);
            continue;
        }
        try {
            languages.insert(Language(code));
        } catch (const fundamentals::language::UnknownLanguageError& error) {
            service_library::Logger::Warning("Failed to parse depot language '{}'. {}", code, error.message());
        }
    }
    return languages;
}

template <typename T>
std::string depotListText(const T& values)
{
    std::string text = "[";
    for (const auto& value : values) {
        // More than the opening bracket means a value was already written: one value gives "[a]",
        // two give "[a, b]", none gives "[]".
        if (text.size() > 1) {
            text += ", ";
        }
        text += fmt::format("{}", value);
    }
    return text + "]";
}

}  // namespace

Depot::Depot(const json::Object& object)
    : operatingSystems(depotConditionList(object, "os", fundamentals::platform::supportedOperatingSystems(),
                                          "OS conditional '{}' failed to be handled: {}")),
      bitnesses(depotConditionList(object, "osBitness", fundamentals::platform::osBitnesses(),
                                   "Bitness conditional '{}' failed to be handled: {}")),
      languages(depotLanguages(object))
{
}

// Pure virtual in the class, yet it needs this body because the destructors of derived depots call
// it.
Depot::~Depot() = default;

// A recognised system must be in the list itself. The two unrecognised values also accept a depot
// that lists at least one version of their family, so an unknown Windows version still gets a
// depot restricted to a known one.
bool depotMatches(const Depot& depot, OperatingSystem system)
{
    const auto& systems = depot.operatingSystems;
    const auto holds = [&systems](OperatingSystem value) {
        return std::find(systems.begin(), systems.end(), value) != systems.end();
    };
    if (system == OperatingSystem::WinUnrecognized) {
        return holds(system) || std::any_of(systems.begin(), systems.end(), [](OperatingSystem value) {
                   return fundamentals::platform::isWindows(value);
               });
    }
    if (system == OperatingSystem::MacOsUnrecognized) {
        return holds(system) || std::any_of(systems.begin(), systems.end(), [](OperatingSystem value) {
                   return fundamentals::platform::isMacOs(value);
               });
    }
    return holds(system);
}

bool depotMatches(const Depot& depot, OsBitness bitness)
{
    return std::find(depot.bitnesses.begin(), depot.bitnesses.end(), bitness) != depot.bitnesses.end();
}

bool depotMatches(const Depot& depot, const Language& language)
{
    return fundamentals::language::containsLanguageOrNeutral(depot.languages, language);
}

bool depotMatches(const Depot& depot, OperatingSystem system, OsBitness bitness, const Language& language)
{
    return depotMatches(depot, system) && depotMatches(depot, bitness) && depotMatches(depot, language);
}

namespace internals {

std::string depotConditionsText(const Depot& depot)
{
    return fmt::format("OSes={}, bitnesses={}, languages={}", depotListText(depot.operatingSystems),
                       depotListText(depot.bitnesses), depotListText(depot.languages));
}

}  // namespace internals

std::string toText(const Depot& depot)
{
    return "(Generic depot: " + internals::depotConditionsText(depot) + ")";
}

// The overload is chosen by the static type: a derived depot streamed through a `const Depot&`
// prints the generic form without size or manifest.
std::ostream& operator<<(std::ostream& stream, const Depot& depot)
{
    return stream << toText(depot);
}

namespace internals {

namespace {

std::uint64_t depotSize(const json::Object& object)
{
    return object.get<std::uint64_t, content_system_base::ManifestParsingError>("size", "Depot object");
}

// Both levels are optional: without an "executable" object, or without the key inside it, the
// result is an empty string, so callers cannot tell an absent value from an empty one.
std::string dependencyExecutableField(const json::Object& object, const char* key)
{
    const auto executable = object.get<fundamentals::Optional<json::Object>>("executable", "Object");
    if (!executable) {
        return {};
    }
    return executable->get<fundamentals::Optional<std::string>>(key, "Object").valueOr(std::string());
}

// The signature text read as a signature: text that is no Base64 is the depot's parsing error
// like any other unreadable value, not the signature's own error.
security::Signature dependencySignatureField(const json::Object& object)
{
    const std::string text =
        object.get<std::string, content_system_base::ManifestParsingError>("signature", "Dependency depot object");
    try {
        return security::Signature(text);
    } catch (const error_handling::TracedError& error) {
        throw content_system_base::ManifestParsingError(
            "Cannot convert the value 'signature' in 'Dependency depot object' to a signature: " + text, error);
    }
}

}  // namespace

// `compressedSize` falls back to `size` when the manifest gives none, so `size` has to be declared
// before it in the class: members are initialised in declaration order, not in the order written
// here. With "size" 500 and no "compressedSize", both are 500.
ContentSystemDepot::ContentSystemDepot(const json::Object& object)
    : Depot(object), size(depotSize(object)),
      compressedSize(object.get<fundamentals::Optional<std::uint64_t>>("compressedSize", "Depot object").valueOr(size)),
      manifest(object.get<std::string, content_system_base::ManifestParsingError>("manifest", "Depot object"))
{
}

ProductDepot::ProductDepot(const json::Object& object)
    : ContentSystemDepot(object),
      productId(content_system_base::manifestProductId(
          object.get<std::string, content_system_base::ManifestParsingError>("productId", "Product depot object"),
          "product depot object"))
{
}

// The id stays plain text, whereas a product depot converts its own. The executable's fields may
// be absent; the id and the signature are required, and a missing one throws.
DependencyDepot::DependencyDepot(const json::Object& object)
    : ContentSystemDepot(object), dependencyId(object.get<std::string, content_system_base::ManifestParsingError>(
                                      "dependencyId", "Dependency depot object")),
      executableArguments(dependencyExecutableField(object, "arguments")),
      executablePath(dependencyExecutableField(object, "path")), signature(dependencySignatureField(object))
{
}

std::string toText(const ContentSystemDepot& depot)
{
    return fmt::format("(CS depot: manifest={}, compressed size={}, size={}, {})", depot.manifest, depot.compressedSize,
                       depot.size, depotConditionsText(depot));
}

std::string toText(const ProductDepot& depot)
{
    return fmt::format("(Product depot: ID={}, manifest={}, compressed size={}, size={}, {})", depot.productId.str(),
                       depot.manifest, depot.compressedSize, depot.size, depotConditionsText(depot));
}

std::string toText(const DependencyDepot& depot)
{
    return fmt::format("(Dependency depot: ID={}, executable path='{}', executable arguments='{}', manifest={}, "
                       "compressed size={}, size={}, {}, signature='{}')",
                       depot.dependencyId, depot.executablePath, depot.executableArguments, depot.manifest,
                       depot.compressedSize, depot.size, depotConditionsText(depot), depot.signature.encoded());
}

std::ostream& operator<<(std::ostream& stream, const ContentSystemDepot& depot)
{
    return stream << toText(depot);
}

std::ostream& operator<<(std::ostream& stream, const ProductDepot& depot)
{
    return stream << toText(depot);
}

std::ostream& operator<<(std::ostream& stream, const DependencyDepot& depot)
{
    return stream << toText(depot);
}

}  // namespace internals

}  // namespace tolvan::content_system
