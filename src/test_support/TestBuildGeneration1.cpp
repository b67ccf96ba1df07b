/*
 * Turns a build spec into JSON manifests and binary blobs, puts them on the local CDN and answers
 * the content-service requests that lead to them. The constructor publishes the objects first and
 * then registers the handlers. Path methods, manifest fields and handler links derive the same
 * names separately, so a change to one naming scheme has to be made in all of them. The handlers
 * keep a reference to the CDN, which therefore has to outlive every request they answer.
 */
#include "test_support/TestBuildGeneration1.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/URI.h>
#include <openssl/evp.h>

#include <map>
#include <sstream>

namespace tolvan::test_support {
namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

// Indent 0 gives compact text ending directly in the closing brace, which buildItemJson relies on
// when it splices in members.
std::string generation1TestText(const Object& object)
{
    std::ostringstream text;
    object.stringify(text, 0);
    return text.str();
}

Array::Ptr generation1TestTexts(const std::vector<std::string>& texts)
{
    Array::Ptr array = new Array;
    for (const std::string& text : texts) {
        array->add(text);
    }
    return array;
}

// The value of the query member, percent-decoded; empty when absent.
std::string generation1TestQueryValue(const std::string& query, const std::string& name)
{
    std::size_t start = 0;
    while (start < query.size()) {
        // The last pair has no '&', so npos is clamped to the query's length. For
        // "path=a&generation=1" the pairs end at 6 and 19, and start then becomes 20, which ends
        // the loop.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        // Without '=' the whole pair is the name and the value is empty. Names are compared
        // undecoded, and the first match wins.
        if (pair.substr(0, equals) == name) {
            std::string value;
            Poco::URI::decode(equals == std::string::npos ? std::string() : pair.substr(equals + 1), value);
            return value;
        }
        start = end + 1;
    }
    return {};
}

// The depot manifest of the files and the blob that holds their bytes.
std::pair<std::string, std::string> generation1TestDepotFiles(const std::vector<Generation1TestFile>& files,
                                                              const std::string& source,
                                                              std::vector<std::uint64_t>& offsets)
{
    std::string blob;
    Array::Ptr entries = new Array;
    Poco::JSON::Parser parser;
    for (const Generation1TestFile& file : files) {
        // An offset is recorded for every entry, even one without bytes, so offsets keep the same
        // indexes as files. Contents "abc", a directory and "de" give 0, 3, 3 and the blob
        // "abcde".
        offsets.push_back(blob.size());
        // A raw entry replaces all generated members and adds nothing to the blob. It still has to
        // be well-formed JSON, because a parse error would leave the constructor as an exception.
        if (file.rawEntryJson) {
            entries->add(parser.parse(*file.rawEntryJson));
            parser.reset();
            continue;
        }
        Object::Ptr entry = new Object;
        entry->set("path", file.path);
        // The directory flag wins over a link target, and content set on either kind is ignored.
        if (file.directory) {
            entry->set("directory", true);
        } else if (file.symlinkTarget) {
            entry->set("symlinkType", "file");
            entry->set("target", *file.symlinkTarget);
        } else {
            entry->set("size", static_cast<std::uint64_t>(file.content.size()));
            entry->set("hash", TestBuildGeneration1::md5Of(file.content));
            entry->set("url", source);
            // The offset is the blob's length before this file is appended, so it has to be set
            // before the next line.
            entry->set("offset", static_cast<std::uint64_t>(blob.size()));
            blob += file.content;
        }
        // These flags apply to directories and links too; a false flag leaves its key out.
        if (file.support) {
            entry->set("support", true);
        }
        if (file.executable) {
            entry->set("executable", true);
        }
        if (file.hidden) {
            entry->set("hidden", true);
        }
        entries->add(entry);
    }
    Object::Ptr depot = new Object;
    depot->set("files", entries);
    Object manifest;
    manifest.set("depot", depot);
    return {generation1TestText(manifest), blob};
}

}  // namespace

TestBuildGeneration1::TestBuildGeneration1(LocalCdn& cdn, Generation1TestBuildSpec spec)
    : m_spec(std::move(spec)), m_cdn(cdn)
{
    // Filled in before publishing, because publish() writes the "gameIDs" from this list; spec()
    // then shows the default product as well.
    if (m_spec.products.empty()) {
        m_spec.products.push_back({m_spec.productId, "Tolvan Test Game"});
    }
    publish();
    serveContentService();
}

