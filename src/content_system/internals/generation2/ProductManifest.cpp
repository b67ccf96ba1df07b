/*
 * Reads repository manifests and turns their depots into the files of a product. parseManifest
 * checks the text; fillProductContents then adds the dependencies and, through
 * fetchAndParseDepotFiles, the files of the matching depots, a step that diff patches share. Depot
 * manifests are fetched and read in parallel into separate results, which the calling thread adds
 * to the shared contents in depot order. Languages, product names, downloadable content and size
 * estimates are worked out from data already at hand, without a download. On an abort the
 * functions that download return early, and the contents may then be partly filled.
 */
#include "content_system/internals/generation2/ProductManifest.h"
#include "content_system_base/ManifestProductId.h"

#include "content_system/ManifestRequests.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/Depots.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system/internals/generation2/Dependencies.h"
#include "content_system/internals/generation2/ManifestFiles.h"
#include "content_system_base/ClientOwnFiles.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/ProductContentFiles.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/UnknownLanguageError.h"
#include "http/HttpRequest.h"
#include "logging/Obfuscation.h"
#include "service_library/Logger.h"
#include "threads/BoundedTasks.h"
#include "json/FieldHelpers.h"
#include "json/Serializer.h"
#include "json/internals/MessageText.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tolvan::content_system::internals::generation2 {

using content_system_base::ManifestParsingError;
using content_system_base::SupportInfo;
using content_system_base::generation2::ProductContentFileType;
using fundamentals::ProductId;
using fundamentals::language::Language;
using service_library::Logger;

