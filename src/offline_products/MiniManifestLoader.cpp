#include "offline_products/MiniManifestLoader.h"

#include "file_system/DirectoryListing.h"
#include "file_system/FileContents.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/PathAlgorithms.h"
#include "offline_products/internals/PlainMiniManifestReader.h"
#include "offline_products/internals/SecretMasking.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/Logger.h"
#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace tolvan::offline_products {
namespace {

using fundamentals::ProductId;
using service_library::Logger;

std::string miniManifestSearchFolder(const std::string& installationPath)
{
    return fundamentals::path_algorithms::appendPath(installationPath, "Contents", "Resources");
}

// The mini-manifests and the build-id files of the folder, each in the folder's order, from one
// reading of it.
struct MiniManifestFolderFiles {
    std::vector<file_system::PatternMatch> miniManifests;
    std::vector<file_system::PatternMatch> buildIdFiles;
};

MiniManifestFolderFiles miniManifestFolderFiles(const std::string& folder)
{
    MiniManifestFolderFiles files;
    std::vector<file_system::PatternMatch> found;
    try {
        found = file_system::findFilesByPattern(file_system::Path(folder),
                                                {fundamentals::constants::minimanifestV1FilenamePattern,
                                                 fundamentals::constants::minimanifestV2FilenamePattern,
                                                 fundamentals::constants::buildIdFilenamePattern});
    } catch (const error_handling::TracedError&) {
        // A folder text that cannot be a path holds no file.
        return files;
    }
    for (auto& match : found) {
        (match.pattern == 2 ? files.buildIdFiles : files.miniManifests).push_back(std::move(match));
    }
    return files;
}

// The object of a JSON text, or null when the text is no JSON object.
Poco::JSON::Object::Ptr parsedObject(const std::string& text)
{
    try {
        // A file of the game's folder, which anyone who can write there may have put: counted at an
        // answer's bounds before a document is built.
        const Poco::Dynamic::Var parsed = json::parseBoundedText(text, json::answerTextBounds, "The mini-manifest");
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
            return {};
        }
        return parsed.extract<Poco::JSON::Object::Ptr>();
    } catch (const std::exception&) {
        return {};
    }
}

std::string libraryMessage(const std::exception& error)
{
    const auto* poco = dynamic_cast<const Poco::Exception*>(&error);
    return poco != nullptr ? poco->displayText() : std::string(error.what());
}

ProductId productIdOf(const Poco::JSON::Object& object, const std::string& key)
{
    return ProductId(object.get(key).convert<Poco::UInt64>());
}

// The records of the plain texts, one per text, and the answers for their primary play tasks'
// files, as a load would find them; left empty when a record cannot be read here.
void readPlainRecordsAhead(const std::string& installationPath, MiniManifestFolderReading& reading)
{
    try {
        for (const auto& text : reading.miniManifestTexts) {
            // A text past an answer's bytes is set aside by its size when it is loaded.
            reading.plainRecords.push_back(text && text->size() <= json::answerTextBounds.bytes
                                               ? internals::readPlainMiniManifest(*text)
                                               : std::nullopt);
        }
        for (const auto& record : reading.plainRecords) {
            if (!record) {
                continue;
            }
            for (const auto& action : record->launchActions) {
                const bool checked = std::any_of(reading.primaryFiles.begin(), reading.primaryFiles.end(),
                                                 [&action](const auto& check) { return check.first == action.path; });
                if (action.isPrimary && !action.path.empty() && !checked) {
                    reading.primaryFiles.emplace_back(action.path, playTaskFileExists(installationPath, action));
                }
            }
        }
    } catch (const std::exception&) {
        reading.plainRecords.clear();
        reading.primaryFiles.clear();
    }
}

}  // namespace

namespace {

// A file of the game's folder read to at most one byte past what an answer's text may be: a
// longer one is set aside by its size, and a file of gigabytes put there is never read whole.
fundamentals::Optional<std::string> boundedFileText(const file_system::PatternMatch& found)
{
    return file_system::filePartialContents(found.path, 0, json::answerTextBounds.bytes + 1);
}

bool pastTextBound(const fundamentals::Optional<std::string>& text)
{
    return text.hasValue() && text->size() > json::answerTextBounds.bytes;
}

}  // namespace

MiniManifestFolderReading readMiniManifestFolder(const std::string& installationPath)
{
    MiniManifestFolderReading reading;
    MiniManifestFolderFiles files = miniManifestFolderFiles(miniManifestSearchFolder(installationPath));
    reading.miniManifestTexts.reserve(files.miniManifests.size());
    for (const auto& found : files.miniManifests) {
        reading.miniManifestTexts.push_back(boundedFileText(found));
    }
    readPlainRecordsAhead(installationPath, reading);
    if (!files.buildIdFiles.empty()) {
        reading.buildIdText = boundedFileText(files.buildIdFiles.front());
    }
    reading.miniManifests = std::move(files.miniManifests);
    reading.buildIdFiles = std::move(files.buildIdFiles);
    return reading;
}