// EVP_Digest reports 16 bytes for MD5, which become 32 digits with the high half of each byte
// first, so 0xa7 gives "a7".
std::string TestBuildGeneration1::md5Of(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < length; ++index) {
        text += digits[digest[index] >> 4];
        text += digits[digest[index] & 0x0f];
    }
    return text;
}

// With the default spec this is
// "/content-system/v1/manifests/1207/osx/1400000000/repository.json". The directory part has to
// agree with the path that "/open_link" accepts.
std::string TestBuildGeneration1::repositoryManifestPath() const
{
    return std::string(root) + "/manifests/" + m_spec.productId + "/osx/" + std::to_string(m_spec.timestamp) +
           "/repository.json";
}

std::string TestBuildGeneration1::depotManifestName(std::size_t depot) const
{
    // An index past the last depot throws std::out_of_range; so do the other lookups that use
    // at().
    const std::string& name = m_spec.depots.at(depot).manifestName;
    return name.empty() ? "depot-" + std::to_string(depot) + ".json" : name;
}

// Lies beside the repository manifest, so the bare name in a depot entry resolves against the same
// directory link.
std::string TestBuildGeneration1::depotManifestPath(std::size_t depot) const
{
    return std::string(root) + "/manifests/" + m_spec.productId + "/osx/" + std::to_string(m_spec.timestamp) + "/" +
           depotManifestName(depot);
}

// The index in the file name keeps two redistributables with the same id apart.
std::string TestBuildGeneration1::redistributableManifestPath(std::size_t redistributable) const
{
    return std::string(root) + "/redists/manifests/" + std::to_string(m_spec.redistributablesTimestamp) + "/" +
           m_spec.redistributables.at(redistributable).id + "-" + std::to_string(redistributable) + ".json";
}

// Blobs are filed under the build id and manifests under the timestamp: by default depot 0 is at
// "/content-system/v1/store/1207/osx/51/depot-0.bin".
std::string TestBuildGeneration1::blobPath(std::size_t depot) const
{
    return std::string(root) + "/store/" + m_spec.productId + "/osx/" + std::to_string(m_spec.buildId) + "/depot-" +
           std::to_string(depot) + ".bin";
}

std::string TestBuildGeneration1::redistributableBlobPath(std::size_t redistributable) const
{
    return std::string(root) + "/redists/store/" + redistributableBlobSource(redistributable);
}

// Shorter than the CDN path, with neither platform nor build id: "1207/depot-0.bin" by default.
// The last component has to stay equal to that of blobPath.
std::string TestBuildGeneration1::blobSource(std::size_t depot) const
{
    return m_spec.productId + "/depot-" + std::to_string(depot) + ".bin";
}

std::string TestBuildGeneration1::redistributableBlobSource(std::size_t redistributable) const
{
    return m_spec.redistributables.at(redistributable).id + "/blob-" + std::to_string(redistributable) + ".bin";
}

// For a directory, link or raw entry this is the position where the next stored bytes would begin.
// Redistributables are not covered.
std::uint64_t TestBuildGeneration1::offsetOf(std::size_t depot, std::size_t file) const
{
    return m_offsets.at(depot).at(file);
}