namespace {

// The name goes into a log line alone, so failing to find it must not stop the filling of the
// contents.
std::string productManifestLanguageName(const Language& language)
{
    try {
        return language.englishName();
    } catch (const std::exception&) {
        return "Unknown";
    }
}

// An element of a JSON array as an object; a null or missing one is the JSON library's
// null-pointer error, anything else but an object its conversion error.
Poco::JSON::Object::Ptr productManifestElementObject(const Poco::Dynamic::Var& element)
{
    if (element.isEmpty()) {
        throw Poco::NullPointerException();
    }
    Poco::JSON::Object::Ptr object = element.extract<Poco::JSON::Object::Ptr>();
    if (object.isNull()) {
        throw Poco::NullPointerException();
    }
    return object;
}

Poco::JSON::Array::Ptr productManifestArray(const Poco::JSON::Object& object, const std::string& key)
{
    // getArray gives a null pointer both for a missing member and for one of another kind, so the
    // two cases end in the same exception.
    Poco::JSON::Array::Ptr array = object.getArray(key);
    if (array.isNull()) {
        throw Poco::NullPointerException();
    }
    return array;
}

// The product objects of the manifest's "products" for the readers of names and downloadable
// content, which report everything of the wrong kind in them as the manifest's parsing error: a
// null element with the message of its own, "products" or an element of another kind with the
// value's text.
std::vector<Poco::JSON::Object::Ptr> productManifestProducts(const Poco::JSON::Object& manifest)
{
    const Poco::Dynamic::Var products = manifest.get("products");
    // A missing member comes back as an empty value of type void, which fails the type test
    // without throwing. The extract after it runs once the type is known to fit.
    if (products.type() != typeid(Poco::JSON::Array::Ptr) || products.extract<Poco::JSON::Array::Ptr>().isNull()) {
        throw ManifestParsingError("The 'products' of the game manifest are not an array: " +
                                   json::internals::valueTextForMessage(products, "products"));
    }
    std::vector<Poco::JSON::Object::Ptr> objects;
    for (const Poco::Dynamic::Var& element : *products.extract<Poco::JSON::Array::Ptr>()) {
        // Null can come in two forms: an empty value, which is how Poco parses a JSON null, and an
        // object pointer that points to nothing.
        if (element.isEmpty() || (element.type() == typeid(Poco::JSON::Object::Ptr) &&
                                  element.extract<Poco::JSON::Object::Ptr>().isNull())) {
            throw ManifestParsingError("Null value inside 'products' array.");
        }
        if (element.type() != typeid(Poco::JSON::Object::Ptr)) {
            throw ManifestParsingError("A value inside 'products' array is not an object: " +
                                       json::internals::valueTextForMessage(element, "products"));
        }
        objects.push_back(element.extract<Poco::JSON::Object::Ptr>());
    }
    return objects;
}

// Install paths compare as the generic form of their lexically normal path, with Windows
// separators turned into ours.
std::string productManifestNormalisedPath(std::string path)
{
    // Done before the path is built, because where the backslash is an ordinary character the path
    // would otherwise be a single name. "support\.\x\..\setup.exe" becomes
    // "support/./x/../setup.exe" and then "support/setup.exe". Letter case is kept, so "Setup.exe"
    // and "setup.exe" stay different.
    std::replace(path.begin(), path.end(), '\\', '/');
    return std::filesystem::path(path).lexically_normal().generic_string();
}

void productManifestAddFile(ProductContents& contents, const ProductId& depotProductId,
                            content_system_base::ProductContentFilePtr file)
{
    // Has to come first: it can refuse the file before the contents change, and it reads the file
    // through the pointer that is moved away below.
    content_system_base::refuseClientOwnFile(*file, depotProductId);
    if (depotProductId == contents.productId()) {
        contents.addBaseContent(std::move(file));
    } else {
        contents.addDlcContent(depotProductId, std::move(file));
    }
}

// Searches the base files, then the downloadable content, then the dependencies, normalising each
// stored path as it goes. The path passed in must have gone through productManifestNormalisedPath
// already; one that still has backslashes matches nothing.
bool productManifestHasFile(const ProductContents& contents, const std::string& normalisedPath)
{
    const auto holds = [&](const content_system_base::ProductContentFiles& files) {
        return std::any_of(files.begin(), files.end(), [&](const auto& file) {
            return productManifestNormalisedPath(file->installPathFileName()) == normalisedPath;
        });
    };
    if (holds(contents.base())) {
        return true;
    }
    for (const auto& [dlcId, files] : contents.dlcs()) {
        if (holds(files)) {
            return true;
        }
    }
    return std::any_of(
        contents.dependencies().begin(), contents.dependencies().end(),
        [&](const content_system_base::QovSuppliedDependency& dependency) { return holds(dependency.files()); });
}

// Collects the support executables of the products. A null element, or a product lacking either of
// the two members, is skipped and not refused. The entries carry the product id passed in, not an
// id read from the element.
std::vector<SupportInfo> productManifestSupportInfo(const Poco::JSON::Array& products, const ProductId& productId)
{
    std::vector<SupportInfo> support;
    for (const Poco::Dynamic::Var& element : products) {
        if (element.isEmpty()) {
            continue;
        }
        const Poco::JSON::Object::Ptr product = element.extract<Poco::JSON::Object::Ptr>();
        if (product.isNull() || !product->has("temp_executable") || !product->has("temp_arguments")) {
            continue;
        }
        // Present but null has no text: the manifest's fault, not the JSON library's.
        json::verifyFieldNotNull<ManifestParsingError>("Product object", *product, "temp_executable");
        json::verifyFieldNotNull<ManifestParsingError>("Product object", *product, "temp_arguments");
        support.push_back({productId.str(), product->getValue<std::string>("temp_executable"),
                           product->getValue<std::string>("temp_arguments")});
    }
    return support;
}

// Asks for the folder link once and fetches the dependency manifests one after the other. An
// accepted dependency goes into the contents, and its raw manifest goes into `added` under the
// same name. An abort returns at once and leaves what was added so far in place, so the caller has
// to look at the signal afterwards.
void productManifestAddDependencies(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                    const fundamentals::PauseSignal& pauseSignal,
                                    const std::vector<DependencyDepot>& depots, ProductContents& contents,
                                    std::map<std::string, RawDependencyDepot>& added)
{
    const std::string link =
        sendRequestAndObtainLink(sender, abortSignal, pauseSignal, createDependencyManifestsDirectoryRequest(), "link");
    if (abortSignal) {
        return;
    }
    for (const DependencyDepot& depot : depots) {
        // The depot's manifest hash does two jobs: the URL is derived from it, and the downloaded
        // bytes must have it as their MD5.
        const auto fetched = fetchDecompressVerifyAndDeserializeManifestFile(sender, abortSignal, pauseSignal,
                                                                             createHashDerivedUri(link, depot.manifest),
                                                                             depot.manifest, depot.signature);
        if (abortSignal || !fetched) {
            return;
        }
        auto [dependency, container] = content_system_base::QovSuppliedDependency::create(
            depot.dependencyId, fetched->manifest,
            content_system_base::DependencyExecutableInformation{depot.executablePath, depot.executableArguments});
        if (container) {
            contents.addBaseContent(std::move(container));
        }
        // The depots may hold the same one twice, since a name that the build lists twice gives
        // its depot twice; contents that already have the dependency keep the one they have.
        if (contents.hasDependency(dependency.name())) {
            Logger::Warning("Duplicate dependency {} detected in product {}; ignoring", dependency.name(),
                            contents.productId());
            continue;
        }
        contents.addDependency(dependency);
        added.insert_or_assign(dependency.name(),
                               RawDependencyDepot{dependency.name(), fetched->rawContent, depot.signature});
    }
}

// Text that did not parse is shown only when it names no client secret.
std::string productManifestUnparsedText(const std::string& text)
{
    std::string lower = text;
    // The lower-case copy serves the search alone, so "ClientSecret" is found as well while the
    // text shown keeps its case. The parameter is unsigned because tolower is undefined for
    // negative character values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    // Text that did not parse has no member that could be masked by itself, so the whole text is
    // given to maskSecret once the word occurs in it.
    return fundamentals::string_algorithms::quoteOutsideText(
        lower.find("clientsecret") == std::string::npos ? text : logging::obfuscation::maskSecret(text));
}

}  // namespace

