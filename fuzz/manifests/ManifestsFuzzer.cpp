// The readers of manifests and the documents around them: generation-2 repository and depot
// manifests (plain and compressed), generation-1 repository and depot manifests, builds lists,
// the dependencies repository, diff-patch manifests, extras XML and EULA answers.

#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"
#include "support/MemorySender.h"

#include "compression/Compression.h"
#include "compression/FailedDecompressionError.h"
#include "content_system/BuildsList.h"
#include "content_system/ProductContents.h"
#include "content_system/RawProductInformation.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/ServerProblemError.h"
#include "content_system/build_selection/BuildSelection.h"
#include "content_system/build_selection/BuildSelectionError.h"
#include "content_system/eula/EulaLocations.h"
#include "content_system/internals/Depots.h"
#include "content_system/internals/ExtrasLinks.h"
#include "content_system/internals/generation1/DepotManifests.h"
#include "content_system/internals/generation1/ProductManifest.h"
#include "content_system/internals/generation2/Dependencies.h"
#include "content_system/internals/generation2/DiffPatchContents.h"
#include "content_system/internals/generation2/ProductManifest.h"
#include "content_system_base/ClientOwnFiles.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/PauseSignal.h"
#include "hashing/Hashing.h"
#include "http/HttpRequest.h"
#include "http/ServiceEndpoint.h"
#include "website_data/ProductAuthorization.h"
#include "json/JsonError.h"
#include "json/Object.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::fuzzing {
namespace {

using content_system::ProductContents;
using content_system::ServerProblemError;
using content_system_base::ManifestDeserializationError;
using content_system_base::ManifestHashError;
using content_system_base::ManifestParsingError;
using fundamentals::ProductId;
using fundamentals::language::Language;

const ProductId manifestsFuzzProduct("1207662033");

// An answer of the content service: a multi-CDN list whose one CDN serves every path under one
// host, and the links that the other content-service requests ask for.
constexpr const char* manifestsFuzzCdnAnswer =
    R"({"link": "https://cdn.fuzz.test/content-system/v2/dependencies",
        "repository_manifest": "https://cdn.fuzz.test/content-system/v2/dependencies/repository.json",
        "urls": [{"endpoint_name": "fuzz", "priority": 1, "max_fails": 1, "url_format": "https://cdn.fuzz.test{path}",
        "supports_generation": [1, 2], "parameters": {"path": "/content-system/v2/store"}}]})";

ProductContents manifestsFuzzContents(std::uint8_t generation)
{
    return ProductContents(manifestsFuzzProduct, generation, fundamentals::Optional<std::uint64_t>(51874),
                           Language("en-US"), "1.0");
}

// Every path of the contents stays below the install folder.
void manifestsRequireContentsBelow(std::string_view reader, const ProductContents& contents)
{
    const auto checkFiles = [reader](const content_system_base::ProductContentFiles& files) {
        for (const auto& file : files) {
            requireBelowFolder(reader, file->installPathFileName());
            if (const auto* patch = dynamic_cast<const content_system_base::DiffPatchFile*>(file.get())) {
                requireBelowFolder(reader, patch->sourceFilePath());
                requireBelowFolder(reader, patch->targetFilePath());
            }
        }
    };
    for (const auto& group : contents) {
        checkFiles(group);
    }
    // No file of the build lands among the client's own files in the game folder.
    const auto checkGameFiles = [reader](const content_system_base::ProductContentFiles& files) {
        for (const auto& file : files) {
            if (content_system_base::gameFolderPlaceOf(file->installPathFileName()) !=
                content_system_base::GameFolderPlace::GameFile) {
                failProperty("accepted paths are the game's own",
                             std::string(reader) + " accepted '" + file->installPathFileName() + "'");
            }
        }
    };
    checkGameFiles(contents.base());
    for (const auto& dlc : contents.dlcs()) {
        checkGameFiles(dlc.second);
    }
    for (const auto& dependency : contents.dependencies()) {
        checkFiles(dependency.files());
    }
}

Poco::JSON::Object::Ptr manifestsParsedObject(const std::string& text)
{
    Poco::JSON::Object::Ptr object;
    if (!json::Serializer::DeserializeFromBuffer(object, text) || object.isNull()) {
        return {};
    }
    return object;
}

// Requests to the content service (links, CDN lists) rather than to a CDN.
bool manifestsRequestIsLink(const http::HttpRequest& request)
{
    return request.endpoint.host.find("cdn.fuzz.test") == std::string::npos;
}