// Meant to run once per object, since m_offsets only grows and a second run would leave offsetOf
// reading the first run's values.
void TestBuildGeneration1::publish()
{
    Array::Ptr depots = new Array;
    for (std::size_t index = 0; index < m_spec.depots.size(); ++index) {
        const Generation1TestDepot& depot = m_spec.depots[index];
        m_offsets.emplace_back();
        const auto [manifest, blob] = generation1TestDepotFiles(depot.files, blobSource(index), m_offsets.back());
        m_cdn.putObject(depotManifestPath(index), manifest);
        m_cdn.putObject(blobPath(index), blob);

        Object::Ptr entry = new Object;
        entry->set("gameIDs", generation1TestTexts(depot.gameIds));
        // An absent list omits the key, while a present but empty one is written as an empty
        // array.
        if (depot.languages) {
            entry->set("languages", generation1TestTexts(*depot.languages));
        }
        entry->set("manifest", depotManifestName(index));
        // The blob is exactly the stored contents joined together, so its length is the default
        // size. A given value is written unchecked, even if it differs.
        entry->set("size", depot.size.value_or(static_cast<std::uint64_t>(blob.size())));
        depots->add(entry);
    }

    // Each redistributable produces two entries: one in the product's depots saying what to
    // install, and one here naming the manifest that serves it.
    Array::Ptr repositoryDepots = new Array;
    for (std::size_t index = 0; index < m_spec.redistributables.size(); ++index) {
        const Generation1TestRedistributable& redistributable = m_spec.redistributables[index];
        std::vector<std::uint64_t> offsets;
        const auto [manifest, blob] =
            generation1TestDepotFiles(redistributable.files, redistributableBlobSource(index), offsets);
        m_cdn.putObject(redistributableManifestPath(index), manifest);
        m_cdn.putObject(redistributableBlobPath(index), blob);

        Object::Ptr entry = new Object;
        entry->set("redist", redistributable.id);
        if (redistributable.languages) {
            entry->set("languages", generation1TestTexts(*redistributable.languages));
        }
        if (!redistributable.executable.empty()) {
            entry->set("executable", redistributable.executable);
        }
        if (!redistributable.argument.empty()) {
            entry->set("argument", redistributable.argument);
        }
        // An optional rather than an empty-string test, so that an empty target directory can
        // still be written.
        if (redistributable.targetDir) {
            entry->set("targetDir", *redistributable.targetDir);
        }
        depots->add(entry);

        Object::Ptr served = new Object;
        // Has to equal the last component of redistributableManifestPath, which is where the
        // manifest was stored.
        served->set("manifest", redistributable.id + "-" + std::to_string(index) + ".json");
        served->set("gameIDs", generation1TestTexts({redistributable.id}));
        repositoryDepots->add(served);
    }

    Array::Ptr products = new Array;
    for (const Generation1TestProduct& product : m_spec.products) {
        Object::Ptr name = new Object;
        name->set("en", product.name);
        Object::Ptr entry = new Object;
        entry->set("gameID", product.id);
        entry->set("name", name);
        products->add(entry);
    }

    Object::Ptr product = new Object;
    product->set("timestamp", m_spec.timestamp);
    product->set("installDirectory", m_spec.installDirectory);
    product->set("rootGameID", m_spec.productId);
    product->set("gameIDs", products);
    // Game depots come first and redistributables after them, both in spec order.
    product->set("depots", depots);
    if (!m_spec.supportCommands.empty()) {
        Array::Ptr commands = new Array;
        for (const auto& [executable, argument] : m_spec.supportCommands) {
            Object::Ptr command = new Object;
            command->set("executable", executable);
            command->set("argument", argument);
            commands->add(command);
        }
        product->set("support_commands", commands);
    }
    if (m_spec.disableSync) {
        product->set("disableSync", *m_spec.disableSync);
    }
    Object repository;
    repository.set("product", product);
    publishRepositoryManifest(generation1TestText(repository));

    // Published even when the spec has no redistributables; the depots array is then empty.
    Object::Ptr redistributablesProduct = new Object;
    redistributablesProduct->set("timestamp", m_spec.redistributablesTimestamp);
    redistributablesProduct->set("depots", repositoryDepots);
    Object redistributables;
    redistributables.set("product", redistributablesProduct);
    m_redistributablesRepository = generation1TestText(redistributables);
    m_cdn.putObject(std::string(root) + "/redists/repository.json", m_redistributablesRepository);
}

// The text is copied into the member before it is moved to the CDN, so repositoryManifestJson()
// returns what was published last. The path depends on the spec alone, so links already handed out
// lead to the new text.
void TestBuildGeneration1::publishRepositoryManifest(std::string text)
{
    m_repositoryManifest = text;
    m_cdn.putObject(repositoryManifestPath(), std::move(text));
}