std::string gameManifestTextForMessage(const Poco::JSON::Object& manifest)
{
    // The secret comes from outside as any JSON value: a null one has no text (and hides nothing),
    // and the text of any other is masked, so that making a message never fails on what it shows.
    if (!manifest.has("clientSecret") || manifest.isNull("clientSecret")) {
        return json::internals::objectTextForMessage(manifest);
    }
    // The copy has top-level members of its own, so replacing the secret in it leaves the caller's
    // manifest as it was.
    Poco::JSON::Object shown = manifest;
    const Poco::Dynamic::Var secret = manifest.get("clientSecret");
    // Stays as the value shown when the secret cannot be turned into text: the empty catch below
    // leaves it in place.
    std::string masked = "\u2026";
    try {
        masked =
            logging::obfuscation::maskSecret(secret.isString() ? secret.extract<std::string>() : secret.toString());
    } catch (const Poco::Exception&) {
    }
    shown.set("clientSecret", masked);
    return json::internals::objectTextForMessage(shown);
}

void verifyGameManifestFieldNotNull(const std::string& context, const Poco::JSON::Object& manifest,
                                    const std::string& key)
{
    // has() alone would let a null member through, and the readers that follow convert or extract
    // the value without another check.
    if (!manifest.has(key) || manifest.isNull(key)) {
        throw ManifestParsingError(fmt::format("JSON Field '{}' is null (or does not exist). {}: {}", key, context,
                                               gameManifestTextForMessage(manifest)));
    }
}

// Gives false for a missing, null or unreadable flag instead of throwing, so an odd value does not
// make the manifest unusable. true, 1, "true" and "1" give true; "yes", "TRUE" and an object give
// false.
bool readScriptInterpreterFlag(const Poco::JSON::Object& manifest)
{
    if (!manifest.has("scriptInterpreter") || manifest.isNull("scriptInterpreter")) {
        return false;
    }
    const Poco::Dynamic::Var value = manifest.get("scriptInterpreter");
    // Only a real boolean or a number counts: Poco would read any text but "false" and "0" as true.
    try {
        if (value.type() == typeid(bool)) {
            return value.extract<bool>();
        }
        if (value.isNumeric()) {
            return value.convert<bool>();
        }
        if (value.isString()) {
            const std::string text = value.extract<std::string>();
            return text == "true" || text == "1";
        }
    } catch (const Poco::Exception&) {
    }
    return false;
}

