#pragma once

#include "fundamentals/Optional.h"

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class RequestSender;
}

namespace tolvan::security {
class Signature;
}

namespace tolvan::content_system::internals::generation2 {

// A compressed manifest file after its checks: the parsed manifest and the bytes as downloaded.
struct FetchedManifestFile {
    Poco::JSON::Object manifest;
    std::string rawContent;
};

// Downloads the manifest file at the URL and checks, in this order, that the MD5 of its bytes is
// `expectedHash` (lower-case hexadecimal) and that the signature, when given, verifies over those
// bytes; only then decompresses and parses it. Empty when aborted. Throws ManifestHashError,
// ManifestParsingError (signature), the decompression error or ManifestDeserializationError.
fundamentals::Optional<FetchedManifestFile> fetchDecompressVerifyAndDeserializeManifestFile(
    http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
    const fundamentals::PauseSignal& pauseSignal, const std::string& url, const std::string& expectedHash,
    const fundamentals::Optional<security::Signature>& signature);

// Throws ManifestHashError unless the MD5 of the bytes is `expectedHash` (lower-case hexadecimal).
void verifyManifestHash(const std::string& bytes, const std::string& expectedHash);

// The JSON object of decompressed manifest text; throws ManifestDeserializationError otherwise.
Poco::SharedPtr<Poco::JSON::Object> deserializeManifestContent(const std::string& text);

}  // namespace tolvan::content_system::internals::generation2
