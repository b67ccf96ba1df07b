#pragma once

#include "fundamentals/Optional.h"

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <functional>
#include <string>
#include <string_view>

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

// What reads a depot manifest's items while the manifest is parsed, so that the document of a
// depot of many files is never whole: `restart` when a list of items begins (a later list replaces
// an earlier one, as in the document), `take` with the depot object as read so far and each item
// once it is read, with its index in the list. An item taken (true) is dropped from the document; one left stays in its
// list.
struct DepotItemReader {
    std::function<void()> restart;
    std::function<bool(const Poco::JSON::Object& depot, unsigned int index, const Poco::JSON::Object& item)> take;
};

// A compressed manifest file after its checks: the parsed manifest and the bytes as downloaded.
struct FetchedManifestFile {
    Poco::JSON::Object manifest;
    std::string rawContent;
};

// Downloads the manifest file at the URL and checks, in this order, that the MD5 of its bytes is
// `expectedHash` (lower-case hexadecimal) and that the signature, when given, verifies over those
// bytes; only then decompresses and parses it. Empty when aborted. Throws ManifestHashError,
// ManifestParsingError (signature), the decompression error or ManifestDeserializationError. With
// a `reader`, the items it takes are not in the manifest returned.
fundamentals::Optional<FetchedManifestFile> fetchDecompressVerifyAndDeserializeManifestFile(
    http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
    const fundamentals::PauseSignal& pauseSignal, const std::string& url, const std::string& expectedHash,
    const fundamentals::Optional<security::Signature>& signature, const DepotItemReader* reader = nullptr);

// Throws ManifestHashError unless the MD5 of the bytes is `expectedHash` (lower-case hexadecimal).
void verifyManifestHash(const std::string& bytes, const std::string& expectedHash);

// The JSON object of decompressed manifest text; throws ManifestParsingError naming the manifest
// (`answer`) and the bound for a text past manifestTextBounds, ManifestDeserializationError for one
// that is no JSON object.
Poco::SharedPtr<Poco::JSON::Object> deserializeManifestContent(const std::string& text,
                                                               std::string_view answer = "The manifest",
                                                               const DepotItemReader* reader = nullptr);

// The JSON object of a compressed manifest: inflated within manifestInflatedBound, then read as
// deserializeManifestContent reads it. A failure to inflate (a bomb, a broken stream) throws
// ManifestParsingError naming the manifest and the reason.
Poco::SharedPtr<Poco::JSON::Object> inflateAndDeserializeManifest(const std::string& bytes, std::string_view answer,
                                                                  const DepotItemReader* reader = nullptr);

}  // namespace tolvan::content_system::internals::generation2