ParsedManifest parseManifest(const std::string& text)
{
    // Declared outside the try so that the catch can tell the two failures apart: while it is null
    // the text itself did not parse, afterwards a field was wrong and the parsed manifest can be
    // shown with its secret masked.
    Poco::JSON::Object::Ptr object;
    try {
        object = parseManifestJson(text, "The repository manifest", repositoryManifestTextBounds);
        if (object.isNull()) {
            throw content_system_base::ManifestDeserializationError(
                fmt::format("Failed to deserialize the JSON. Manifest: {}", productManifestUnparsedText(text)));
        }
        verifyGameManifestFieldNotNull("Game manifest", *object, "depots");
        verifyGameManifestFieldNotNull("Game manifest", *object, "installDirectory");
        ParsedManifest parsed;
        parsed.manifest = *object;
        // The array is copied, but its elements are pointers, so the depot objects stay shared
        // with the manifest.
        parsed.depots = *productManifestArray(*object, "depots");
        // Counts the entries as listed, before any filter by system, bitness or language.
        refuseDepotsPastBound(parsed.depots.size());
        parsed.installDirectory = object->get("installDirectory").convert<std::string>();
        parsed.scriptInterpreter = readScriptInterpreterFlag(*object);
        return parsed;
    } catch (const Poco::Exception& error) {
        // The manifest may carry the game's client secret, which no message shows.
        throw ManifestParsingError("Failed parsing product manifest: " + (object.isNull()
                                                                              ? productManifestUnparsedText(text)
                                                                              : gameManifestTextForMessage(*object)),
                                   error);
    }
}

// Returns the raw manifests of the dependencies added by this call, keyed by dependency name. An
// abort gives an empty map even when some dependencies are already in the contents, so the caller
// must read the signal and not the size of the map.
std::map<std::string, RawDependencyDepot>
fillProductContents(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                    const fundamentals::PauseSignal& pauseSignal, const Language& language,
                    const RawProductInformation& information, ProductContents& contents,
                    const fundamentals::platform::OperatingSystem& system,
                    const fundamentals::platform::OsBitness& bitness)
{
    Logger::Info("Filling product contents using language '{}' on OS '{}' {}-bit architecture",
                 productManifestLanguageName(language), system, bitness);
    const Poco::JSON::Object manifest = information.manifest.underlying();
    const std::string base = parseHashDerivedUri(information.manifestLink).first;

    verifyGameManifestFieldNotNull("Game manifest", manifest, "products");
    verifyGameManifestFieldNotNull("Game manifest", manifest, "depots");
    // Read before the first request, so that a null support member fails before anything is
    // downloaded or added.
    const std::vector<SupportInfo> support =
        productManifestSupportInfo(*productManifestArray(manifest, "products"), contents.productId());
    const bool scriptInterpreter = readScriptInterpreterFlag(manifest);

    std::map<std::string, RawDependencyDepot> added;
    // The interpreter is itself a dependency that the manifest need not list, so the flag alone is
    // reason enough to fetch the repository. A "dependencies" member holding null also takes the
    // other branch, where requiredDependencyNames refuses it.
    if (!manifest.has("dependencies") && !scriptInterpreter) {
        Logger::Info("Failed to located 'dependencies' key in game repository. Assuming no dependencies required");
    } else {
        const std::vector<DependencyDepot> required =
            retrieveRequiredDependencyObjects(sender, abortSignal, pauseSignal, information, scriptInterpreter);
        // An empty list can mean an abort or a build whose dependencies do not match this machine;
        // the signal tells the two apart.
        if (abortSignal) {
            return {};
        }
        productManifestAddDependencies(sender, abortSignal, pauseSignal, required, contents, added);
        if (abortSignal) {
            return {};
        }
    }

    std::vector<ProductDepot> matching;
    for (const Poco::Dynamic::Var& element : information.depots.underlying()) {
        ProductDepot depot(json::Object::fromPoco(*productManifestElementObject(element)));
        // The language counts for product depots, whereas dependency depots are matched by system
        // and bitness alone.
        if (depotMatches(depot, system, bitness, language)) {
            matching.push_back(std::move(depot));
        }
    }
    if (abortSignal) {
        return {};
    }
    fetchAndParseDepotFiles(sender, abortSignal, pauseSignal, matching, base, support, contents,
                            ProductContentFileType::Game, fundamentals::nullOpt);
    if (abortSignal) {
        return {};
    }

    // Comes last because the executable may lie in the base files, the downloadable content or a
    // dependency, and these are complete only now. An empty executable name asks for nothing. When
    // this throws, the contents have already been filled.
    for (const SupportInfo& info : support) {
        if (!info.executable.empty() &&
            !productManifestHasFile(contents, productManifestNormalisedPath(info.executable))) {
            throw ManifestParsingError(
                fmt::format("Unable to find matching executable support file for {}.", info.executable));
        }
    }
    return added;
}