MiniManifestLoader::MiniManifestLoader(fundamentals::Optional<ProductId> expectedProductId,
                                       std::string installationPath)
    : m_expectedProductId(std::move(expectedProductId)), m_installationPath(std::move(installationPath))
{
}

MiniManifestLoader::MiniManifestLoader(fundamentals::Optional<ProductId> expectedProductId,
                                       std::string installationPath, MiniManifestFolderReading readAhead)
    : m_expectedProductId(std::move(expectedProductId)), m_installationPath(std::move(installationPath)),
      m_readAhead(std::move(readAhead))
{
}

MiniManifestContents MiniManifestLoader::loadMiniManifests()
{
    const std::string searchFolder = miniManifestSearchFolder(m_installationPath);
    Logger::Debug("Reading directory '{}' in search of minimanifests", searchFolder);
    // Files read ahead serve one load; a later one reads the folder.
    fundamentals::Optional<MiniManifestFolderReading> readAhead = std::exchange(m_readAhead, fundamentals::nullOpt);
    MiniManifestFolderFiles folderFiles;
    if (readAhead) {
        folderFiles.miniManifests = std::move(readAhead->miniManifests);
        folderFiles.buildIdFiles = std::move(readAhead->buildIdFiles);
    } else {
        folderFiles = miniManifestFolderFiles(searchFolder);
    }
    // The bytes of the listed file at the position, from the reading ahead or from the file now.
    const auto textOf = [&readAhead, &folderFiles](std::size_t position) {
        return readAhead ? std::move(readAhead->miniManifestTexts[position])
                         : boundedFileText(folderFiles.miniManifests[position]);
    };
    const bool plainReadAhead = readAhead && readAhead->plainRecords.size() == folderFiles.miniManifests.size();
    // The text's record in the plain form, as read ahead or read now.
    const auto plainRecordOf = [&readAhead, plainReadAhead](std::size_t position, const std::string& text) {
        return plainReadAhead ? std::move(readAhead->plainRecords[position]) : internals::readPlainMiniManifest(text);
    };
    // Each file's record read in its plain form, or else its parsed document, in the folder's order.
    struct ReadFile {
        std::string path;
        std::optional<RawMiniManifest> plain;
        Poco::JSON::Object::Ptr object;
    };
    std::vector<ReadFile> readFiles;
    for (std::size_t position = 0; position < folderFiles.miniManifests.size(); ++position) {
        const file_system::Path& file = folderFiles.miniManifests[position].path;
        Logger::Info("Reading minimanifest '{}'", file.string());
        const auto text = textOf(position);
        if (!text.hasValue()) {
            Logger::Error("Could not open minimanifest file {} for parsing.", file.string());
            continue;
        }
        if (pastTextBound(text)) {
            Logger::Warning("The mini-manifest '{}' is longer than {} bytes and is set aside.", file.string(),
                            json::answerTextBounds.bytes);
            continue;
        }
        ReadFile read{file.string(), plainRecordOf(position, *text), {}};
        if (!read.plain) {
            read.object = parsedObject(*text);
            if (read.object.isNull()) {
                // One file that is no JSON object (torn, or put there by someone else) costs only
                // itself: the game's other mini-manifests still describe it. The report and the line
                // quote only the beginning of the file.
                const std::string quoted =
                    fundamentals::string_algorithms::quoteOutsideText(internals::maskMiniManifestSecrets(*text));
                problem_reporter::legacy::ProblemReporter::Instance().miniManifestFailedParsing(file.string(), quoted);
                Logger::Warning("The mini-manifest '{}' is no JSON object and is set aside: {}", file.string(), quoted);
                continue;
            }
        }
        readFiles.push_back(std::move(read));
    }
    if (readFiles.empty()) {
        throw NoMiniManifestFoundError("No valid mini-manifests were found at path " + m_installationPath);
    }

    MiniManifestContents contents(m_installationPath);
    std::vector<RawMiniManifest> raws;
    raws.reserve(readFiles.size());
    for (auto& read : readFiles) {
        RawMiniManifest raw = read.plain ? std::move(*read.plain) : RawMiniManifest();
        raw.filePath = read.path;
        if (!read.plain) {
            parseRawMiniManifest(*read.object, raw);
        }
        raws.push_back(std::move(raw));
    }
    for (auto& raw : raws) {
        mergeRawMiniManifestIntoContents(std::move(raw), contents);
    }
    if (m_expectedProductId.hasValue() && m_expectedProductId->str() != contents.productId.str()) {
        throw MiniManifestLoadingError(
            fmt::format("The product id ('{}') for product installed at '{}' is different than expected ('{}')",
                        contents.productId, m_installationPath, *m_expectedProductId));
    }
    contents.adjustPlayTaskCategories();
    const fundamentals::Optional<std::string> buildIdText =
        folderFiles.buildIdFiles.empty()
            ? fundamentals::Optional<std::string>()
            : (readAhead ? std::move(readAhead->buildIdText) : boundedFileText(folderFiles.buildIdFiles.front()));
    applyBuildIdFile(searchFolder, folderFiles.buildIdFiles, buildIdText, contents);

    std::set<std::string> problems;
    const PlayTaskFileChecks noChecks;
    if (!contents.verifyMiniManifestLogic(problems, plainReadAhead ? readAhead->primaryFiles : noChecks)) {
        std::string message =
            "Mini-manifest verification failed for product " + contents.productId.str() + "; problems: ";
        for (const auto& problem : problems) {
            message += problem + ";";
        }
        throw MiniManifestLoadingError(message);
    }
    return contents;
}

