#include "offline_products/LaunchAction.h"

#include "error_handling/TracedError.h"
#include "offline_products/MiniManifestErrors.h"
#include "operating_system/SystemTags.h"
#include "preferences/ConfigPreferences.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/JsonError.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace tolvan::offline_products {
namespace {

using service_library::Logger;

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

std::string launchActionJsonText(const Poco::JSON::Object& object)
{
    std::ostringstream stream;
    Poco::JSON::Stringifier::condense(object, stream);
    return stream.str();
}

std::string launchActionJsonText(const Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto object = value.extract<Poco::JSON::Object::Ptr>();
        if (!object.isNull()) {
            return launchActionJsonText(*object);
        }
    }
    return value.isEmpty() ? std::string("null") : value.toString();
}

// Texts of a play task: absent or null members read as empty.
std::string optionalText(const Poco::JSON::Object& object, const std::string& key)
{
    if (!object.has(key) || object.isNull(key)) {
        return {};
    }
    return object.get(key).convert<std::string>();
}

// Flags never fail a task: what does not read as a boolean is false.
bool flagOf(const Poco::JSON::Object& object, const std::string& key)
{
    if (!object.has(key) || object.isNull(key)) {
        return false;
    }
    try {
        return object.get(key).convert<bool>();
    } catch (const std::exception&) {
        return false;
    }
}

LaunchType launchTypeOf(const Poco::JSON::Object& task)
{
    return launchTypeOfText(optionalText(task, "type"));
}

LaunchCategory launchCategoryOf(const Poco::JSON::Object& task)
{
    return launchCategoryOfText(optionalText(task, "category"));
}

std::string linkOf(const Poco::JSON::Object& task)
{
    for (const char* key : {"link", "Link", "URL", "url"}) {
        std::string link = optionalText(task, key);
        if (!link.empty()) {
            return link;
        }
    }
    return {};
}

std::vector<AdditionalPath> additionalPathsOf(const Poco::JSON::Object& task, const std::string& installationPath)
{
    if (!task.has("additionalPaths") || task.isNull("additionalPaths")) {
        return {};
    }
    const Poco::JSON::Array::Ptr array = task.getArray("additionalPaths");
    if (array.isNull()) {
        throw error_handling::TracedError(
            fmt::format("Additional paths aren't an array. Object: {}.", launchActionJsonText(task)));
    }
    std::vector<AdditionalPath> paths;
    for (unsigned index = 0; index < array->size(); ++index) {
        const Poco::JSON::Object::Ptr element = array->get(index).extract<Poco::JSON::Object::Ptr>();
        if (element.isNull()) {
            throw json::JsonError("An additional path is null.");
        }
        paths.emplace_back(*element, fundamentals::Optional<std::string>(installationPath));
    }
    return paths;
}

// The support-link pattern is read and compiled once per process.
const std::regex& supportLinkRegex()
{
    static const std::regex pattern(preferences::config_preferences::supportLinkPattern(), std::regex::ECMAScript);
    return pattern;
}

}  // namespace

LaunchType launchTypeOfText(const std::string& text)
{
    const std::string type = lowerCased(text);
    if (type.empty()) {
        throw error_handling::TracedError("Missing Type from play task.");
    }
    if (type == "urltask") {
        return LaunchType::URL;
    }
    if (type == "filetask") {
        return LaunchType::File;
    }
    throw error_handling::TracedError("Unknown type supplied to play task.");
}

LaunchCategory launchCategoryOfText(const std::string& text)
{
    const std::string category = lowerCased(text);
    if (category.empty()) {
        return LaunchCategory::Undefined;
    }
    if (category == "game") {
        return LaunchCategory::Game;
    }
    if (category == "launcher") {
        return LaunchCategory::Launcher;
    }
    if (category == "tool") {
        return LaunchCategory::Tool;
    }
    if (category == "document") {
        return LaunchCategory::Document;
    }
    return LaunchCategory::Other;
}

AdditionalPathType toAdditionalPathType(const std::string& text)
{
    if (text == "filesystemPath") {
        return AdditionalPathType::FilesystemPath;
    }
    if (text == "registry") {
        return AdditionalPathType::Registry;
    }
    throw std::logic_error("Unrecognized AdditionalPathType value: " + text);
}

AdditionalPath::AdditionalPath(AdditionalPathType type_, std::string path_,
                               fundamentals::Optional<std::string> valueName_)
    : type(type_), path(std::move(path_)), valueName(std::move(valueName_))
{
}