namespace {

// The depot manifests fetched at once: a build has a few depots for the system and language.
constexpr std::size_t productManifestParallelFetches = 6;

// One depot manifest's small-files container, if it has one, and its files in the order of its items.
struct DepotItems {
    content_system_base::ProductContentFilePtr container;
    std::vector<content_system_base::ProductContentFilePtr> files;
};

// Fetches a depot manifest and reads its files on one thread, each item made a file as soon as the
// parser has read it and dropped from the document: the document of a depot of many files, several
// times the size of the files it becomes, is never whole. An item is left in the document, and made
// a file once the whole manifest is read as before, when it names the small-files container before
// the container was read or cannot be made now (its failure is then met in the order of the items).
// A depot past the build's bounds alone is refused as its items are read.
fundamentals::Optional<DepotItems>
fetchDepotItems(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                const fundamentals::PauseSignal& pauseSignal, const std::string& base, const ProductDepot& depot,
                const std::vector<SupportInfo>& supportInfo, ProductContentFileType type,
                const fundamentals::Optional<content_system_base::DiffPatchAlgorithm>& algorithm)
{
    using content_system_base::generation2::extractSmallFilesContainer;
    using content_system_base::generation2::toProductContentFile;
    const bool patches = type == ProductContentFileType::DiffPatch;
    // Chunks are counted for a PhysicalFile; any other kind of file goes into the tally with 0
    // chunks.
    const auto chunksOf = [](const content_system_base::ProductContentFile& file) {
        const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(&file);
        return physical == nullptr ? std::size_t(0) : physical->chunks().size();
    };
    // Belongs to this depot alone, so fetches running in parallel share no counter. The sum over
    // the whole build is kept by fetchAndParseDepotFiles.
    BuildContentTally tally;
    // By index of the item; null for an item left in the document.
    std::vector<content_system_base::ProductContentFilePtr> made;
    // Valid while containerRead is true: a restart resets the flag but leaves the old hash here.
    fundamentals::Optional<std::string> readContainerHash;
    bool containerRead = false;
    const DepotItemReader reader{
        [&] {
            // Files made from a replaced list must not reach the result. The container is read
            // again too, since the new list may belong to another "depot" object.
            made.clear();
            containerRead = false;
        },
        [&](const Poco::JSON::Object& depotObject, unsigned int index, const Poco::JSON::Object& item) {
            // Taking the item without making a file keeps the document small for the rest of the
            // parse; the result is thrown away after the fetch, which returns nothing once
            // aborted.
            if (abortSignal) {
                return true;
            }
            if (!containerRead && depotObject.has("smallFilesContainer")) {
                try {
                    // The container built here is dropped and its hash alone is kept; the one that
                    // goes into the result is built from the finished document further down.
                    extractSmallFilesContainer(depotObject, patches, readContainerHash);
                    containerRead = true;
                } catch (...) {
                    // Met again, in its place, once the manifest is read.
                }
            }
            if (item.has("sfcRef") && !containerRead) {
                return false;
            }
            std::unique_ptr<content_system_base::ProductContentFile> file;
            try {
                file = toProductContentFile(item, supportInfo,
                                            containerRead ? readContainerHash : fundamentals::nullOpt, type, algorithm);
            } catch (...) {
                return false;
            }
            // Stands outside the try, so that an exception from the tally ends the parse instead
            // of leaving the item to be tried again.
            tally.add(chunksOf(*file), depot.manifest);
            // Items left in the document leave null gaps. If items 0 and 1 stay and item 2 is
            // made, the vector grows to three entries, the first two null.
            if (made.size() <= index) {
                made.resize(index + 1);
            }
            made[index] = std::move(file);
            return true;
        }};
    auto fetched = fetchDecompressVerifyAndDeserializeManifestFile(sender, abortSignal, pauseSignal,
                                                                   createHashDerivedUri(base, depot.manifest),
                                                                   depot.manifest, fundamentals::nullOpt, &reader);
    if (abortSignal || !fetched) {
        return fundamentals::nullOpt;
    }

    json::verifyFieldNotNull<ManifestParsingError>("Depot manifest", fetched->manifest, "depot");
    const Poco::JSON::Object::Ptr depotObject = fetched->manifest.getObject("depot");
    if (depotObject.isNull()) {
        throw Poco::NullPointerException();
    }
    // Holds for a depot whose items were all taken as well: the list is still there, filled with
    // empty values.
    json::verifyFieldNotNull<ManifestParsingError>("Depot object", *depotObject, "items");

    DepotItems read;
    fundamentals::Optional<std::string> containerHash;
    if (depotObject->has("smallFilesContainer")) {
        // Fills containerHash for the items made below and for the comparison that follows.
        // Without the member both the container and the hash stay empty.
        read.container = extractSmallFilesContainer(*depotObject, patches, containerHash);
    }
    // The files taken while the text was read name the container read before them. The document
    // keeps the depot's last member of that name, so a text that names another container after
    // them would give files naming a container the build does not hold: it is refused.
    //   no container read before the items were taken   -> every file of the container is made below
    //   the one read before is the one the document keeps -> the files taken stand
    //   anything else (another one, none at all)          -> refused
    if (containerRead && !(containerHash == readContainerHash)) {
        throw ManifestParsingError(fmt::format("The depot manifest '{}' names a second small-files container "
                                               "after items that name the first; it is refused",
                                               depot.manifest));
    }
    const Poco::JSON::Array::Ptr items = productManifestArray(*depotObject, "items");
    read.files.reserve(items->size());
    // Taken items were blanked and not removed, so the list has its full length and one index
    // serves both the document and `made`. The files come out in the order of the items, whichever
    // of the two steps made them.
    for (unsigned int index = 0; index < items->size(); ++index) {
        if (abortSignal) {
            return fundamentals::nullOpt;
        }
        if (index < made.size() && made[index]) {
            read.files.push_back(std::move(made[index]));
            continue;
        }
        // An item that failed during the parse fails again here, and this time the exception
        // leaves the function; a null element ends as the null-pointer error.
        std::unique_ptr<content_system_base::ProductContentFile> file = toProductContentFile(
            *productManifestElementObject(items->get(index)), supportInfo, containerHash, type, algorithm);
        // Counts the items made in this loop; those made during the parse were counted when they
        // were read.
        tally.add(chunksOf(*file), depot.manifest);
        read.files.push_back(std::move(file));
    }
    return read;
}

// Moves one depot's result into the contents, the container before the files. It runs on the
// thread that called fetchAndParseDepotFiles, one depot at a time, so the contents and the build's
// tally need no lock. An abort between two files leaves the earlier ones in the contents.
void addDepotItems(const fundamentals::AbortSignal& abortSignal, DepotItems& read, const ProductDepot& depot,
                   ProductContents& contents, BuildContentTally& tally)
{
    if (read.container) {
        productManifestAddFile(contents, depot.productId, std::move(read.container));
    }
    for (auto& file : read.files) {
        if (abortSignal) {
            return;
        }
        const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(file.get());
        // The count is taken before the move and added first, so a build past its bounds is
        // refused before this file gets into the contents.
        tally.add(physical == nullptr ? 0 : physical->chunks().size(), depot.manifest);
        productManifestAddFile(contents, depot.productId, std::move(file));
    }
    // The moved-from pointers are still elements of the vector, so its size remains the number of
    // files read.
    if (depot.productId == contents.productId()) {
        Logger::Info("Found {} files for product {} depot {}", read.files.size(), contents.productId(), depot.manifest);
    } else {
        Logger::Info("Found {} files for product {} (DLC {}) depot {}", read.files.size(), contents.productId(),
                     depot.productId, depot.manifest);
    }
}

}  // namespace

