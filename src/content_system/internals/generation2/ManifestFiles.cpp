#include "content_system/internals/generation2/ManifestFiles.h"

#include "compression/Compression.h"
#include "compression/FailedDecompressionError.h"
#include "content_system/ManifestRequests.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/DepotManifestSignature.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EscapedText.h"
#include "hashing/Hashing.h"
#include "security/Signature.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

namespace tolvan::content_system::internals::generation2 {

fundamentals::Optional<FetchedManifestFile> fetchDecompressVerifyAndDeserializeManifestFile(
    http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
    const fundamentals::PauseSignal& pauseSignal, const std::string& url, const std::string& expectedHash,
    const fundamentals::Optional<security::Signature>& signature)
{
    std::string bytes = downloadSingleRepository(sender, abortSignal, pauseSignal, url);
    if (abortSignal) {
        return fundamentals::nullOpt;
    }
    // Nothing is decompressed before the bytes are known to be the ones asked for.
    verifyManifestHash(bytes, expectedHash);
    if (signature && !content_system_base::verifyDepotManifest(bytes, *signature)) {
        throw content_system_base::ManifestParsingError(
            fmt::format("Depot manifest '{}' has invalid signature!", expectedHash));
    }
    const Poco::SharedPtr<Poco::JSON::Object> manifest =
        inflateAndDeserializeManifest(bytes, fmt::format("The manifest '{}'", expectedHash));
    return FetchedManifestFile{*manifest, std::move(bytes)};
}

void verifyManifestHash(const std::string& bytes, const std::string& expectedHash)
{
    const std::string actualHash = hashing::md5StringHasher(bytes);
    if (actualHash != expectedHash) {
        throw content_system_base::ManifestHashError(fmt::format(
            "Manifest hash did not match expected hash. Expected: {} Actual: {}", expectedHash, actualHash));
    }
}

Poco::SharedPtr<Poco::JSON::Object> deserializeManifestContent(const std::string& text, std::string_view answer)
{
    Poco::SharedPtr<Poco::JSON::Object> object = parseManifestJson(text, answer);
    if (object.isNull()) {
        throw content_system_base::ManifestDeserializationError(
            fmt::format("Failed to deserialize the depot JSON. Manifest: {}",
                        fundamentals::string_algorithms::quoteOutsideText(text)));
    }
    return object;
}

Poco::SharedPtr<Poco::JSON::Object> inflateAndDeserializeManifest(const std::string& bytes, std::string_view answer)
{
    std::string text;
    try {
        text = compression::decompressBounded(bytes, manifestInflatedBound);
    } catch (const compression::FailedDecompressionError& error) {
        throw content_system_base::ManifestParsingError(
            fmt::format("{} did not inflate within {} bytes: {}", answer, manifestInflatedBound, error.message()));
    }
    return deserializeManifestContent(text, answer);
}

}  // namespace tolvan::content_system::internals::generation2
