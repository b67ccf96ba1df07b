#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/TextBounds.h"

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class HttpRequest;
class HttpResponse;
class RequestSender;
}  // namespace tolvan::http

namespace tolvan::content_system {

// What one manifest answer may bring: its bytes as they come on the wire (an answer beyond is
// given up while it arrives), and a compressed manifest inflated (refused while inflating). A
// game's largest depot manifest holds a few hundred thousand files in well under these.
inline constexpr std::uint64_t manifestAnswerBound = std::uint64_t{64} * 1024 * 1024;
inline constexpr std::size_t manifestInflatedBound = std::size_t{128} * 1024 * 1024;
// The JSON objects one manifest text may hold (a file, folder or link of a depot is one, each
// chunk another): counted before parsing, so that a text of a million entries is refused before
// its document is built.
inline constexpr std::size_t manifestObjectBound = 1'000'000;
// The values one manifest text may hold (each member's value and each array element): a file of a
// depot takes about six and each of its chunks five more, so the largest depots of real games (a
// few hundred thousand files, a few hundred thousand chunks) take two to three million.
inline constexpr std::size_t manifestValueBound = 4'000'000;
// A manifest's strings are paths, hashes and names, a few kilobytes at most; its nesting is five
// levels deep. Its document has no bound of its own beyond these: a depot file of one chunk takes
// about 3 KB in the parser's form (two objects, about 900 bytes each), so any bound below what the
// object bound lets through (about 1.4 GB at most) would refuse the largest real depots.
inline constexpr json::TextBounds manifestTextBounds{manifestInflatedBound, manifestValueBound, 64,
                                                     std::size_t{1} * 1024 * 1024, manifestObjectBound};
// The depot entries one repository manifest may list: a game of a hundred DLCs in thirty
// languages for two systems has a few thousand.
inline constexpr std::size_t repositoryDepotBound = 10'000;
// A repository manifest lists products and depots, about eight values a depot: its text is bounded
// so that the largest one the depot bound allows parses, and one of hundreds of thousands of
// entries is refused before its document is built; its document within 64 MiB (ten thousand
// entries take about ten).
inline constexpr json::TextBounds repositoryManifestTextBounds{
    std::size_t{16} * 1024 * 1024, 250'000, 64, std::size_t{1} * 1024 * 1024, 0, std::size_t{64} * 1024 * 1024};
// The files and chunks one build may hold over all its depots: the largest real games ship a few
// hundred thousand files, and four million chunks of at most a mebibyte each are four tebibytes.
inline constexpr std::size_t buildFileBound = 1'000'000;
inline constexpr std::size_t buildChunkBound = 4'000'000;

// Throws ManifestParsingError naming the manifest when it lists more depots than
// repositoryDepotBound.
void refuseDepotsPastBound(std::size_t depots, std::string_view answer = "The repository manifest");

// The files and chunks of one build counted as its depots are read; throws ManifestParsingError
// naming the depot manifest and the bound once they pass buildFileBound or buildChunkBound.
class BuildContentTally {
public:
    void add(std::size_t chunks, std::string_view manifest);

private:
    std::size_t m_files = 0;
    std::size_t m_chunks = 0;
};

// Throws ManifestParsingError naming the path when the answer was given up for its length (beyond
// manifestAnswerBound, which every request made here carries): no retry brings a shorter one.
void refuseAnswerBeyondBound(const http::HttpResponse& response, const std::string& path);

// The GET request of a manifest or depot file at the URL (none for an empty URL, for callers that
// complete it per CDN): no user token, 100 s, and no accepted encodings, so the body arrives
// exactly as stored.
http::HttpRequest createManifestOrDepotFileRequest(const std::string& url);

// The content service's link to the dependencies repository manifest of a content generation;
// `lastNotPublished` asks for the dependencies not yet published. Answers are cached by ETag.
http::HttpRequest createDependenciesMainManifestRequest(unsigned char generation, bool lastNotPublished);

// Sends a link request (ten attempts) and returns the text under `key` of its JSON answer; empty
// when aborted. Throws ConnectionProblemError without an answer, ServerProblemError for a failed
// or empty answer and ManifestDeserializationError for an answer without that text.
std::string sendRequestAndObtainLink(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                     const fundamentals::PauseSignal& pauseSignal, const http::HttpRequest& request,
                                     const std::string& key);

// The URL of the dependencies repository manifest.
std::string getDependenciesManifestUrl(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                       const fundamentals::PauseSignal& pauseSignal, const unsigned char& generation,
                                       bool lastNotPublished);

// The body of a prepared file request, exactly as received; empty when aborted. Only a 200 answer
// with a body counts: anything else is reported and thrown as ServerProblemError, no answer at
// all as ConnectionProblemError.
std::string downloadSingleRepositoryFromHttpRequest(http::RequestSender& sender,
                                                    const fundamentals::AbortSignal& abortSignal,
                                                    const fundamentals::PauseSignal& pauseSignal,
                                                    http::HttpRequest& request);
std::string downloadSingleRepository(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                     const fundamentals::PauseSignal& pauseSignal, const std::string& url);

// A plain-JSON manifest file; an empty object when aborted. Throws ManifestDeserializationError
// for a file that is not a JSON object.
Poco::JSON::Object fetchAndParseManifestFile(http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
                                             const fundamentals::PauseSignal& pauseSignal, const std::string& url);

// The JSON object of a manifest text; null when the text is no JSON object. Throws
// ManifestParsingError naming the manifest (`answer`, "The depot manifest '…'") and the bound when
// the text passes one of its bounds (a depot manifest's by default), before its document is built.
// A `handler` given builds the document in place of the library's.
Poco::SharedPtr<Poco::JSON::Object> parseManifestJson(const std::string& text, std::string_view answer = "The manifest",
                                                      const json::TextBounds& bounds = manifestTextBounds,
                                                      const Poco::JSON::Handler::Ptr& handler = nullptr);

namespace internals::generation2 {

// The content service's link to the directory of the dependency depot manifests.
http::HttpRequest createDependencyManifestsDirectoryRequest();

}  // namespace internals::generation2

}  // namespace tolvan::content_system