// The repository manifest of generation 2: its record, the readers of its parts, and the filling
// of the build's contents with every depot answered by the depot manifest of the second document
// (its MD5 is put into the depot entries, as the backend names depot files by their hash). Filling
// lets the JSON library's errors for an element that is null or no object pass on, as the format
// has it; the repository's own parsing wraps them.
void readGeneration2Repository(std::string_view payload)
{
    static constexpr std::string_view reader = "gen2-repository";
    const auto documents = splitDocuments(payload, 2);
    if (documents[0].empty()) {
        return;
    }
    content_system::RepositoryManifest record(manifestsFuzzProduct, "", "");
    if (!OnlyErrors<ManifestParsingError, ManifestDeserializationError>::run(
            reader, [&] { record.setManifest(documents[0], "4d3f0a6c8e21b9d7c5a4e3f2b1c0d9e8"); })) {
        return;
    }
    content_system::RawProductInformation raw;
    raw.generation = 2;
    raw.buildId = 51874;
    raw.manifest = json::Object(record.parsedManifest());
    raw.manifestLink = "https://cdn.fuzz.test/content-system/v2/meta/4d/3f/4d3f0a6c8e21b9d7c5a4e3f2b1c0d9e8";
    OnlyErrors<ManifestParsingError>::run(reader, [&] {
        (void)content_system::internals::generation2::createAvailableProductLanguages(raw);
        (void)content_system::internals::generation2::parseProductNames(raw);
        (void)content_system::internals::generation2::parseDlcProducts(manifestsFuzzProduct, raw);
        (void)record.productAuthorization();
    });

    const std::string depotBytes = documents.size() > 1 ? compression::compress(documents[1]) : std::string();
    const std::string depotHash = hashing::md5StringHasher(depotBytes);
    Poco::JSON::Array depots;
    for (const auto& element : record.depots()) {
        if (element.type() == typeid(Poco::JSON::Object::Ptr)) {
            Poco::JSON::Object::Ptr depot = new Poco::JSON::Object(*element.extract<Poco::JSON::Object::Ptr>());
            depot->set("manifest", depotHash);
            depots.add(depot);
        } else {
            depots.add(element);
        }
    }
    raw.depots = json::Array<json::Object>(depots);
    MemorySender sender([&](const http::HttpRequest& request) -> fundamentals::Optional<MemoryAnswer> {
        if (manifestsRequestIsLink(request)) {
            return MemoryAnswer{200, manifestsFuzzCdnAnswer, {}};
        }
        if (request.path.toStdString().find(depotHash) != std::string::npos) {
            return MemoryAnswer{200, depotBytes, {}};
        }
        return MemoryAnswer{200, compression::compress(std::string(R"({"depots": []})")), {}};
    });
    ProductContents contents = manifestsFuzzContents(2);
    if (OnlyErrors<ManifestParsingError, ManifestDeserializationError, ManifestHashError, ServerProblemError,
                   compression::FailedDecompressionError, json::JsonError, http::UriError,
                   Poco::Exception>::run(reader, [&] {
            (void)content_system::internals::generation2::fillProductContents(
                sender, fundamentals::AbortSignal::nonAbortable_, fundamentals::PauseSignal::nonPauseable_,
                Language("en-US"), raw, contents, fundamentals::platform::operatingSystem(),
                fundamentals::platform::osBitness());
        })) {
        manifestsRequireContentsBelow(reader, contents);
    }
}

// One depot manifest of generation 2 as downloaded (compressed); the second reader compresses the
// payload itself so that the fuzzer works on the JSON. An item that is null or no object is the
// JSON library's error, as the format has it; an empty answer is the server's problem.
void readGeneration2DepotBytes(std::string_view reader, const std::string& bytes)
{
    Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
    entry->set("productId", manifestsFuzzProduct.str());
    entry->set("manifest", hashing::md5StringHasher(bytes));
    entry->set("size", 1024);
    entry->set("compressedSize", 512);
    Poco::JSON::Array::Ptr languages = new Poco::JSON::Array;
    languages->add("*");
    entry->set("languages", languages);
    const std::vector<content_system::internals::ProductDepot> depots{
        content_system::internals::ProductDepot(json::Object::fromPoco(*entry))};
    MemorySender sender([&bytes](const http::HttpRequest&) { return MemoryAnswer{200, bytes, {}}; });
    ProductContents contents = manifestsFuzzContents(2);
    if (OnlyErrors<ManifestParsingError, ManifestDeserializationError, ServerProblemError,
                   compression::FailedDecompressionError, Poco::Exception>::run(reader, [&] {
            content_system::internals::generation2::fetchAndParseDepotFiles(
                sender, fundamentals::AbortSignal::nonAbortable_, fundamentals::PauseSignal::nonPauseable_, depots,
                "https://cdn.fuzz.test/content-system/v2/meta", {}, contents,
                content_system_base::generation2::ProductContentFileType::Game, fundamentals::nullOpt);
        })) {
        manifestsRequireContentsBelow(reader, contents);
    }
}