// Works in three steps: pick the distinct manifests, fetch and read them in parallel, then add the
// results in the order in which the manifests were first named. The order of the files therefore
// does not depend on which download ends first.
void fetchAndParseDepotFiles(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                             const fundamentals::PauseSignal& pauseSignal, const std::vector<ProductDepot>& depots,
                             const std::string& base, const std::vector<SupportInfo>& supportInfo,
                             ProductContents& contents, ProductContentFileType type,
                             const fundamentals::Optional<content_system_base::DiffPatchAlgorithm>& algorithm)
{
    refuseDepotsPastBound(depots.size(), "The build's depot list");
    // A manifest is fetched and read once however many entries name it: entries of one hash list
    // the same files, which a second entry would only add again as duplicates.
    std::vector<const ProductDepot*> distinct;
    std::set<std::string> seen;
    for (const ProductDepot& depot : depots) {
        // insert reports false for a hash already seen, so the first entry naming a manifest
        // stands for it: entries with the manifests a, b, a leave a and b.
        if (seen.insert(depot.manifest).second) {
            // Points into the caller's vector, which is not changed while these pointers are in
            // use.
            distinct.push_back(&depot);
        }
    }
    if (distinct.size() < depots.size()) {
        Logger::Warning("The build lists {} depot entries of {} manifests; each manifest is read once.", depots.size(),
                        distinct.size());
    }
    std::vector<std::function<fundamentals::Optional<DepotItems>()>> fetches;
    for (const ProductDepot* depot : distinct) {
        // The pointer is copied into the task because the loop variable is gone when the task
        // runs. The other captures are references to what lives until the results are in.
        fetches.emplace_back([&, depot] {
            return fetchDepotItems(sender, abortSignal, pauseSignal, base, *depot, supportInfo, type, algorithm);
        });
    }
    auto read = threads::runBoundedTasks(fetches, productManifestParallelFetches);
    // Counts over the whole build: the fetches tallied their own depot alone, and two depots that
    // each stay within the bounds can pass them together.
    BuildContentTally tally;
    for (std::size_t index = 0; index < distinct.size(); ++index) {
        // An empty result comes from a fetch that saw the abort; what earlier depots added stays
        // in the contents.
        if (abortSignal || !read[index]) {
            return;
        }
        addDepotItems(abortSignal, *read[index], *distinct[index], contents, tally);
    }
}

