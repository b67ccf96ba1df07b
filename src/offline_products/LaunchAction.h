#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"
#include "offline_products/LaunchCategory.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::offline_products {

// How a launch action starts its product: a file of the installation or a link.
enum class LaunchType : std::int32_t {
    Undefined = 0,
    File = 1,
    URL = 2,
};

// Where an additional path of a play task points.
enum class AdditionalPathType : std::int32_t {
    Undefined = 0,
    FilesystemPath = 1,
    Registry = 2,
};

}  // namespace tolvan::offline_products

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::offline_products::LaunchType> : ValueNameTable<tolvan::offline_products::LaunchType> {
    using E = tolvan::offline_products::LaunchType;
    static constexpr std::string_view typeName = "LaunchType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Undefined, "undefined"}, {E::File, "FileTask"}, {E::URL, "URLTask"}};
};

template <>
struct EnumTraits<tolvan::offline_products::AdditionalPathType>
    : ValueNameTable<tolvan::offline_products::AdditionalPathType> {
    using E = tolvan::offline_products::AdditionalPathType;
    static constexpr std::string_view typeName = "AdditionalPathType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Undefined, "undefined"}, {E::FilesystemPath, "filesystemPath"}, {E::Registry, "registry"}};
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::offline_products {

inline std::ostream& operator<<(std::ostream& stream, const LaunchType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

inline std::ostream& operator<<(std::ostream& stream, const AdditionalPathType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// The launch type a play task's "type" names, in any case ("FileTask", "URLTask"); TracedError
// "Missing Type from play task." for an empty text, "Unknown type supplied to play task." for others.
LaunchType launchTypeOfText(const std::string& text);
// The category a play task's "category" names, in any case; empty is Undefined, unknown is Other.
LaunchCategory launchCategoryOfText(const std::string& text);

// "filesystemPath" or "registry", exact case; any other text throws std::logic_error.
AdditionalPathType toAdditionalPathType(const std::string& text);

// A file-system location or a registry value that belongs to a play task. A plain value.
struct AdditionalPath {
    AdditionalPath() = default;
    AdditionalPath(AdditionalPathType type, std::string path, fundamentals::Optional<std::string> valueName);
    // Reads an additional-path object of a mini-manifest; a file-system path has its system tags
    // expanded, the installation path standing for the installation-folder tag.
    AdditionalPath(const Poco::JSON::Object& object, const fundamentals::Optional<std::string>& installationPath);

    AdditionalPathType type = AdditionalPathType::Undefined;
    std::string path;
    fundamentals::Optional<std::string> valueName;
};

bool operator==(const AdditionalPath& left, const AdditionalPath& right);

// One way to start or open an installed product: run a file of the installation or open a link.
// A plain value; equality looks at what is started, not at names, flags or additional paths.
struct LaunchAction {
    // An undefined action named "Default".
    LaunchAction();
    // Refuses a file action without a path and a URL action without a link (TracedError); an
    // unnamed primary action is called "Play".
    LaunchAction(const LaunchType& type, const LaunchCategory& category, std::string productName, std::string name,
                 std::string path, std::string arguments, std::string workingDirectory, std::string link,
                 bool isPrimary, bool isHidden, bool runAsAdmin, std::vector<AdditionalPath> additionalPaths);
    // Reads a play-task object of a mini-manifest. A URL action takes the manifest's working
    // directory; a file action its own.
    LaunchAction(const std::string& productName, const Poco::JSON::Object& task,
                 const std::string& manifestWorkingDirectory, const std::string& installationPath);

    bool operator==(const LaunchAction& other) const;
    bool operator!=(const LaunchAction& other) const { return !(*this == other); }

    LaunchType type = LaunchType::Undefined;
    LaunchCategory category = LaunchCategory::Undefined;
    std::string productName;
    std::string name = "Default";
    std::string path;
    std::string arguments;
    std::string workingDirectory;
    std::string link;
    bool isPrimary = false;
    bool isHidden = false;
    bool runAsAdmin = false;
    std::vector<AdditionalPath> additionalPaths;
};

// Appends launch parameters: one blank first when there are parameters already.
void concatenateLaunchParameters(std::string& parameters, const std::string& extra);

// Reads the play-task array under `key` of a mini-manifest into `actions` (appending); links to the
// store's support pages are dropped. The first bad element throws MiniManifestLoadingError with the
// element's text; an absent key adds nothing.
void loadPlayTasksArrayFromJson(const std::string& key, const Poco::JSON::Object& manifest,
                                std::vector<LaunchAction>& actions, const std::string& productName,
                                const std::string& manifestWorkingDirectory, const std::string& installationPath);

}  // namespace tolvan::offline_products