void readGeneration2Depot(std::string_view payload)
{
    readGeneration2DepotBytes("gen2-depot", std::string(payload));
}

void readGeneration2DepotJson(std::string_view payload)
{
    readGeneration2DepotBytes("gen2-depot-json", compression::compress(std::string(payload)));
}

// A generation-1 build: the repository manifest (first document), the content service's answer
// with the link to the depot manifests' folder (second) and every depot manifest (third). The
// generation-1 readers let the JSON library's errors for a member of the wrong kind (null pointer,
// bad cast, invalid access, syntax) pass on to their callers, as their format has it.
void readGeneration1(std::string_view payload)
{
    static constexpr std::string_view reader = "gen1-repository";
    const auto documents = splitDocuments(payload, 3);
    content_system::internals::generation1::ParsedManifest parsed;
    if (!OnlyErrors<ManifestParsingError, ManifestDeserializationError, Poco::Exception>::run(
            reader, [&] { parsed = content_system::internals::generation1::parseManifest(documents[0]); })) {
        return;
    }
    content_system::RawProductInformation raw;
    raw.generation = 1;
    raw.buildId = 51874;
    raw.manifest = json::Object(parsed.manifest);
    raw.depots = json::Array<json::Object>(parsed.depots);
    OnlyErrors<ManifestParsingError, Poco::Exception>::run(reader, [&] {
        (void)content_system::internals::generation1::createAvailableProductLanguages(raw);
        (void)content_system::internals::generation1::parseDisableSync(raw);
        (void)content_system::internals::generation1::parseProductNames(raw);
        const auto dlcs = content_system::internals::generation1::parseDlcProducts(manifestsFuzzProduct, raw);
        (void)content_system::internals::generation1::estimateSizesForDepots(manifestsFuzzProduct, dlcs, parsed.depots);
    });
    const std::string link = documents.size() > 1 ? documents[1] : std::string();
    const std::string depot = documents.size() > 2 ? documents[2] : std::string();
    MemorySender sender([&](const http::HttpRequest& request) {
        return MemoryAnswer{200, manifestsRequestIsLink(request) ? link : depot, {}};
    });
    ProductContents contents = manifestsFuzzContents(1);
    // A link of the content service's answer that is no URL is the URL reader's error.
    if (OnlyErrors<ManifestParsingError, ManifestDeserializationError, ServerProblemError, http::UriError,
                   Poco::Exception>::run("gen1-depot", [&] {
            content_system::internals::generation1::fillProductContents(
                sender, fundamentals::AbortSignal::nonAbortable_, fundamentals::PauseSignal::nonPauseable_,
                Language("en-US"), raw, contents);
        })) {
        manifestsRequireContentsBelow("gen1-depot", contents);
    }
}

// A builds list as the content system answers it, then the choice of a build from it. Its shape
// ("items" of the wrong kind) and its builds' keys are the JSON layer's errors.
void readBuildsList(std::string_view payload)
{
    static constexpr std::string_view reader = "builds-list";
    const std::string text(payload);
    const Poco::JSON::Object::Ptr object = manifestsParsedObject(text);
    if (object.isNull()) {
        return;
    }
    fundamentals::Optional<content_system::BuildsList> list;
    if (!OnlyErrors<error_handling::TracedError>::run(reader, [&] {
            list.emplace(
                manifestsFuzzProduct, std::make_shared<const Poco::JSON::Object>(*object), text,
                fundamentals::chrono_algorithms::EpochMicroseconds(std::chrono::microseconds(1765000000000000)));
        })) {
        return;
    }
    OnlyErrors<content_system::build_selection::BuildSelectionError>::run(reader, [&] {
        (void)content_system::build_selection::selectBuildForInstallation(*list, fundamentals::nullOpt,
                                                                          fundamentals::nullOpt);
    });
    OnlyErrors<content_system::build_selection::BuildSelectionError>::run(reader, [&] {
        (void)content_system::build_selection::selectBuildForUpdate(*list, std::string("beta"), fundamentals::nullOpt);
    });
}