// Gathers the languages of each product over its depots, whatever system or bitness they are for.
// A language code that is unknown is logged and skipped, while a missing product id or a code that
// is not text fails the whole call.
AvailableProductLanguages createAvailableProductLanguages(const RawProductInformation& information)
{
    try {
        AvailableProductLanguages::LanguagesMap languages;
        for (const Poco::Dynamic::Var& element : information.depots.underlying()) {
            const Poco::JSON::Object::Ptr depot = productManifestElementObject(element);
            json::verifyFieldNotNull<ManifestParsingError>("Product item", *depot, "productId");
            const ProductId productId(depot->get("productId").convert<std::string>());
            // Creates the product's entry before any language is read, so a product whose codes
            // are all unknown is still in the map. Several depots of one product add to the same
            // set.
            AvailableProductLanguages::LanguageSet& set = languages[productId];
            // A "languages" member that is not an array gives a null pointer and is treated like a
            // missing one: the depot counts as neutral.
            const Poco::JSON::Array::Ptr codes = depot->has("languages") ? depot->getArray("languages") : nullptr;
            if (codes.isNull()) {
                set.insert(Language::NeutralLanguage);
                continue;
            }
            for (const Poco::Dynamic::Var& code : *codes) {
                const std::string text = code.extract<std::string>();
                try {
                    set.insert(Language(text));
                } catch (const fundamentals::language::UnknownLanguageError&) {
                    Logger::Warning("Failed to add language '{}' for product '{}': unknown language", text, productId);
                }
            }
            // Runs on the set gathered so far, once for each depot with a language list, so it can
            // run several times over the set of one product.
            createAvailableLanguagesList(set);
        }
        const Poco::JSON::Object& manifest = information.manifest.underlying();
        verifyGameManifestFieldNotNull("Game manifest", manifest, "baseProductId");
        return AvailableProductLanguages(ProductId(manifest.get("baseProductId").convert<std::string>()),
                                         static_cast<unsigned long long>(information.buildId), std::move(languages));
    } catch (const Poco::Exception& error) {
        throw ManifestParsingError("Failed to create the available game versions.", error);
    }
}