void MiniManifestLoader::applyBuildIdFile(const std::string& searchFolder,
                                          const std::vector<file_system::PatternMatch>& files,
                                          const fundamentals::Optional<std::string>& text,
                                          MiniManifestContents& contents) const
{
    if (files.empty()) {
        Logger::Debug("Directory '{}' does not contain any build id files.", searchFolder);
        return;
    }
    const file_system::Path& file = files.front().path;
    if (!text.hasValue()) {
        Logger::Warning("Build id file under '{}' directory failed to read.", searchFolder);
        return;
    }
    const Poco::JSON::Object::Ptr object = parsedObject(*text);
    if (object.isNull()) {
        Logger::Error("Failed to deserialize build id file under '{}' directory.", searchFolder);
        return;
    }
    if (!object->has("buildId")) {
        return;
    }
    unsigned long long buildId = 0;
    try {
        buildId = object->get("buildId").convert<Poco::UInt64>();
    } catch (const std::exception& error) {
        // A broken build-id file fails this game's load, never the scan or import that asked.
        throw MiniManifestLoadingError(fmt::format("The build id in the build id file '{}' is not a build id. {}",
                                                   file.string(), libraryMessage(error)),
                                       error);
    }
    Logger::Debug("Replaced build id '{}' in minimanifest with '{}' from build id file.",
                  contents.buildId.hasValue() ? std::to_string(*contents.buildId) : std::string("<NULL>"), buildId);
    contents.buildId = buildId;
}

void MiniManifestLoader::parseRawMiniManifest(const Poco::JSON::Object& object, RawMiniManifest& raw) const
{
    try {
        raw.gameId = productIdOf(object, "gameId");
        if (object.has("rootGameId")) {
            raw.rootGameId = productIdOf(object, "rootGameId");
        }
        if (object.has("language")) {
            raw.language = object.get("language").convert<std::string>();
        }
        if (object.has("name")) {
            raw.name = object.get("name").convert<std::string>();
        }
        raw.workingDir = object.has("workingDir") ? object.get("workingDir").convert<std::string>() : std::string();
        if (object.has("clientId")) {
            raw.clientId = object.get("clientId").convert<std::string>();
        }
        if (object.has("clientSecret")) {
            raw.clientSecret = object.get("clientSecret").convert<std::string>();
        }
        if (object.has("buildId")) {
            raw.buildId = object.get("buildId").convert<Poco::UInt64>();
        }
        loadPlayTasksArrayFromJson("playTasks", object, raw.launchActions, raw.name, raw.workingDir,
                                   m_installationPath);
        loadPlayTasksArrayFromJson("supportTasks", object, raw.launchActions, raw.name, raw.workingDir,
                                   m_installationPath);
    } catch (const error_handling::TracedError&) {
        throw;
    } catch (const std::exception& error) {
        throw MiniManifestLoadingError("Minimanifest json object was invalid for product '" + raw.gameId.str() + "'; " +
                                           libraryMessage(error) + ".",
                                       error);
    }
}

void MiniManifestLoader::mergeRawMiniManifestIntoContents(const RawMiniManifest& raw, MiniManifestContents& contents)
{
    mergeRawMiniManifestIntoContents(RawMiniManifest(raw), contents);
}

void MiniManifestLoader::mergeRawMiniManifestIntoContents(RawMiniManifest&& raw, MiniManifestContents& contents)
{
    if (raw.gameId.str() == raw.rootGameId.str()) {
        contents.language = fundamentals::language::Language::fromEnglishNameGeneration1(raw.language);
        contents.name = raw.name;
        contents.productId = raw.rootGameId;
    }
    if (raw.gameId.empty()) {
        throw MiniManifestLoadingError("Mini-manifest " + raw.filePath + " has empty product id");
    }
    if (raw.rootGameId.empty()) {
        throw MiniManifestLoadingError("Mini-manifest " + raw.filePath + " has empty root product id");
    }
    if (raw.gameId.str() != raw.rootGameId.str()) {
        const auto known = contents.dlcs.find(raw.gameId);
        if (known != contents.dlcs.end()) {
            Logger::Warning("Another dlc '{}' was found with the same productId {} in minimanifests with title: {}.",
                            known->second, raw.gameId, raw.name);
        } else {
            contents.dlcs.emplace(raw.gameId, raw.name);
        }
    }
    contents.buildId = raw.buildId;
    for (auto& action : raw.launchActions) {
        if (std::find(contents.launchActions.begin(), contents.launchActions.end(), action) ==
            contents.launchActions.end()) {
            contents.launchActions.push_back(std::move(action));
        }
    }
}

}  // namespace tolvan::offline_products
