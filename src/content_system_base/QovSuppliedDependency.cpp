/*
 * Turns the depot manifest of a redistributable dependency into its file list, plus the container
 * of small files if the depot has one. Creation checks the structure of the JSON, reads the
 * container, then converts the items in order while looking for the dependency's executable among
 * them. A malformed depot or a missing executable throws, so a dependency is returned only with
 * its complete list.
 */
#include "content_system_base/QovSuppliedDependency.h"

#include "client_base/ClientIdentity.h"
#include "content_system_base/ClientOwnFiles.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/Generation2.h"
#include "fundamentals/Constants.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/QtStringAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "json/FieldHelpers.h"

#include <QDir>
#include <QString>

#include <fmt/format.h>

#include <utility>

namespace tolvan::content_system_base {

namespace {

// Reduces different spellings of a path to one, so that "bin//./setup.exe" matches
// "bin/setup.exe". Both sides of the executable comparison go through it; letter case still
// counts.
std::string dependencyCleanPath(const std::string& path)
{
    return QDir::cleanPath(
               fundamentals::string_algorithms::toQString(fundamentals::path_algorithms::normalizePath(path)))
        .toStdString();
}

}  // namespace

QovSuppliedDependency::QovSuppliedDependency(std::string name) : m_name(std::move(name)) {}

QovSuppliedDependency::QovSuppliedDependency(std::string name, ProductContentFiles files,
                                             DependencyExecutableInformation executableInformation)
    : m_files(std::move(files)), m_executableInformation(std::move(executableInformation)), m_name(std::move(name))
{
}

bool QovSuppliedDependency::isGlobal() const
{
    return client_base::isGlobalDependency(m_executableInformation.path);
}

bool QovSuppliedDependency::isScriptInterpreter() const
{
    // The name alone is not enough: a dependency of that name whose executable path is not a
    // global one is not the interpreter.
    return isGlobal() && m_name == fundamentals::constants::scriptInterpreterName;
}

bool QovSuppliedDependency::operator==(const QovSuppliedDependency& other) const
{
    return this == &other || (m_name == other.m_name && m_executableInformation == other.m_executableInformation &&
                              m_files == other.m_files);
}

std::pair<QovSuppliedDependency, std::unique_ptr<SmallFilesContainer>>
QovSuppliedDependency::create(const std::string& name, const Poco::JSON::Object& manifest,
                              const fundamentals::Optional<DependencyExecutableInformation>& executable)
{
    json::verifyFieldNotNull<ManifestParsingError>("Redist depot manifest", manifest, "depot");
    const Poco::JSON::Object::Ptr depot = manifest.getObject("depot");
    // Poco returns a null pointer for a field that exists but is not an object, such as a number,
    // so this catches the wrong type as well.
    if (depot.isNull()) {
        throw ManifestParsingError(fmt::format("JSON Field '{}' is null (or does not exist). {}: {}", "depot",
                                               "Redist depot manifest",
                                               fundamentals::string_algorithms::toString(manifest)));
    }
    json::verifyFieldNotNull<ManifestParsingError>("Redist depot object", *depot, "items");
    const Poco::JSON::Array::Ptr items = depot->getArray("items");
    if (items.isNull()) {
        throw ManifestParsingError(fmt::format("JSON Field '{}' is null (or does not exist). {}: {}", "items",
                                               "Redist depot object",
                                               fundamentals::string_algorithms::toString(*depot)));
    }

    // The container must be read before the items, as its hash is passed to the conversion of each
    // one. Without a container the hash stays unset and the returned pointer is null.
    fundamentals::Optional<std::string> containerHash;
    std::unique_ptr<SmallFilesContainer> container;
    if (depot->has("smallFilesContainer")) {
        container = generation2::extractSmallFilesContainer(*depot, false, containerHash);
    }

    const std::string executablePath = executable.hasValue() ? dependencyCleanPath(executable.value().path) : "";
    bool executableFound = false;
    ProductContentFiles files;
    files.reserve(items->size());
    for (std::size_t index = 0; index < items->size(); ++index) {
        const Poco::JSON::Object::Ptr item = items->getObject(static_cast<unsigned>(index));
        // An array element that is not an object, such as a string, arrives as null here; its raw
        // value goes into the message.
        if (item.isNull()) {
            throw ManifestParsingError(fmt::format("Dependency depot file entry failed parsing: {}",
                                                   items->get(static_cast<unsigned>(index)).toString()));
        }
        // Support information and a patch algorithm are left empty because the items are converted
        // as dependency files.
        auto file = generation2::toProductContentFile(
            *item, {}, containerHash, generation2::ProductContentFileType::Dependency, fundamentals::nullOpt);
        refuseFolderNamedAsFile(*file, "dependency '" + fundamentals::string_algorithms::quoteOutsideText(name) + "'",
                                "the dependency");
        // The comparison has to precede push_back, which moves the file into the list and leaves
        // this pointer empty.
        if (executable.hasValue() && dependencyCleanPath(file->installPathFileName()) == executablePath) {
            executableFound = true;
        }
        files.push_back(std::move(file));
    }
    // An executable given with an empty path means there is nothing to run, so it needs no match.
    // With a path such as "setup.exe", some item must have matched, or the whole creation fails.
    if (executable.hasValue() && !executableFound && !executable.value().path.empty()) {
        throw ManifestParsingError(fmt::format("Unable to find matching executable dependency file for '{}'.", name));
    }
    // Without executable information the dependency gets a default-constructed one, and isGlobal()
    // then judges that default path.
    return {QovSuppliedDependency(name, std::move(files), executable.valueOr(DependencyExecutableInformation{})),
            std::move(container)};
}

}  // namespace tolvan::content_system_base