std::unordered_map<ProductId, std::string> parseProductNames(const RawProductInformation& information)
{
    const Poco::JSON::Object& manifest = information.manifest.underlying();
    verifyGameManifestFieldNotNull("Game manifest", manifest, "products");
    std::unordered_map<ProductId, std::string> names;
    for (const Poco::JSON::Object::Ptr& product : productManifestProducts(manifest)) {
        json::verifyFieldNotNull<ManifestParsingError>("Product object", *product, "productId");
        json::verifyFieldNotNull<ManifestParsingError>("Product object", *product, "name");
        // The first name stays when a product is listed twice. The base product is included here,
        // unlike in parseDlcProducts.
        names.try_emplace(ProductId(product->get("productId").convert<std::string>()),
                          product->get("name").convert<std::string>());
    }
    return names;
}

std::set<ProductId> parseDlcProducts(const ProductId& productId, const RawProductInformation& information)
{
    const Poco::JSON::Object& manifest = information.manifest.underlying();
    verifyGameManifestFieldNotNull("Game manifest for DLC products", manifest, "products");
    std::set<ProductId> dlcs;
    for (const Poco::JSON::Object::Ptr& product : productManifestProducts(manifest)) {
        json::verifyFieldNotNull<ManifestParsingError>("Product DLC object", *product, "productId");
        ProductId id = content_system_base::manifestProductId(product->get("productId").convert<std::string>(),
                                                              "product DLC object");
        // The given product is left out by comparing ids, not by its place in the list, so it may
        // stand anywhere in "products"; the set merges repeated ids.
        if (id != productId) {
            dlcs.insert(std::move(id));
        }
    }
    return dlcs;
}

// Gives each language the pair of its full and compressed size for the current system and bitness.
// With neutral depots of 100/60, English 20/10, German 30/15 and one dependency of 5/3, English
// comes to 125/73 and German to 135/78, and the neutral entry is gone.
SizeEstimatePerLanguage estimateSizesForDepots(const ProductId& productId, const std::set<ProductId>& dlcs,
                                               const std::vector<ProductDepot>& depots,
                                               const std::vector<DependencyDepot>& dependencies)
{
    try {
        const auto system = fundamentals::platform::operatingSystem();
        const auto bitness = fundamentals::platform::osBitness();
        SizeEstimatePerLanguage sizes;
        for (const ProductDepot& depot : depots) {
            // Depots of a product that is neither the given one nor in `dlcs` do not count, so the
            // caller chooses through that set which downloadable content is part of the estimate.
            if ((depot.productId != productId && !dlcs.contains(depot.productId)) || !depotMatches(depot, system) ||
                !depotMatches(depot, bitness)) {
                continue;
            }
            for (const Language& language : depot.languages) {
                // A depot for several languages counts in full for each of them, since an entry is
                // the total for one language and not a share. A language seen for the first time
                // starts at zero.
                auto& entry = sizes[language];
                entry.first += depot.size;
                entry.second += depot.compressedSize;
            }
        }
        const auto neutral = sizes.find(Language::NeutralLanguage);
        // When neutral is the single entry it stays as the result; folding it in would leave
        // nothing to carry its size.
        if (sizes.size() > 1 && neutral != sizes.end()) {
            // Copied before the erase, which makes the iterator invalid.
            const auto shared = neutral->second;
            sizes.erase(neutral);
            for (auto& [language, entry] : sizes) {
                entry.first += shared.first;
                entry.second += shared.second;
            }
        }
        for (const DependencyDepot& dependency : dependencies) {
            if (!depotMatches(dependency, system) || !depotMatches(dependency, bitness)) {
                continue;
            }
            // Dependencies have no language and are added to every entry. When no product depot
            // matched there is no entry, and the estimate stays empty whatever the dependencies
            // weigh.
            for (auto& [language, entry] : sizes) {
                entry.first += dependency.size;
                entry.second += dependency.compressedSize;
            }
        }
        return sizes;
    } catch (const Poco::Exception& error) {
        throw ManifestParsingError("Failed to estimate sizes per language", error);
    }
}

}  // namespace tolvan::content_system::internals::generation2