AdditionalPath::AdditionalPath(const Poco::JSON::Object& object,
                               const fundamentals::Optional<std::string>& installationPath)
{
    type = toAdditionalPathType(
        json::extractField<std::string, error_handling::TracedError>("extracing additional path type", object, "type"));
    path = json::extractField<std::string, error_handling::TracedError>("extracting path", object, "path");
    if (type == AdditionalPathType::FilesystemPath) {
        path = operating_system::system_tags::expandSystemTagsInPath(path, installationPath);
    }
    if (type == AdditionalPathType::Registry && !object.has("valueName")) {
        throw error_handling::TracedError(fmt::format(
            "Registry AdditionalPath has to have specified valueName, JSON: {}.", launchActionJsonText(object)));
    }
    valueName = json::extractOptionalField<std::string, error_handling::TracedError>("extracting value name", object,
                                                                                     "valueName");
}

bool operator==(const AdditionalPath& left, const AdditionalPath& right)
{
    return left.type == right.type && left.path == right.path &&
           left.valueName.hasValue() == right.valueName.hasValue() &&
           (!left.valueName.hasValue() || *left.valueName == *right.valueName);
}

LaunchAction::LaunchAction() = default;

LaunchAction::LaunchAction(const LaunchType& type_, const LaunchCategory& category_, std::string productName_,
                           std::string name_, std::string path_, std::string arguments_, std::string workingDirectory_,
                           std::string link_, bool isPrimary_, bool isHidden_, bool runAsAdmin_,
                           std::vector<AdditionalPath> additionalPaths_)
    : type(type_), category(category_), productName(std::move(productName_)), name(std::move(name_)),
      path(std::move(path_)), arguments(std::move(arguments_)), workingDirectory(std::move(workingDirectory_)),
      link(std::move(link_)), isPrimary(isPrimary_), isHidden(isHidden_), runAsAdmin(runAsAdmin_),
      additionalPaths(std::move(additionalPaths_))
{
    if (type == LaunchType::File && path.empty()) {
        throw error_handling::TracedError("The play task has a File launch type without a path value.");
    }
    if (type == LaunchType::URL && link.empty()) {
        throw error_handling::TracedError("The play task has a URL launch type without a link value.");
    }
    if (name.empty()) {
        if (isPrimary) {
            name = "Play";
        } else {
            Logger::Warning("Play task name is empty for {}.", path);
        }
    }
}

namespace {

LaunchAction launchActionFromJson(const std::string& productName, const Poco::JSON::Object& task,
                                  const std::string& manifestWorkingDirectory, const std::string& installationPath)
{
    const LaunchType type = launchTypeOf(task);
    const LaunchCategory category = launchCategoryOf(task);
    const bool isFile = type == LaunchType::File;
    return LaunchAction(type, category, productName, optionalText(task, "name"),
                        isFile ? optionalText(task, "path") : std::string(),
                        isFile ? optionalText(task, "arguments") : std::string(),
                        isFile ? optionalText(task, "workingDir") : manifestWorkingDirectory,
                        isFile ? std::string() : linkOf(task), flagOf(task, "isPrimary"), flagOf(task, "isHidden"),
                        flagOf(task, "runAsAdmin"), additionalPathsOf(task, installationPath));
}

}  // namespace

LaunchAction::LaunchAction(const std::string& productName_, const Poco::JSON::Object& task,
                           const std::string& manifestWorkingDirectory, const std::string& installationPath)
    : LaunchAction(launchActionFromJson(productName_, task, manifestWorkingDirectory, installationPath))
{
}

bool LaunchAction::operator==(const LaunchAction& other) const
{
    return type == other.type && category == other.category && path == other.path && arguments == other.arguments &&
           workingDirectory == other.workingDirectory && link == other.link;
}

void concatenateLaunchParameters(std::string& parameters, const std::string& extra)
{
    if (!parameters.empty()) {
        parameters += ' ';
    }
    parameters += extra;
}

void loadPlayTasksArrayFromJson(const std::string& key, const Poco::JSON::Object& manifest,
                                std::vector<LaunchAction>& actions, const std::string& productName,
                                const std::string& manifestWorkingDirectory, const std::string& installationPath)
{
    if (!manifest.has(key)) {
        return;
    }
    const Poco::JSON::Array::Ptr array = manifest.getArray(key);
    if (array.isNull()) {
        throw Poco::NullPointerException("The member " + key + " is not an array.");
    }
    for (unsigned index = 0; index < array->size(); ++index) {
        const Poco::Dynamic::Var element = array->get(index);
        Poco::JSON::Object::Ptr task;
        try {
            task = element.extract<Poco::JSON::Object::Ptr>();
            if (task.isNull()) {
                throw json::JsonError("The play task element is null.");
            }
        } catch (const std::exception& error) {
            throw MiniManifestLoadingError("The play task element object failed to be extracted.", error);
        }
        try {
            LaunchAction action(productName, *task, manifestWorkingDirectory, installationPath);
            if (action.type == LaunchType::URL && std::regex_match(action.link, supportLinkRegex())) {
                continue;
            }
            actions.push_back(std::move(action));
        } catch (const std::exception& error) {
            throw MiniManifestLoadingError(
                productName + " MiniManifest play task invalid: " + launchActionJsonText(element), error);
        }
    }
}

}  // namespace tolvan::offline_products