void TestBuildGeneration1::serveContentService()
{
    HttpsStandIn& service = m_cdn.contentService();
    const std::string base = m_cdn.baseUrl(0);
    const std::string manifestsPath = "manifests/" + m_spec.productId + "/osx/" + std::to_string(m_spec.timestamp);
    const std::string redistributablesPath = "redists/manifests/" + std::to_string(m_spec.redistributablesTimestamp);
    const std::string productStore =
        std::string(root) + "/store/" + m_spec.productId + "/osx/" + std::to_string(m_spec.buildId);
    // A local alias lets the handlers capture the CDN by reference without capturing this.
    // Everything else they use is copied, so they do not depend on this object's lifetime.
    LocalCdn& cdn = m_cdn;
    service.on("/open_link", [=, &cdn](const RecordedRequest& request) {
        const std::string path = generation1TestQueryValue(request.query, "path");
        // The redistributables directory also starts with "redists/", so it has to be matched
        // before the blob case below, which would take "manifests" for an id.
        if (path == manifestsPath || path == redistributablesPath) {
            return ScriptedResponse::json(200, "{\"link\": \"" + base + root + "/" + path + "\"}");
        }
        // The secure link of a redistributable's blob: "redists/{id}/{build id}".
        if (path.rfind("redists/", 0) == 0 && generation1TestQueryValue(request.query, "generation") == "1") {
            // Takes the text between the first two slashes: in "redists/abc/51" the second is at
            // 11, so 3 characters from 8 give "abc". Without a second slash the rest of the path
            // is the id.
            const std::string id = path.substr(8, path.find('/', 8) - 8);
            return ScriptedResponse::json(
                200, "{\"urls\": [" + cdn.cdnEntryJson(0, std::string(root) + "/redists/store/" + id, 1, 3) + "]}");
        }
        return ScriptedResponse::json(404, "{}");
    });
    // As the content service answers: the repository manifest's link and its version, which the
    // downloader takes as the build of every redistributable's file.
    const std::uint64_t redistributablesVersion = m_spec.redistributablesTimestamp;
    service.on("/redists/repository", [=](const RecordedRequest&) {
        return ScriptedResponse::json(
            200, "{\"repository_manifest\": \"" + base + root +
                     "/redists/repository.json\", \"version\": " + std::to_string(redistributablesVersion) + "}");
    });
    // Starts with a slash, unlike the "/open_link" paths, and is compared exactly: "/osx/51" by
    // default. The link covers the directory of the product's blobs, not a single blob.
    const std::string productBuildPath = "/osx/" + std::to_string(m_spec.buildId);
    service.on("/products/" + m_spec.productId + "/secure_link", [=, &cdn](const RecordedRequest& request) {
        if (generation1TestQueryValue(request.query, "path") != productBuildPath) {
            return ScriptedResponse::json(404, "{}");
        }
        return ScriptedResponse::json(200, "{\"urls\": [" + cdn.cdnEntryJson(0, productStore, 1, 3) + "]}");
    });
}

std::string TestBuildGeneration1::buildItemJson(const std::string& extraMembers) const
{
    Object item;
    item.set("product_id", m_spec.productId);
    // The same build id appears twice, here as a string and in "legacy_build_id" as a number.
    item.set("build_id", std::to_string(m_spec.buildId));
    item.set("legacy_build_id", m_spec.buildId);
    item.set("generation", 1);
    item.set("version_name", m_spec.versionName);
    item.set("public", true);
    item.set("tags", generation1TestTexts(m_spec.tags));
    Poco::JSON::Parser parser;
    // The CDN entry is JSON text, so it is parsed to nest as an object instead of being quoted as
    // a string.
    item.set("urls", parser.parse("[" + m_cdn.cdnEntryJson(0, repositoryManifestPath(), 1, 3) + "]"));
    std::string text = generation1TestText(item);
    if (!extraMembers.empty()) {
        // Goes in before the closing brace: {"a":1} with "b":2 becomes {"a":1,"b":2}. The extra
        // text must have no braces or leading comma of its own, and a repeated key is added, not
        // replaced.
        text.insert(text.size() - 1, "," + extraMembers);
    }
    return text;
}

// Items are joined as given, without parsing, so malformed ones reach the client unchanged. No
// items gives a count of 0 and an empty array.
std::string TestBuildGeneration1::buildsListJson(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items) {
        joined += (joined.empty() ? "" : ",") + item;
    }
    return "{\"total_count\": " + std::to_string(items.size()) + ", \"has_private_branches\": false, \"items\": [" +
           joined + "]}";
}

void TestBuildGeneration1::serveBuildsList(std::vector<std::string> items)
{
    // An empty argument stands for this build, so an empty builds list cannot be served through
    // this method.
    if (items.empty()) {
        items.push_back(buildItemJson());
    }
    // The answer is fixed at this point and copied into the handler.
    const std::string answer = buildsListJson(items);
    m_cdn.contentService().on("/products/" + m_spec.productId + "/os/osx/builds",
                              [answer](const RecordedRequest&) { return ScriptedResponse::json(200, answer); });
}

}  // namespace tolvan::test_support
