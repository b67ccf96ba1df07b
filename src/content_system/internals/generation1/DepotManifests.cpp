#include "content_system/internals/generation1/DepotManifests.h"
#include "content_system_base/ManifestProductId.h"

#include "content_system/ManifestRequests.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/generation1/ProductManifest.h"
#include "content_system_base/ClientOwnFiles.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/InstallFileAttributes.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/UnsafePathError.h"
#include "hashing/Hashing.h"
#include "http/HttpRequest.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <QDir>
#include <QString>
#include <fmt/format.h>

#include <algorithm>

namespace tolvan::content_system::internals::generation1 {

namespace {

using content_system_base::ManifestParsingError;
using content_system_base::ProductContentFile;
using content_system_base::SupportInfo;
using fundamentals::ProductId;
using fundamentals::language::Language;
using Poco::JSON::Array;
using Poco::JSON::Object;

// The message, " JSON Contents: " and the entry as compact JSON.
std::string stringifyJsonError(const Object& object, const std::string& message)
{
    return message + " JSON Contents: " + compactJsonText(object);
}

std::string generation1DroppingOneSlash(std::string text)
{
    if (!text.empty() && text.front() == '/') {
        text.erase(0, 1);
    }
    return text;
}

// A flag is false when absent, null or not convertible.
bool generation1LenientFlag(const Object& entry, const std::string& key)
{
    if (!entry.has(key) || entry.isNull(key)) {
        return false;
    }
    try {
        return entry.get(key).convert<bool>();
    } catch (const Poco::Exception&) {
        return false;
    }
}

// Paths of a manifest are written, moved and deleted below the folder they are installed into, so
// one that would leave it is refused before any file is touched.
std::string generation1SafeJoin(const Object& entry, const std::string& base, const std::string& part)
{
    try {
        return fundamentals::path_algorithms::appendUntrustedPath(base, part);
    } catch (const fundamentals::UnsafePathError& error) {
        throw ManifestParsingError(
            stringifyJsonError(entry, fmt::format("The path '{}' does not stay below the installation folder.", part)),
            error);
    }
}

// "path" without one leading "/", checked to stay below the installation folder.
std::string generation1EntryPath(const Object& entry)
{
    return generation1SafeJoin(entry, "", generation1DroppingOneSlash(entry.get("path").convert<std::string>()));
}

// The target folder of a dependency goes between the path's own folders and its name.
std::string generation1TargetInsertion(const Object& entry, const std::string& path, const std::string& targetDir)
{
    Poco::Path split(path, Poco::Path::PATH_UNIX);
    const std::string name = split.getFileName();
    split.setFileName("");
    const std::string withTarget = generation1SafeJoin(entry, split.toString(Poco::Path::PATH_UNIX), targetDir);
    if (name.empty()) {
        return withTarget + "/";
    }
    return generation1SafeJoin(entry, withTarget, name);
}

// Support files lie in a folder of their own per product: a path with two or more folders loses
// its first one, a path of one folder loses it when a name follows, a bare name is kept.
std::string stripFrontDirIfAppropriate(const Poco::Path& path)
{
    Poco::Path result(path);
    if (result.depth() >= 2 || (result.depth() == 1 && !result.getFileName().empty())) {
        result.popFrontDirectory();
    }
    return result.toString(Poco::Path::PATH_UNIX);
}

struct Generation1FileData {
    std::uint64_t size = 0;
    std::string md5;
};

Generation1FileData generation1FileData(const Object& entry)
{
    Generation1FileData data;
    data.size = entry.get("size").convert<std::uint64_t>();
    data.md5 = data.size == 0 ? std::string(hashing::md5HashOfEmptyFile) : entry.get("hash").convert<std::string>();
    return data;
}

// A stored file is one chunk: the same bytes compressed and not, at "offset" of the blob "url".
void generation1AddChunk(const Object& entry, const Generation1FileData& data, content_system_base::PhysicalFile& file)
{
    if (data.size == 0) {
        return;
    }
    const auto offset = entry.get("offset").convert<std::uint64_t>();
    file.addChunk(entry.get("url").convert<std::string>(), data.md5, data.size, data.md5, data.size, offset, 0);
}

std::unique_ptr<ProductContentFile>
generation1SupportFile(const Object& entry, const std::vector<SupportInfo>& supports, bool executable, bool hidden)
{
    const std::string path = stripFrontDirIfAppropriate(Poco::Path(generation1EntryPath(entry), Poco::Path::PATH_UNIX));
    const Generation1FileData data = generation1FileData(entry);
    const auto command = std::find_if(supports.begin(), supports.end(), [&path](const SupportInfo& support) {
        return fundamentals::string_algorithms::endsWith(support.executable, path);
    });
    std::unique_ptr<content_system_base::PhysicalFile> file;
    if (command != supports.end()) {
        file = std::make_unique<content_system_base::ExecutableSupportFile>(path, data.md5, fundamentals::nullOpt,
                                                                            command->arguments, hidden);
    } else {
        file = std::make_unique<content_system_base::SupportFile>(
            path, data.md5, fundamentals::nullOpt, fundamentals::nullOpt,
            content_system_base::determineGameFileFlags(executable, hidden));
    }
    generation1AddChunk(entry, data, *file);
    return file;
}

std::unique_ptr<ProductContentFile> generation1DependencyFile(const Object& entry, const std::string& targetDir,
                                                              bool executable, bool hidden)
{
    const std::string path = generation1TargetInsertion(entry, generation1EntryPath(entry), targetDir);
    const Generation1FileData data = generation1FileData(entry);
    fundamentals::Optional<std::string> sha256;
    if (data.size == 0) {
        sha256 = std::string(hashing::sha256HashOfEmptyFile);
    } else if (entry.has("sha256") && !entry.isNull("sha256")) {
        sha256 = entry.get("sha256").convert<std::string>();
    }
    auto file = std::make_unique<content_system_base::DependencyFile>(
        path, data.md5, sha256, fundamentals::nullOpt, content_system_base::determineGameFileFlags(executable, hidden));
    generation1AddChunk(entry, data, *file);
    return file;
}

void generation1AddToProduct(ProductContents& contents, const ProductId& productId,
                             std::unique_ptr<ProductContentFile> file)
{
    content_system_base::refuseClientOwnFile(*file, productId);
    if (productId == contents.productId()) {
        contents.addBaseContent(std::move(file));
    } else {
        contents.addDlcContent(productId, std::move(file));
    }
}

void generation1ReadGameDepot(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                              const fundamentals::PauseSignal& pauseSignal, const Object& entry,
                              unsigned long long timestamp, const std::vector<SupportInfo>& supportList,
                              ProductContents& contents)
{
    if (!entry.has("gameIDs")) {
        throw ManifestParsingError("Failed to locate the gameIDs JSON key. Manifest: " + compactJsonText(entry));
    }
    std::set<ProductId> products;
    const Array::Ptr gameIds = manifestArrayOf(entry, "gameIDs");
    for (std::size_t index = 0; index < gameIds->size(); ++index) {
        products.insert(content_system_base::manifestProductId(
            gameIds->get(static_cast<unsigned>(index)).extract<std::string>(), "depot's gameIDs"));
    }
    const std::string manifestName = entry.get("manifest").convert<std::string>();
    const Object manifest = fetchDepot(sender, abortSignal, pauseSignal, contents.productId(), timestamp, manifestName);
    if (abortSignal) {
        return;
    }
    if (!manifest.has("depot")) {
        throw ManifestParsingError("Failed to locate the depot JSON key. Manifest: " + compactJsonText(manifest));
    }
    const Object::Ptr depot = manifestObjectOf(manifest, "depot");
    if (!depot->has("files")) {
        throw ManifestParsingError("Failed to locate the \"files\" JSON key. Manifest: " + compactJsonText(*depot));
    }
    const Array::Ptr files = manifestArrayOf(*depot, "files");
    for (std::size_t index = 0; index < files->size(); ++index) {
        const Object::Ptr file = manifestElementObject(*files, index);
        for (const ProductId& productId : products) {
            if (abortSignal) {
                return;
            }
            generation1AddToProduct(contents, productId,
                                    toProductContentFile(*file, supportList, fundamentals::nullOpt));
        }
    }
}

void generation1ReadRedistributable(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                    const fundamentals::PauseSignal& pauseSignal, const Object& entry,
                                    const std::vector<SupportInfo>& supportList, ProductContents& contents)
{
    const std::string link = getDependenciesManifestUrl(sender, abortSignal, pauseSignal, 1, false);
    if (abortSignal) {
        return;
    }
    const Object repository = fetchAndParseManifestFile(sender, abortSignal, pauseSignal, link);
    if (abortSignal) {
        return;
    }
    const auto textOf = [&entry](const std::string& key) {
        return entry.has(key) ? entry.get(key).convert<std::string>() : std::string();
    };
    const std::string name = entry.get("redist").convert<std::string>();
    const std::string targetDir = entry.has("targetDir")
                                      ? generation1DroppingOneSlash(entry.get("targetDir").convert<std::string>())
                                      : "__redist/" + name;
    content_system_base::QovSuppliedDependency dependency(
        name, {}, content_system_base::DependencyExecutableInformation{textOf("executable"), textOf("argument")});
    fetchAndParseRedistDepotManifest(sender, abortSignal, pauseSignal, contents.productId(), repository, supportList,
                                     dependency, targetDir);
    if (abortSignal) {
        return;
    }
    if (contents.hasDependency(dependency.name())) {
        service_library::Logger::Warning("Duplicate dependency {} detected in product {}; ignoring", dependency.name(),
                                         contents.productId().str());
        return;
    }
    contents.addDependency(dependency);
}

}  // namespace

void fillProductContents(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                         const fundamentals::PauseSignal& pauseSignal, const Language& language,
                         const RawProductInformation& raw, ProductContents& contents)
{
    const Object manifest = raw.manifest.underlying();
    if (!manifest.has("product")) {
        throw ManifestParsingError("Failed to locate the product JSON key. Manifest: " + compactJsonText(manifest));
    }
    const Object::Ptr product = manifestObjectOf(manifest, "product");
    if (!product->has("timestamp")) {
        throw ManifestParsingError("Failed to locate the timestamp JSON key. Manifest: " + compactJsonText(manifest));
    }
    std::vector<SupportInfo> supportList;
    if (product->has("support_commands")) {
        const Array::Ptr commands = manifestArrayOf(*product, "support_commands");
        for (std::size_t index = 0; index < commands->size(); ++index) {
            const Object::Ptr command = manifestElementObject(*commands, index);
            supportList.push_back(SupportInfo{contents.productId().str(),
                                              command->get("executable").convert<std::string>(),
                                              command->get("argument").convert<std::string>()});
        }
    }
    const auto timestamp = product->get("timestamp").convert<std::uint64_t>();
    const Array& depots = raw.depots.underlying();
    for (std::size_t index = 0; index < depots.size(); ++index) {
        if (abortSignal) {
            return;
        }
        const Object::Ptr depot = manifestElementObject(depots, index);
        if (fundamentals::language::containsLanguageOrNeutral(depotLanguages(*depot), language)) {
            fetchAndParseDepotFile(sender, abortSignal, pauseSignal, *depot, timestamp, supportList, contents);
        }
    }
}

void fetchAndParseDepotFile(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                            const fundamentals::PauseSignal& pauseSignal, const Object& depotEntry,
                            unsigned long long timestamp, const std::vector<SupportInfo>& supportList,
                            ProductContents& contents)
{
    if (depotEntry.has("manifest")) {
        generation1ReadGameDepot(sender, abortSignal, pauseSignal, depotEntry, timestamp, supportList, contents);
    } else if (depotEntry.has("redist")) {
        generation1ReadRedistributable(sender, abortSignal, pauseSignal, depotEntry, supportList, contents);
    } else {
        throw ManifestParsingError("Failed to locate the manifest or redist JSON key. Manifest: " +
                                   compactJsonText(depotEntry));
    }
}

void fetchAndParseRedistDepotManifest(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                      const fundamentals::PauseSignal& pauseSignal, const ProductId&,
                                      const Object& redistributablesRepository,
                                      const std::vector<SupportInfo>& supportList,
                                      content_system_base::QovSuppliedDependency& dependency,
                                      const std::string& targetDir)
{
    if (!redistributablesRepository.has("product")) {
        throw ManifestParsingError("Failed to locate the product JSON key. Manifest: " +
                                   compactJsonText(redistributablesRepository));
    }
    const Object::Ptr product = manifestObjectOf(redistributablesRepository, "product");
    if (!product->has("timestamp")) {
        throw ManifestParsingError("Failed to locate the timestamp JSON key. Manifest: " +
                                   compactJsonText(redistributablesRepository));
    }
    if (!product->has("depots")) {
        throw ManifestParsingError("Failed to locate the depots JSON key. Manifest: " + compactJsonText(*product));
    }
    const auto timestamp = product->get("timestamp").convert<std::uint64_t>();
    const Array::Ptr depots = manifestArrayOf(*product, "depots");
    const std::string& executable = dependency.executableInformation().path;
    const QString cleanExecutable = QDir::cleanPath(QString::fromStdString(executable));
    for (std::size_t index = 0; index < depots->size(); ++index) {
        const Object::Ptr depot = manifestElementObject(*depots, index);
        if (!depot->has("manifest")) {
            throw ManifestParsingError("Failed to locate the manifest or redist JSON key. Manifest: " +
                                       compactJsonText(*depot));
        }
        if (!depot->has("gameIDs")) {
            throw ManifestParsingError("Failed to locate the gameIDs JSON key. Manifest: " + compactJsonText(*depot));
        }
        const Array::Ptr gameIds = manifestArrayOf(*depot, "gameIDs");
        for (std::size_t game = 0; game < gameIds->size(); ++game) {
            if (gameIds->get(static_cast<unsigned>(game)).extract<std::string>() != dependency.name()) {
                continue;
            }
            const std::string manifestName = depot->get("manifest").convert<std::string>();
            const std::string link = sendRequestAndObtainLink(
                sender, abortSignal, pauseSignal, createRedistributableManifestsDirectoryRequest(timestamp), "link");
            if (abortSignal) {
                return;
            }
            const Object manifest =
                fetchAndParseManifestFile(sender, abortSignal, pauseSignal, link + "/" + manifestName);
            if (abortSignal) {
                return;
            }
            if (!manifest.has("depot")) {
                throw ManifestParsingError("Failed to locate the depot JSON key. Manifest: " +
                                           compactJsonText(manifest));
            }
            const Object::Ptr depotObject = manifestObjectOf(manifest, "depot");
            if (!depotObject->has("files")) {
                throw ManifestParsingError("Failed to locate the files JSON key. Manifest: " +
                                           compactJsonText(*depotObject));
            }
            const Array::Ptr files = manifestArrayOf(*depotObject, "files");
            bool executableFound = false;
            for (std::size_t file = 0; file < files->size(); ++file) {
                if (abortSignal) {
                    return;
                }
                auto converted = toProductContentFile(*manifestElementObject(*files, file), supportList, targetDir);
                content_system_base::refuseFolderNamedAsFile(
                    *converted,
                    "dependency '" + fundamentals::string_algorithms::quoteOutsideText(dependency.name()) + "'",
                    "the dependency");
                if (QDir::cleanPath(QString::fromStdString(converted->installPathFileName())) == cleanExecutable) {
                    executableFound = true;
                }
                dependency.files().push_back(std::move(converted));
            }
            if (!executableFound && !executable.empty()) {
                throw ManifestParsingError(
                    fmt::format("Unable to find matching executable dependency file for {}.", dependency.name()));
            }
        }
    }
}

std::unique_ptr<ProductContentFile> toProductContentFile(const Object& fileEntry,
                                                         const std::vector<SupportInfo>& supportList,
                                                         const fundamentals::Optional<std::string>& targetDir)
{
    const bool symlink = generation1LenientFlag(fileEntry, "symlinkType");
    const bool support = generation1LenientFlag(fileEntry, "support");
    const bool executable = generation1LenientFlag(fileEntry, "executable");
    const bool hidden = generation1LenientFlag(fileEntry, "hidden");
    const bool directory = fileEntry.has("directory") && fileEntry.get("directory").convert<bool>();
    const auto refuse = [&fileEntry](const std::string& message) {
        return ManifestParsingError(stringifyJsonError(fileEntry, message));
    };
    constexpr const char* attributesMessage = "The strong type does not support installed file attributes.";

    if (directory) {
        if (targetDir) {
            return std::make_unique<content_system_base::DependencyDirectory>(
                generation1TargetInsertion(fileEntry, generation1EntryPath(fileEntry), *targetDir));
        }
        if (executable || hidden) {
            throw refuse(attributesMessage);
        }
        if (support) {
            Poco::Path folders;
            folders.parseDirectory(generation1EntryPath(fileEntry), Poco::Path::PATH_UNIX);
            return std::make_unique<content_system_base::SupportDirectory>(stripFrontDirIfAppropriate(folders));
        }
        return std::make_unique<content_system_base::Directory>(generation1EntryPath(fileEntry));
    }
    if (targetDir) {
        if (symlink) {
            throw refuse("Symbolic links in dependencies are not supported.");
        }
        return generation1DependencyFile(fileEntry, *targetDir, executable, hidden);
    }
    if (symlink) {
        if (support) {
            throw refuse("Symbolic links in support folders are not supported");
        }
        if (executable || hidden) {
            throw refuse(attributesMessage);
        }
        return std::make_unique<content_system_base::SymbolicLink>(generation1EntryPath(fileEntry),
                                                                   fileEntry.get("target").convert<std::string>());
    }
    if (support) {
        return generation1SupportFile(fileEntry, supportList, executable, hidden);
    }
    if (fileEntry.has("path") && fileEntry.has("size")) {
        const std::string path = generation1EntryPath(fileEntry);
        const Generation1FileData data = generation1FileData(fileEntry);
        auto file = std::make_unique<content_system_base::GameFile>(
            path, data.md5, fundamentals::nullOpt, fundamentals::nullOpt,
            content_system_base::determineGameFileFlags(executable, hidden));
        generation1AddChunk(fileEntry, data, *file);
        return file;
    }
    throw refuse("Failed to determine the supplied type of ProductContentFile. ");
}

SizeEstimatePerLanguage estimateSizesForDepots(const ProductId& productId, const std::set<ProductId>& dlcs,
                                               const Array& depots)
{
    SizeEstimatePerLanguage sizes;
    try {
        for (std::size_t index = 0; index < depots.size(); ++index) {
            const Object::Ptr depot = manifestElementObject(depots, index);
            if (!depot->has("size") || !depot->has("gameIDs")) {
                service_library::Logger::Warning("{} depot definition lacks 'gameIDs' or 'size' information. Unable "
                                                 "to estimate its size. Depot contents: {}",
                                                 productId.str(), compactJsonText(*depot));
                continue;
            }
            const auto size = depot->get("size").convert<std::uint64_t>();
            const Array::Ptr gameIds = manifestArrayOf(*depot, "gameIDs");
            bool counts = false;
            for (std::size_t game = 0; game < gameIds->size() && !counts; ++game) {
                const std::string id = gameIds->get(static_cast<unsigned>(game)).extract<std::string>();
                counts = id == productId.str() ||
                         std::any_of(dlcs.begin(), dlcs.end(), [&id](const ProductId& dlc) { return dlc.str() == id; });
            }
            if (!counts) {
                continue;
            }
            for (const Language& language : depotLanguages(*depot)) {
                auto& [installed, download] = sizes[language];
                installed += size;
                download += size;
            }
        }
    } catch (const Poco::Exception& error) {
        throw ManifestParsingError("Failed to estimate sizes per language", error);
    }
    const auto neutral = sizes.find(Language::NeutralLanguage);
    if (sizes.size() > 1 && neutral != sizes.end()) {
        const auto shared = neutral->second;
        sizes.erase(neutral);
        for (auto& [language, pair] : sizes) {
            pair.first += shared.first;
            pair.second += shared.second;
        }
    }
    return sizes;
}

}  // namespace tolvan::content_system::internals::generation1
