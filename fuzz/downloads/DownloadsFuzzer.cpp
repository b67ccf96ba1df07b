// The readers of the download plumbing: secure-link answers with their CDN lists, URL templates
// and hash-derived links, the download state files (read, and written then read back), and the
// small-files containers a depot describes.

#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"
#include "support/MemorySender.h"

#include "content_system/ServerProblemError.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system/internals/MultiCdnEventCollector.h"
#include "content_system/internals/SubChunkCalculator.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/downloader/SmallFilesContainerDownloadSupporter.h"
#include "content_system/internals/multi_cdn/CdnData.h"
#include "content_system/internals/multi_cdn/FileChunksUrlMultiCdnProvider.h"
#include "content_system/internals/multi_cdn/SecureLinkRequests.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/Generation2.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/BadOptionalAccess.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/UnsafePathError.h"
#include "hashing/Hashing.h"
#include "test_support/ManualClock.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::fuzzing {
namespace {

using content_system::ServerProblemError;
using content_system_base::ConnectionProblemError;
using content_system_base::NotAuthorizedError;
using fundamentals::ProductId;

const ProductId downloadsFuzzProduct("1207662033");
// Typed as 64 bits so that chunk sizes and their running offset, up to 4 * 256 MiB = 1 GiB, are
// computed in that width.
constexpr std::uint64_t downloadsFuzzMiB = 1048576;

// A fresh folder below the isolated root for one input, removed with the object.
class DownloadsFuzzFolder {
public:
    // The name is fixed, so only one such object may exist at a time: a second one would empty the
    // folder of the first.
    DownloadsFuzzFolder() : m_path(std::filesystem::path(isolatedRoot()) / "downloads-input")
    {
        // Clears what a killed process may have left behind, since its destructor did not run.
        // Leftover files would otherwise pass for output of the current input.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path / "download");
    }
    ~DownloadsFuzzFolder()
    {
        // The overload with an error code keeps a failed removal from throwing, which inside a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would delete the folder while the other object still works in it.
    DownloadsFuzzFolder(const DownloadsFuzzFolder&) = delete;
    DownloadsFuzzFolder& operator=(const DownloadsFuzzFolder&) = delete;

    // The folder the reader may write below.
    std::filesystem::path download() const { return m_path / "download"; }
    // Its parent, where nothing but the download folder may appear.
    const std::filesystem::path& root() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Lists the top level of the root after a reader has run. A file written as "../x" from the
// download folder lands there and is reported.
void downloadsRequireNothingBeside(std::string_view reader, const DownloadsFuzzFolder& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder.root())) {
        // Both paths are built from the same root, so comparing them as they stand is enough.
        if (entry.path() != folder.download()) {
            failProperty("accepted paths stay below their folder",
                         std::string(reader) + " wrote " + entry.path().string() + " outside its folder");
        }
    }
}

// A secure-link answer (first document) and the answer to the fetch that follows an expired link
// (second), used as a download uses them: a URL per sub-chunk, a failure, a retry on another CDN.
void readSecureLink(std::string_view payload)
{
    static constexpr std::string_view reader = "secure-link";
    const auto documents = splitDocuments(payload, 2);
    std::size_t answered = 0;
    MemorySender sender([&](const http::HttpRequest&) {
        // Fetches get the documents in turn, and later ones repeat the last: with two documents
        // the third fetch takes min(2, 1) = 1. This needs at least one document, since size() - 1
        // would wrap on an empty list.
        const std::string& body = documents[std::min(answered++, documents.size() - 1)];
        return MemoryAnswer{200, body, {}};
    });
    // A clock set by hand stands still during the run, so a link's expiry is judged alike each
    // time the same input is replayed.
    test_support::ManualSystemClock systemClock{
        std::chrono::system_clock::time_point(std::chrono::seconds(1900000000))};
    test_support::ManualSteadyClock steadyClock;
    fundamentals::AbortSignal abort;
    content_system::internals::multi_cdn::FileChunksUrlMultiCdnProvider provider(
        sender, abort, fundamentals::PauseSignal::nonPauseable_, 3, 1,
        content_system::internals::multi_cdn::LinkType::SecureLink, content_system::internals::multi_cdn::createUrlV2,
        systemClock, "/content-system/v2/store/1207662033");
    auto metrics = content_system::internals::CdnMetrics::install(
        steadyClock, downloadsFuzzProduct, content_system::internals::CdnMetrics::Build{}, fundamentals::nullOpt, 4);
    auto& collector = content_system::internals::MultiCdnEventCollector::instance();
    // The handles are built from the inside out: the download yields the file, the file yields the
    // chunk, and the chunk is what each sub-chunk event below starts from.
    auto chunk = collector.chunkDownloadPlanned(
        collector.fileDownloadPlanned(collector.downloadStarted(downloadsFuzzProduct), "data/level1.pak", 40, 1), 40, 0,
        4);
    const std::string hash = "0cc175b9c0f1b6a831c399e269772661";
    // Names the errors a bad answer may end in. The first one thrown leaves the whole sequence, so
    // the retry and the lookup after the expiry are reached only when the earlier steps succeeded.
    OnlyErrors<ServerProblemError, NotAuthorizedError, ConnectionProblemError,
               content_system_base::RetriesCountReached>::run(reader, [&] {
        auto first = collector.subChunkDownloadStarted(chunk, 10, 0);
        (void)provider.lookUpUrl(downloadsFuzzProduct, 2, hash, "data/level1.pak", "bytes=0-9", 51874, first, metrics);
        // The failure is reported against the first attempt's event before the retry is looked up,
        // so the provider knows of it when it picks the next URL.
        provider.receivedError(downloadsFuzzProduct, hash, "data/level1.pak", "bytes=0-9", first);
        // A retry is a new event for the same sub-chunk, index 0; the later lookup moves on to
        // index 1 and the range that follows.
        auto retry = collector.subChunkDownloadStarted(chunk, 10, 0);
        (void)provider.retryLookUpUrl(downloadsFuzzProduct, 2, hash, "data/level1.pak", "bytes=0-9", 51874, retry,
                                      metrics);
        provider.secureUrlExpired(downloadsFuzzProduct);
        auto second = collector.subChunkDownloadStarted(chunk, 10, 1);
        (void)provider.lookUpUrl(downloadsFuzzProduct, 2, hash, "data/level1.pak", "bytes=10-19", 51874, second,
                                 metrics);
    });
}

// The CDN list of an answer alone, the choice among its CDNs and their URL templates.
void readCdnAnswer(std::string_view payload)
{
    static constexpr std::string_view reader = "cdn-answer";
    Poco::JSON::Object::Ptr object;
    // Text that is not a JSON object ends the input quietly, because the functions below take a
    // parsed object.
    if (!json::Serializer::DeserializeFromBuffer(object, std::string(payload)) || object.isNull()) {
        return;
    }
    content_system::internals::multi_cdn::CdnList cdns;
    // One input exercises both ways of treating unknown tokens. OnlyErrors stands inside the loop,
    // so a refusal in the first pass does not skip the second.
    for (const bool keepUnknownTokens : {false, true}) {
        OnlyErrors<ServerProblemError>::run(reader, [&] {
            // The list is shared by both passes and may be half filled when parsing threw, so it
            // is emptied before each parse.
            cdns.clear();
            (void)content_system::internals::multi_cdn::parseMultiCdnResponse(*object, cdns, 3, keepUnknownTokens);
            // Filtering comes before choosing, so that the choice is made among the remaining CDNs
            // only. The list may end up empty, in which case no URL is built.
            content_system::internals::multi_cdn::filterSupportedGenerations(cdns, 2);
            if (const auto cdn = content_system::internals::multi_cdn::chooseCdn(cdns)) {
                // A copy, because replaceCdnTokens rewrites its text in place.
                std::string url = cdn->url;
                content_system::internals::multi_cdn::replaceCdnTokens(cdn->parameters, url, keepUnknownTokens);
                (void)content_system::internals::multi_cdn::createUrlV2(url, "0cc175b9c0f1b6a831c399e269772661");
            }
        });
    }
}

// A URL template (first document) filled from parameters (second, a JSON object of texts), and
// the links named by a hash: what the client builds from a hash reads back as that hash.
void readUrlTemplate(std::string_view payload)
{
    static constexpr std::string_view reader = "url-template";
    const auto documents = splitDocuments(payload, 3);
    std::map<std::string, std::string> parameters;
    // The parameters are optional: when the second document is absent or is not an object, the map
    // stays empty and the template is still tried without them.
    if (documents.size() > 1) {
        Poco::JSON::Object::Ptr object;
        if (json::Serializer::DeserializeFromBuffer(object, documents[1]) && !object.isNull()) {
            for (const auto& [name, value] : *object) {
                // A text is taken as it is; other values are converted, so the number 7 fills a
                // token as "7".
                parameters[name] = value.isString() ? value.extract<std::string>() : value.toString();
            }
        }
    }
    for (const bool keepUnknownTokens : {false, true}) {
        // Copied anew for each pass. The replacement edits the text in place, and the second pass
        // would otherwise start from the result of the first.
        std::string text = documents[0];
        OnlyErrors<ServerProblemError>::run(reader, [&] {
            content_system::internals::multi_cdn::replaceCdnTokens(parameters, text, keepUnknownTokens);
            (void)content_system::internals::multi_cdn::hasUnsubstitutedTokens(text);
        });
    }
    ProductId productId;
    std::string path;
    // This call and the one after it stand outside OnlyErrors: they have no exception with which
    // they may refuse a text. The path passed on is whatever was left in it, possibly still empty.
    content_system::internals::multi_cdn::tokenizeV1Url(documents[0], productId, path);
    (void)content_system::internals::multi_cdn::createUrlV1(documents[0], path);

    // Arbitrary text need not be such a link, so here only the kind of refusal matters. The round
    // trip is checked further down.
    OnlyErrors<error_handling::TracedError>::run(
        reader, [&] { (void)content_system::internals::parseHashDerivedUri(documents[0]); });
    // The client names objects by the hexadecimal MD5 of their bytes.
    const std::string hash = hashing::md5StringHasher(documents.back());
    std::string base;
    // The base may be refused, and then there is nothing to read back. The hashes are compared
    // only when both building and parsing went through.
    if (OnlyErrors<error_handling::TracedError>::run(
            reader, [&] { base = content_system::internals::createHashDerivedUri(documents[0], hash); })) {
        std::pair<std::string, std::string> parsed;
        if (OnlyErrors<error_handling::TracedError>::run(
                reader, [&] { parsed = content_system::internals::parseHashDerivedUri(base); }) &&
            parsed.second != hash) {
            failProperty("what the client writes reads back equal",
                         "the hash-derived link '" + base + "' reads back as hash '" + parsed.second + "'");
        }
    }
}

// The file a state file describes: one to four chunks of one to 256 MiB each, from the first bytes.
std::unique_ptr<content_system_base::GameFile> downloadsStateFileLayout(std::string_view& payload)
{
    auto file = std::make_unique<content_system_base::GameFile>("data/level1.pak", "92eb5ffee6ae2fec3ad71c777531578f",
                                                                fundamentals::nullOpt, fundamentals::nullOpt,
                                                                content_system_base::InstallFileAttributes::None);
    // The bytes 02 00 09 give 1 + 2 % 4 = 3 chunks of 1, 10 and 10 MiB: 00 becomes 1, 09 becomes
    // 10, and the missing third size falls back to 10. The cast to unsigned char keeps bytes from
    // 0x80 up from turning negative.
    const std::size_t count = payload.empty() ? 1 : 1 + static_cast<unsigned char>(payload[0]) % 4;
    // Removing a character from an empty view is undefined, hence the test.
    payload.remove_prefix(payload.empty() ? 0 : 1);
    std::uint64_t offset = 0;
    for (std::size_t index = 0; index < count; ++index) {
        // The added 1 keeps a size from being zero, which the file model refuses.
        const std::uint64_t size =
            (payload.size() > index ? 1 + static_cast<unsigned char>(payload[index]) : 10) * downloadsFuzzMiB;
        // The chunks lie end to end: each starts at the sum of the sizes before it.
        file->addChunk("url", "c" + std::to_string(index), size, "h" + std::to_string(index), size, offset, offset);
        offset += size;
    }
    // The view is the caller's own, so after the call it begins behind the layout bytes. The
    // minimum covers a payload with fewer size bytes than chunks.
    payload.remove_prefix(std::min(payload.size(), count));
    return file;
}

// A state file found on the disk: the layout bytes, then the file's bytes.
void readStateFile(std::string_view payload)
{
    static constexpr std::string_view reader = "state-file";
    const auto file = downloadsStateFileLayout(payload);
    DownloadsFuzzFolder folder;
    // The named file is not created here, so the calculator has to work without it. If it did
    // appear, the closing check of the root would report it.
    const content_system::internals::SubChunkCalculator calculator((folder.root() / "absent.json").string());
    content_system::DownloadStatePersistence persistence(downloadsFuzzProduct, folder.download().string(), calculator);
    // The path is asked of the object under test, so the bytes land exactly where its read looks
    // for them.
    const std::filesystem::path statePath = persistence.pathToStateFile(downloadsFuzzProduct, *file);
    // An output stream does not create missing directories, so without this the bytes would
    // silently go nowhere.
    std::filesystem::create_directories(statePath.parent_path());
    std::ofstream(statePath, std::ios::binary).write(payload.data(), static_cast<std::streamsize>(payload.size()));
    std::vector<content_system::DownloadStatePersistence::FileChunkState> states;
    // A damaged file may be refused with one of these two errors, and then there is no state left
    // to examine.
    if (!OnlyErrors<content_system::DownloadStateConsistencyError, content_system_base::DiskAccessError>::run(
            reader, [&] { states = persistence.read(downloadsFuzzProduct, *file); })) {
        return;
    }
    for (std::uint32_t index = 0; index < states.size(); ++index) {
        // State and chunk share an index: states[i] describes chunks()[i]. An empty result skips
        // the loop.
        const auto count = calculator.numberOfSubChunksInChunk(file->chunks()[index]);
        // The flags may be absent, but when present there must be exactly one per sub-chunk, as
        // code that looks them up by sub-chunk index relies on it.
        if (states[index].subChunks && states[index].subChunks->size() != count) {
            failProperty("a read state fits its file", "chunk " + std::to_string(index) + " has " +
                                                           std::to_string(states[index].subChunks->size()) +
                                                           " sub-chunk flags for " + std::to_string(count));
        }
    }
    // What was read is kept, and reads back the same from a mapping of its own.
    persistence.persistSubChunk(downloadsFuzzProduct, *file, file->chunks()[0], 0);
    // Neither the write above nor this read is wrapped in OnlyErrors: once a file has been
    // accepted, working on with it may not fail.
    content_system::DownloadStatePersistence again(downloadsFuzzProduct, folder.download().string(), calculator);
    (void)again.read(downloadsFuzzProduct, *file);
    downloadsRequireNothingBeside(reader, folder);
}

// The state files the client writes itself: the layout bytes, then operations of three bytes
// (what, which chunk, which sub-chunk). After each the state reads back as written, and a second
// object reading the same file afresh sees the same.
void readStateRoundTrip(std::string_view payload)
{
    static constexpr std::string_view reader = "state-round-trip";
    const auto file = downloadsStateFileLayout(payload);
    DownloadsFuzzFolder folder;
    const content_system::internals::SubChunkCalculator calculator((folder.root() / "absent.json").string());
    content_system::DownloadStatePersistence persistence(downloadsFuzzProduct, folder.download().string(), calculator);
    const auto& chunks = file->chunks();
    // An incomplete operation at the end is ignored, so 7 bytes give two operations. The limit of
    // 64 keeps a long input from taking too long, as each operation reads the state several times.
    for (std::size_t at = 0; at + 3 <= payload.size() && at < 3 * 64; at += 3) {
        const auto what = static_cast<unsigned char>(payload[at]) % 3;
        // The layout yields at least one chunk, so the remainder is never taken by zero.
        const auto chunkIndex = static_cast<unsigned char>(payload[at + 1]) % chunks.size();
        const auto& chunk = chunks[chunkIndex];
        const std::uint32_t count = calculator.numberOfSubChunksInChunk(chunk);
        // Reaches from 0 to count, one past the last valid index, so that refusals are tried too.
        // With 4 sub-chunks the byte 9 gives 9 % 5 = 4, which must be refused.
        const std::uint32_t subChunk = static_cast<unsigned char>(payload[at + 2]) % (count + 1);
        // Taken before the operation, as the reference for the check that the other chunks did not
        // change.
        const auto before = persistence.read(downloadsFuzzProduct, *file);
        if (what == 0) {
            const bool refused = !OnlyErrors<std::logic_error>::run(
                reader, [&] { persistence.persistSubChunk(downloadsFuzzProduct, *file, chunk, subChunk); });
            // Fails in both directions: when a valid index is refused and when the index past the
            // end is accepted.
            if (refused != (subChunk >= count)) {
                failProperty("what the client writes reads back equal", "sub-chunk " + std::to_string(subChunk) +
                                                                            " of " + std::to_string(count) +
                                                                            (refused ? " was refused" : " was taken"));
            }
            // Read after a refusal as well, since a refused write must leave a state that can
            // still be read.
            const auto after = persistence.read(downloadsFuzzProduct, *file);
            if (!refused && !content_system::isSubChunkPresent(after, count, chunkIndex, subChunk)) {
                failProperty("what the client writes reads back equal", "sub-chunk " + std::to_string(subChunk) +
                                                                            " of chunk " + std::to_string(chunkIndex) +
                                                                            " does not read back as written");
            }
        } else if (what == 1) {
            persistence.persistChunk(downloadsFuzzProduct, *file, chunk);
            if (!content_system::isWholeChunkPresent(persistence.read(downloadsFuzzProduct, *file), chunkIndex)) {
                failProperty("what the client writes reads back equal",
                             "chunk " + std::to_string(chunkIndex) + " does not read back as complete");
            }
        } else {
            persistence.clearChunk(downloadsFuzzProduct, *file, chunk);
            const auto after = persistence.read(downloadsFuzzProduct, *file);
            // Goes through all the sub-chunks, because clearing has to undo the ones set by any
            // earlier operation and not just the latest.
            for (std::uint32_t index = 0; index < count; ++index) {
                if (content_system::isSubChunkPresent(after, count, chunkIndex, index)) {
                    failProperty("what the client writes reads back equal",
                                 "chunk " + std::to_string(chunkIndex) + " keeps sub-chunk " + std::to_string(index) +
                                     " after it was cleared");
                }
            }
        }
        // Every other chunk is as it was.
        const auto after = persistence.read(downloadsFuzzProduct, *file);
        // Before the first write there may be no state at all; the earlier snapshot is then empty
        // and there is nothing to compare with or index into.
        for (std::uint32_t index = 0; index < chunks.size() && !before.empty(); ++index) {
            if (index == chunkIndex) {
                continue;
            }
            // The sizes are compared first, which keeps the index valid for the later snapshot
            // too.
            if (after.size() != before.size() || after[index].complete != before[index].complete ||
                after[index].subChunks != before[index].subChunks) {
                failProperty("what the client writes reads back equal",
                             "chunk " + std::to_string(index) + " changed while chunk " + std::to_string(chunkIndex) +
                                 " was written");
            }
        }
    }
    const auto written = persistence.read(downloadsFuzzProduct, *file);
    // Built after the last operation, so it has nothing in memory from the writes and must take
    // everything from the file. With no operations at all both results should still agree.
    content_system::DownloadStatePersistence fresh(downloadsFuzzProduct, folder.download().string(), calculator);
    const auto reread = fresh.read(downloadsFuzzProduct, *file);
    // The sizes come first so that both lists can be indexed alike, and the loop stops at the
    // first difference.
    bool equal = written.size() == reread.size();
    for (std::size_t index = 0; equal && index < written.size(); ++index) {
        equal =
            written[index].complete == reread[index].complete && written[index].subChunks == reread[index].subChunks;
    }
    if (!equal) {
        failProperty("what the client writes reads back equal", "a state file reads back otherwise from its file");
    }
    downloadsRequireNothingBeside(reader, folder);
}

// A depot's small-files container (first document, the depot object of a depot manifest) and the
// container's bytes as downloaded (second): its members are taken out into the download folder.
void readSmallFilesContainer(std::string_view payload)
{
    static constexpr std::string_view reader = "small-files-container";
    const auto documents = splitDocuments(payload, 2);
    Poco::JSON::Object::Ptr depot;
    if (!json::Serializer::DeserializeFromBuffer(depot, documents[0]) || depot.isNull()) {
        return;
    }
    std::unique_ptr<content_system_base::SmallFilesContainer> container;
    fundamentals::Optional<std::string> containerHash;
    std::vector<std::unique_ptr<content_system_base::ProductContentFile>> files;
    // The container's and the items' errors are the manifest's (ManifestParsingError) or the file
    // model's (a zero-sized chunk, an empty path): traced errors, never the JSON library's.
    const bool parsed = OnlyErrors<error_handling::TracedError>::run(reader, [&] {
        // Has to run before the items are read, since containerHash is handed to this call and
        // then passed on with each item.
        container = content_system_base::generation2::extractSmallFilesContainer(*depot, false, containerHash);
        const Poco::JSON::Array::Ptr items = depot->getArray("items");
        // A depot without an "items" list gives a null pointer, and the loop then does not run.
        for (std::size_t index = 0; items && index < items->size(); ++index) {
            const Poco::JSON::Object::Ptr item = items->getObject(static_cast<unsigned>(index));
            // An element that is not an object comes back as null and is passed over; the
            // remaining items are still read.
            if (item.isNull()) {
                continue;
            }
            files.push_back(content_system_base::generation2::toProductContentFile(
                *item, {}, containerHash, content_system_base::generation2::ProductContentFileType::Game,
                fundamentals::nullOpt));
        }
    });
    // Stops on a refused manifest and also on a depot that was read well but describes no
    // container.
    if (!parsed || !container) {
        return;
    }
    DownloadsFuzzFolder folder;
    // Without a second document the container file is empty, so unpacking also meets a container
    // shorter than its members claim.
    const std::string containerBytes = documents.size() > 1 ? documents[1] : std::string();
    // Stored under the container's own install name in the folder that unpack is given. The
    // temporary stream closes the file before unpack starts.
    std::ofstream(folder.download() / container->installPathFileName(), std::ios::binary)
        .write(containerBytes.data(), static_cast<std::streamsize>(containerBytes.size()));
    content_system::internals::SmallFilesContainerDownloadSupporter supporter;
    for (const auto& file : files) {
        // The list can hold other kinds of content, for which the cast gives null. Of the physical
        // files only those that refer to the container are added.
        const auto* physical = dynamic_cast<const content_system_base::PhysicalFile*>(file.get());
        if (physical != nullptr && physical->sfcReference()) {
            // Ownership stays with the list of files, which is declared before the supporter and
            // therefore outlives it and the pointers that unpack returns.
            supporter.addToSmallFilesContainer(*file);
        }
    }
    // A member whose path leads out of the folder may be refused, and so may one that cannot be
    // read or written.
    OnlyErrors<content_system_base::DiskAccessError, fundamentals::UnsafePathError>::run(reader, [&] {
        for (const auto* member : supporter.unpack(downloadsFuzzProduct, *container, folder.download().string())) {
            requireBelowFolder(reader, member->installPathFileName());
        }
    });
    // Runs even when unpacking threw, because a refused container must not have written anything
    // outside either. It looks at the disk, while the check in the loop looks at the reported
    // names.
    downloadsRequireNothingBeside(reader, folder);
}

// Ties each name to its function for runNamedReader. The names equal the reader constants inside
// the functions, so a reported failure points to the entry it came from.
const std::vector<FuzzReader>& downloadReaders()
{
    // Built on the first call and reused for every later input.
    static const std::vector<FuzzReader> readers = {
        {"secure-link", readSecureLink},          {"cdn-answer", readCdnAnswer},
        {"url-template", readUrlTemplate},        {"state-file", readStateFile},
        {"state-round-trip", readStateRoundTrip}, {"small-files-container", readSmallFilesContainer},
    };
    return readers;
}

}  // namespace
}  // namespace tolvan::fuzzing

// libFuzzer calls this once before the first input. The isolated root must exist by then, because
// DownloadsFuzzFolder creates its folders below it.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

// Called once per input within the same process, so a reader must not leave files that change the
// next result. Broken properties are reported through failProperty, not through the return value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tolvan::fuzzing::runNamedReader(tolvan::fuzzing::downloadReaders(), data, size);
    return 0;
}