// The dependencies repository (first document, compressed by the harness as the store serves it)
// read for a repository manifest (second) that names the dependencies the build needs. A depot's
// optional members of the wrong kind are the JSON layer's errors, its required ones parsing errors.
void readDependencies(std::string_view payload)
{
    static constexpr std::string_view reader = "dependencies";
    const auto documents = splitDocuments(payload, 2);
    const std::string repository = compression::compress(documents[0]);
    content_system::RawProductInformation raw;
    raw.generation = 2;
    if (documents.size() > 1) {
        if (const auto manifest = manifestsParsedObject(documents[1]); !manifest.isNull()) {
            raw.manifest = json::Object(*manifest);
        }
    }
    MemorySender sender([&](const http::HttpRequest& request) {
        return manifestsRequestIsLink(request) ? MemoryAnswer{200, manifestsFuzzCdnAnswer, {}}
                                               : MemoryAnswer{200, repository, {}};
    });
    OnlyErrors<ManifestParsingError, ManifestDeserializationError, ServerProblemError,
               compression::FailedDecompressionError, json::JsonError, http::UriError,
               Poco::NullPointerException>::run(reader, [&] {
        const bool scriptInterpreter =
            content_system::internals::generation2::readScriptInterpreterFlag(raw.manifest.underlying());
        for (const auto& depot : content_system::internals::generation2::retrieveRequiredDependencyObjects(
                 sender, fundamentals::AbortSignal::nonAbortable_, fundamentals::PauseSignal::nonPauseable_, raw,
                 scriptInterpreter)) {
            requireBelowFolder(reader, depot.executablePath);
        }
    });
}

// A diff-patch manifest between two builds; its patch depots are answered by the depot manifest
// of the second document. The JSON library's errors for a member of the wrong kind pass on to the
// caller, as the format has it.
void readDiffPatch(std::string_view payload)
{
    static constexpr std::string_view reader = "diff-patch";
    const auto documents = splitDocuments(payload, 2);
    const Poco::JSON::Object::Ptr manifest = manifestsParsedObject(documents[0]);
    if (manifest.isNull()) {
        return;
    }
    const std::string depotBytes = compression::compress(documents.size() > 1 ? documents[1] : std::string("{}"));
    MemorySender sender([&](const http::HttpRequest&) { return MemoryAnswer{200, depotBytes, {}}; });
    const content_system::internals::generation2::RawDiffPatchInformation information(
        *manifest, 51870, 51874, "https://cdn.fuzz.test/content-system/v2/patches/meta/9a/0b/9a0b");
    ProductContents contents = manifestsFuzzContents(2);
    if (OnlyErrors<ManifestParsingError, ManifestDeserializationError, ManifestHashError,
                   compression::FailedDecompressionError, json::JsonError, Poco::Exception>::run(reader, [&] {
            content_system::internals::generation2::fillDiffPatchContents(
                sender, fundamentals::AbortSignal::nonAbortable_, fundamentals::PauseSignal::nonPauseable_,
                Language("en-US"), information, contents, fundamentals::platform::operatingSystem(),
                fundamentals::platform::osBitness());
        })) {
        manifestsRequireContentsBelow(reader, contents);
    }
}

// The XML that describes an extra's file.
void readExtrasXml(std::string_view payload)
{
    static constexpr std::string_view reader = "extras-xml";
    OnlyErrors<error_handling::TracedError>::run(reader, [&] {
        const auto file = content_system::internals::convertToExtraFile(
            std::string(payload), "https://cdn.fuzz.test/extras/1207662033/manual.pdf");
        if (file) {
            requireBelowFolder(reader, file->installPathFileName());
        }
    });
}

// The answers to the EULA look-ups: the status of each request in turn, one per byte.
void readEulaAnswers(std::string_view payload)
{
    static constexpr std::string_view reader = "eula";
    std::size_t next = 0;
    MemorySender sender([&](const http::HttpRequest&) -> fundamentals::Optional<MemoryAnswer> {
        if (next >= payload.size()) {
            return fundamentals::nullOpt;
        }
        static constexpr int statuses[] = {200, 404, 403, 500, 301, 204, 429, 0};
        const auto byte = static_cast<unsigned char>(payload[next++]);
        return MemoryAnswer{statuses[byte % 8], std::string(byte / 8, 'e'), {}};
    });
    OnlyErrors<error_handling::TracedError>::run(reader, [&] {
        (void)content_system::eula::locations(manifestsFuzzProduct, {"ISI", "MSVC2017"}, Language("de-DE"), sender,
                                              fundamentals::AbortSignal::nonAbortable_);
    });
}

const std::vector<FuzzReader>& manifestReaders()
{
    static const std::vector<FuzzReader> readers = {
        {"gen2-repository", readGeneration2Repository},
        {"gen2-depot", readGeneration2Depot},
        {"gen2-depot-json", readGeneration2DepotJson},
        {"gen1-repository", readGeneration1},
        {"builds-list", readBuildsList},
        {"dependencies", readDependencies},
        {"diff-patch", readDiffPatch},
        {"extras-xml", readExtrasXml},
        {"eula", readEulaAnswers},
    };
    return readers;
}

}  // namespace
}  // namespace tolvan::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tolvan::fuzzing::runNamedReader(tolvan::fuzzing::manifestReaders(), data, size);
    return 0;
}
