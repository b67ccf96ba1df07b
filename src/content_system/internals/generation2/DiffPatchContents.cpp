/*
 * Adds the files of a patch between two builds to a product's contents. The manifest is first
 * compared with what the caller holds: the required fields, the base product, both build ids and
 * the algorithm. Its depots are then filtered by system, bitness and language, and
 * fetchAndParseDepotFiles downloads their manifests and adds the files. The contents are changed
 * by that last call alone, so a manifest refused by the checks leaves them as they were.
 */
#include "content_system/internals/generation2/DiffPatchContents.h"

#include "content_system/ProductContents.h"
#include "content_system/internals/Depots.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system/internals/generation2/ProductManifest.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/DiffPatchAlgorithm.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EscapedText.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <sstream>

namespace tolvan::content_system::internals::generation2 {

using content_system_base::ManifestParsingError;

namespace {

// Indent 0 makes Poco write the JSON without line breaks; the result goes through quoteOutsideText
// before it enters an error message.
std::string diffPatchManifestText(const Poco::JSON::Object& manifest)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::stringify(manifest, text, 0);
    return fundamentals::string_algorithms::quoteOutsideText(text.str());
}

// The name serves the log line alone, so a language that cannot be named becomes "Unknown" instead
// of stopping the fill.
std::string diffPatchLanguageName(const fundamentals::language::Language& language)
{
    try {
        return language.englishName();
    } catch (const std::exception&) {
        return "Unknown";
    }
}

}  // namespace

// Copying a Poco object copies its top-level members; nested objects and arrays stay shared with
// the caller's manifest through their pointers.
RawDiffPatchInformation::RawDiffPatchInformation(const Poco::JSON::Object& manifest, unsigned long long fromBuildId,
                                                 unsigned long long toBuildId, std::string link)
    : m_manifest(manifest), m_fromBuildId(fromBuildId), m_toBuildId(toBuildId), m_link(std::move(link))
{
}

void fillDiffPatchContents(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                           const fundamentals::PauseSignal& pauseSignal,
                           const fundamentals::language::Language& language, const RawDiffPatchInformation& information,
                           ProductContents& contents, const fundamentals::platform::OperatingSystem& system,
                           const fundamentals::platform::OsBitness& bitness)
{
    service_library::Logger::Info("Filling diff patch product contents using language '{}' on OS '{}' {}-bit "
                                  "architecture",
                                  diffPatchLanguageName(language), system, bitness);
    const Poco::JSON::Object manifest = information.manifest();
    const std::string base = parseHashDerivedUri(information.link()).first;

    // get() gives an empty value for a missing key, and converting that would throw the JSON
    // library's own error, so presence is checked for the whole set first. "products" must be
    // there too, although its content is not read here.
    for (const char* key : {"baseProductId", "products", "depots", "buildId_source", "buildId_target", "algorithm"}) {
        json::verifyFieldNotNull<ManifestParsingError>("Diff patch manifest", manifest, key);
    }
    // convert takes the id as text or as a number: "42" and 42 give the same product.
    const fundamentals::ProductId productId(manifest.get("baseProductId").convert<std::string>());
    if (productId != contents.productId()) {
        throw ManifestParsingError("Product ID mismatch: expected=" + contents.productId().str() +
                                   ", got=" + productId.str() + ". Manifest: " + diffPatchManifestText(manifest));
    }
    // A build id written as text, such as "55", is converted and compared as a number; a negative
    // number or text that is no number throws the library's conversion error.
    if (manifest.get("buildId_source").convert<std::uint64_t>() != information.fromBuildId()) {
        throw ManifestParsingError(
            fmt::format("Source build ID is different in manifest than in raw information ({}). Manifest: {}",
                        information.fromBuildId(), diffPatchManifestText(manifest)));
    }
    if (manifest.get("buildId_target").convert<std::uint64_t>() != information.toBuildId()) {
        throw ManifestParsingError(
            fmt::format("Target build ID is different in manifest than in raw information ({}). Manifest: {}",
                        information.toBuildId(), diffPatchManifestText(manifest)));
    }
    const std::string algorithmText = manifest.get("algorithm").convert<std::string>();
    const content_system_base::DiffPatchAlgorithm algorithm =
        content_system_base::diffPatchAlgorithmFromManifest(algorithmText);
    // The name is parsed and its support tested in two steps; the message shows the manifest's own
    // text for the algorithm.
    if (!content_system_base::isSupportedDiffPatchAlgorithm(algorithm)) {
        throw ManifestParsingError(fmt::format("Unsupported diff patch algorithm ({}). Manifest: {}", algorithmText,
                                               diffPatchManifestText(manifest)));
    }

    const Poco::JSON::Array::Ptr depots = manifest.getArray("depots");
    if (depots.isNull()) {
        throw Poco::NullPointerException();
    }
    std::vector<ProductDepot> matching;
    for (const Poco::Dynamic::Var& element : *depots) {
        // A JSON null is an empty value with nothing to extract, so it is mapped to a null pointer
        // and meets the same check as a null object.
        const Poco::JSON::Object::Ptr object =
            element.isEmpty() ? Poco::JSON::Object::Ptr() : element.extract<Poco::JSON::Object::Ptr>();
        if (object.isNull()) {
            throw Poco::NullPointerException();
        }
        ProductDepot depot(json::Object::fromPoco(*object));
        if (depotMatches(depot, system, bitness, language)) {
            matching.push_back(std::move(depot));
        }
    }
    if (abortSignal) {
        return;
    }
    // No support information goes with a patch. The algorithm is handed on to the conversion of
    // the items, and when no depot matched, nothing is downloaded and the contents stay unchanged.
    fetchAndParseDepotFiles(sender, abortSignal, pauseSignal, matching, base, {}, contents,
                            content_system_base::generation2::ProductContentFileType::DiffPatch, algorithm);
}

}  // namespace tolvan::content_system::internals::generation2
