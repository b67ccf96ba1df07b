#pragma once

// Header only: it builds on the compression, hashing and signing of the layers whose tests use it.

#include "compression/Compression.h"
#include "content_system/internals/HashDerivedUri.h"
#include "hashing/Hashing.h"
#include "security/RsaKeys.h"
#include "security/Signature.h"
#include "security/Signing.h"
#include "test_support/LocalCdn.h"
#include "test_support/SigningKeys.h"
#include "test_support/Xdelta3.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::test_support {

// One file of a test depot: its install path (Windows separators are fine), its bytes and the
// size of the chunks it is cut into.
struct TestFile {
    std::string path;
    std::string bytes;
    std::size_t chunkSize = 1024 * 1024;
    // Marked "executable" in its depot manifest, so that the client makes it runnable.
    bool executable = false;
};

// One chunk as published: the values of its manifest entry and where its compressed bytes lie.
struct TestChunk {
    std::string md5;
    std::uint64_t size = 0;
    std::string compressedMd5;
    std::uint64_t compressedSize = 0;
    std::string path;
};

// Where the chunks of a product's depots lie: "/content-system/v2/store/{product id}".
inline std::string testStoreRoot(const std::string& productId)
{
    return "/content-system/v2/store/" + productId;
}

inline std::string testJsonText(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::stringify(object, text, 0);
    return text.str();
}

inline Poco::JSON::Array::Ptr testJsonTexts(const std::vector<std::string>& texts)
{
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    for (const std::string& text : texts) {
        array->add(text);
    }
    return array;
}

// Compresses the bytes and puts them on every endpoint of the CDN at the hash-derived location of
// their compressed MD5 below the root, as the CDNs keep chunks.
inline TestChunk publishTestChunk(LocalCdn& cdn, const std::string& root, const std::string& bytes)
{
    TestChunk chunk;
    const std::string compressed = compression::compress(bytes);
    chunk.md5 = hashing::md5StringHasher(bytes);
    chunk.size = bytes.size();
    chunk.compressedMd5 = hashing::md5StringHasher(compressed);
    chunk.compressedSize = compressed.size();
    chunk.path = root + "/" + content_system::internals::createHashDerivedUri(chunk.compressedMd5);
    cdn.putObject(chunk.path, compressed);
    return chunk;
}

// Cuts the bytes into chunks of at most `chunkSize` bytes (one empty file has none) and publishes
// each; gives their "chunks" array and adds every chunk to `published`.
inline Poco::JSON::Array::Ptr publishTestChunks(LocalCdn& cdn, const std::string& root, const std::string& bytes,
                                                std::size_t chunkSize, std::vector<TestChunk>& published)
{
    Poco::JSON::Array::Ptr chunks = new Poco::JSON::Array;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunkSize) {
        const TestChunk chunk = publishTestChunk(cdn, root, bytes.substr(offset, chunkSize));
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        entry->set("md5", chunk.md5);
        entry->set("size", chunk.size);
        entry->set("compressedMd5", chunk.compressedMd5);
        entry->set("compressedSize", chunk.compressedSize);
        chunks->add(entry);
        published.push_back(chunk);
    }
    return chunks;
}

// A generation-2 manifest file as published: compressed, named by the MD5 of the stored bytes and
// put at its hash-derived location below the root.
struct PublishedTestManifest {
    std::string json;
    std::string storedBytes;
    std::string hash;
    std::string path;
};

inline PublishedTestManifest publishTestManifest(LocalCdn& cdn, const std::string& root, const std::string& json)
{
    PublishedTestManifest manifest;
    manifest.json = json;
    manifest.storedBytes = compression::compress(json);
    manifest.hash = hashing::md5StringHasher(manifest.storedBytes);
    manifest.path = root + "/" + content_system::internals::createHashDerivedUri(manifest.hash);
    cdn.putObject(manifest.path, manifest.storedBytes);
    return manifest;
}

// A depot manifest with its items, published below the root, and the chunks of its files; the
// sizes are the sums over the files' bytes and compressed chunks.
struct PublishedTestDepot {
    PublishedTestManifest manifest;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::vector<TestChunk> chunks;
};

inline PublishedTestDepot publishTestDepotManifest(LocalCdn& cdn, const std::string& manifestRoot,
                                                   const std::string& chunkRoot, const std::vector<TestFile>& files)
{
    PublishedTestDepot depot;
    Poco::JSON::Array::Ptr items = new Poco::JSON::Array;
    for (const TestFile& file : files) {
        Poco::JSON::Object::Ptr item = new Poco::JSON::Object;
        item->set("type", "DepotFile");
        item->set("path", file.path);
        item->set("md5", hashing::md5StringHasher(file.bytes));
        if (file.executable) {
            item->set("flags", testJsonTexts({"executable"}));
        }
        item->set("chunks", publishTestChunks(cdn, chunkRoot, file.bytes, file.chunkSize, depot.chunks));
        items->add(item);
        depot.size += file.bytes.size();
    }
    for (const TestChunk& chunk : depot.chunks) {
        depot.compressedSize += chunk.compressedSize;
    }
    Poco::JSON::Object::Ptr inner = new Poco::JSON::Object;
    inner->set("items", items);
    Poco::JSON::Object document;
    document.set("version", 2);
    document.set("depot", inner);
    depot.manifest = publishTestManifest(cdn, manifestRoot, testJsonText(document));
    return depot;
}

// A depot of a test build: the product (base game or DLC) it belongs to, its language codes ("*"
// for language-neutral content), its files and the systems it is for (none: the key is left out,
// so it fits every system).
struct TestDepot {
    std::string productId;
    std::vector<std::string> languages = {"*"};
    std::vector<TestFile> files;
    std::vector<std::string> operatingSystems;
};

// A product object of a test build, with the support executable the build runs when both texts
// are given.
struct TestProduct {
    std::string productId;
    std::string name;
    std::string supportExecutable;
    std::string supportArguments;
};

// What a generation-2 repository manifest of a test build says. Empty credentials and an absent
// dependency list leave their keys out.
struct TestRepository {
    std::string baseProductId;
    std::string buildId = "5117";
    std::string installDirectory = "Test Game";
    std::vector<TestProduct> products;
    std::vector<TestDepot> depots;
    bool listsDependencies = false;
    std::vector<std::string> dependencies;
    bool scriptInterpreter = false;
    std::string clientId;
    std::string clientSecret;
};

// A generation-2 build's repository manifest as the CDNs hold it: compressed, named by the MD5 of
// the stored bytes, placed at its hash-derived location and signed over the stored bytes with a
// test key of its own, whose public half the client's verification is given. Built from a
// TestRepository, its depot manifests lie beside it (same root, hash-named) and their chunks below
// testStoreRoot(product id).
class TestBuild {
public:
    static constexpr const char* manifestsRoot = "/content-system/v2/meta";

    TestBuild(LocalCdn& cdn, const std::string& repositoryManifestJson)
        : m_json(repositoryManifestJson), m_storedBytes(compression::compress(repositoryManifestJson)),
          m_hash(hashing::md5StringHasher(m_storedBytes)),
          m_path(std::string(manifestsRoot) + "/" + content_system::internals::createHashDerivedUri(m_hash)),
          m_signature(security::sign(m_storedBytes, m_keys.privateKey())), m_cdn(cdn)
    {
        publish(m_storedBytes);
    }

    TestBuild(LocalCdn& cdn, const TestRepository& repository) : TestBuild(cdn, publishRepository(cdn, repository)) {}

    // Serves other bytes under the manifest's name, as a corrupted CDN copy would.
    void publish(std::string bytes) { m_cdn.putObject(m_path, std::move(bytes)); }

    const std::string& json() const { return m_json; }
    const std::string& storedBytes() const { return m_storedBytes; }
    const std::string& hash() const { return m_hash; }
    const std::string& path() const { return m_path; }
    std::string url(std::size_t endpoint = 0) const { return m_cdn.baseUrl(endpoint) + m_path; }
    const security::Signature& signature() const { return m_signature; }
    const security::RsaPublicKey& publicKey() const { return m_keys.publicKey(); }
    security::Signature signatureBy(const security::RsaPrivateKey& key) const
    {
        return security::sign(m_storedBytes, key);
    }
    // The depots of a build made from a TestRepository, in its order.
    const std::vector<PublishedTestDepot>& depots() const { return m_depots; }

private:
    struct PublishedRepository {
        std::string json;
        std::vector<PublishedTestDepot> depots;
    };

    TestBuild(LocalCdn& cdn, PublishedRepository published) : TestBuild(cdn, published.json)
    {
        m_depots = std::move(published.depots);
    }

    static PublishedRepository publishRepository(LocalCdn& cdn, const TestRepository& repository)
    {
        PublishedRepository published;
        Poco::JSON::Object manifest;
        manifest.set("version", 2);
        manifest.set("baseProductId", repository.baseProductId);
        manifest.set("buildId", repository.buildId);
        manifest.set("installDirectory", repository.installDirectory);
        Poco::JSON::Array::Ptr products = new Poco::JSON::Array;
        for (const TestProduct& product : repository.products) {
            Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
            object->set("productId", product.productId);
            object->set("name", product.name);
            if (!product.supportExecutable.empty()) {
                object->set("temp_executable", product.supportExecutable);
            }
            if (!product.supportArguments.empty()) {
                object->set("temp_arguments", product.supportArguments);
            }
            products->add(object);
        }
        manifest.set("products", products);
        Poco::JSON::Array::Ptr depots = new Poco::JSON::Array;
        for (const TestDepot& depot : repository.depots) {
            published.depots.push_back(
                publishTestDepotManifest(cdn, manifestsRoot, testStoreRoot(depot.productId), depot.files));
            const PublishedTestDepot& done = published.depots.back();
            Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
            entry->set("productId", depot.productId);
            entry->set("manifest", done.manifest.hash);
            entry->set("size", done.size);
            entry->set("compressedSize", done.compressedSize);
            entry->set("languages", testJsonTexts(depot.languages));
            if (!depot.operatingSystems.empty()) {
                entry->set("os", testJsonTexts(depot.operatingSystems));
            }
            depots->add(entry);
        }
        manifest.set("depots", depots);
        if (repository.listsDependencies) {
            manifest.set("dependencies", testJsonTexts(repository.dependencies));
        }
        if (repository.scriptInterpreter) {
            manifest.set("scriptInterpreter", true);
        }
        if (!repository.clientId.empty()) {
            manifest.set("clientId", repository.clientId);
        }
        if (!repository.clientSecret.empty()) {
            manifest.set("clientSecret", repository.clientSecret);
        }
        published.json = testJsonText(manifest);
        return published;
    }

    LentSigningKey m_keys;
    std::string m_json;
    std::string m_storedBytes;
    std::string m_hash;
    std::string m_path;
    security::Signature m_signature;
    LocalCdn& m_cdn;
    std::vector<PublishedTestDepot> m_depots;
};

// A redistributable of the shared dependencies repository: its id, the files of its depot, its
// installer and the systems it is for (none: every system).
struct TestDependency {
    std::string id;
    std::vector<TestFile> files;
    std::string executablePath;
    std::string executableArguments;
    std::vector<std::string> operatingSystems;
    std::vector<std::string> languages = {"*"};
};

// The shared dependencies repository on the local CDN and its links at the content service: the
// service's "/dependencies/repository" answers with the CDN of the compressed repository manifest,
// its "/open_link" with the folder of the dependency depot manifests. Every depot manifest is
// compressed, hash-named and signed over its stored bytes with the repository's own test key.
class TestDependenciesRepository {
public:
    static constexpr const char* metaRoot = "/content-system/v2/dependencies/meta";
    static constexpr const char* repositoryRoot = "/content-system/v2/dependencies/repository";
    static constexpr const char* storeRoot = "/content-system/v2/dependencies/store";

    // `extraDepotsJson` are depot entries appended to the repository as they are (to name an id
    // twice, for example).
    TestDependenciesRepository(LocalCdn& cdn, const std::vector<TestDependency>& dependencies,
                               const std::vector<std::string>& extraDepotsJson = {})
    {
        std::string depots;
        for (const TestDependency& dependency : dependencies) {
            m_depots.push_back(publishTestDepotManifest(cdn, metaRoot, storeRoot, dependency.files));
            const PublishedTestDepot& done = m_depots.back();
            m_ids.push_back(dependency.id);
            Poco::JSON::Object entry;
            entry.set("dependencyId", dependency.id);
            Poco::JSON::Object::Ptr executable = new Poco::JSON::Object;
            executable->set("path", dependency.executablePath);
            executable->set("arguments", dependency.executableArguments);
            entry.set("executable", executable);
            entry.set("signature", security::sign(done.manifest.storedBytes, m_keys.privateKey()).encoded());
            entry.set("manifest", done.manifest.hash);
            entry.set("size", done.size);
            entry.set("compressedSize", done.compressedSize);
            entry.set("languages", testJsonTexts(dependency.languages));
            if (!dependency.operatingSystems.empty()) {
                entry.set("os", testJsonTexts(dependency.operatingSystems));
            }
            depots += (depots.empty() ? "" : ",") + testJsonText(entry);
        }
        for (const std::string& extra : extraDepotsJson) {
            depots += (depots.empty() ? "" : ",") + extra;
        }
        m_repository = publishTestManifest(cdn, repositoryRoot, "{\"depots\": [" + depots + "]}");
        const std::string listAnswer = "{\"urls\": [" + cdn.cdnEntryJson(0, m_repository.path, 1, 1) + "]}";
        cdn.contentService().on("/dependencies/repository", [listAnswer](const RecordedRequest&) {
            return ScriptedResponse::json(200, listAnswer);
        });
        const std::string linkAnswer = "{\"link\": \"" + cdn.baseUrl(0) + metaRoot + "\"}";
        cdn.contentService().on(
            "/open_link", [linkAnswer](const RecordedRequest&) { return ScriptedResponse::json(200, linkAnswer); });
    }

    const security::RsaPublicKey& publicKey() const { return m_keys.publicKey(); }
    const PublishedTestManifest& repository() const { return m_repository; }
    // The published depot of the dependency (the first of that id).
    const PublishedTestDepot& depot(const std::string& id) const
    {
        return m_depots.at(static_cast<std::size_t>(std::find(m_ids.begin(), m_ids.end(), id) - m_ids.begin()));
    }

private:
    LentSigningKey m_keys;
    std::vector<std::string> m_ids;
    std::vector<PublishedTestDepot> m_depots;
    PublishedTestManifest m_repository;
};

// One file of a patch depot: the installed (source) and the new (target) file, whose patch is
// made by xdelta3 and published in chunks of at most `chunkSize` bytes.
struct TestPatchedFile {
    std::string sourcePath;
    std::string source;
    std::string targetPath;
    std::string target;
    std::size_t chunkSize = 1024 * 1024;
};

struct TestPatchDepot {
    std::string productId;
    std::vector<std::string> languages = {"*"};
    std::vector<TestPatchedFile> files;
    std::vector<std::string> operatingSystems;
};

struct TestPatchRepository {
    std::string baseProductId;
    unsigned long long fromBuildId = 0;
    unsigned long long toBuildId = 0;
    std::vector<TestPatchDepot> depots;
    std::string algorithm = "xdelta3";
};

// A generation-2 diff-patch manifest between two builds, as the content service links it: the
// manifest and its patch depot manifests compressed and hash-named below patchesRoot, the patch
// chunks below patchesStoreRoot.
class TestDiffPatch {
public:
    static constexpr const char* patchesRoot = "/content-system/v2/patches/meta";
    static constexpr const char* patchesStoreRoot = "/content-system/v2/patches/store";

    TestDiffPatch(LocalCdn& cdn, const TestPatchRepository& repository) : m_cdn(cdn), m_repository(repository)
    {
        Poco::JSON::Array::Ptr depots = new Poco::JSON::Array;
        for (const TestPatchDepot& depot : repository.depots) {
            PublishedTestDepot published;
            Poco::JSON::Array::Ptr items = new Poco::JSON::Array;
            std::vector<std::string> patches;
            for (const TestPatchedFile& file : depot.files) {
                const std::string patch = makeXdelta3Patch(file.source, file.target);
                patches.push_back(patch);
                Poco::JSON::Object::Ptr item = new Poco::JSON::Object;
                item->set("type", "DepotDiff");
                item->set("md5", hashing::md5StringHasher(patch));
                item->set("md5_source", hashing::md5StringHasher(file.source));
                item->set("path_source", file.sourcePath);
                item->set("md5_target", hashing::md5StringHasher(file.target));
                item->set("path_target", file.targetPath);
                item->set("chunks", publishTestChunks(cdn, patchesStoreRoot, patch, file.chunkSize, published.chunks));
                items->add(item);
                published.size += patch.size();
            }
            for (const TestChunk& chunk : published.chunks) {
                published.compressedSize += chunk.compressedSize;
            }
            Poco::JSON::Object::Ptr inner = new Poco::JSON::Object;
            inner->set("items", items);
            Poco::JSON::Object document;
            document.set("version", 2);
            document.set("depot", inner);
            published.manifest = publishTestManifest(cdn, patchesRoot, testJsonText(document));
            Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
            entry->set("productId", depot.productId);
            entry->set("manifest", published.manifest.hash);
            entry->set("size", published.size);
            entry->set("compressedSize", published.compressedSize);
            entry->set("languages", testJsonTexts(depot.languages));
            if (!depot.operatingSystems.empty()) {
                entry->set("os", testJsonTexts(depot.operatingSystems));
            }
            depots->add(entry);
            m_depots.push_back(std::move(published));
            m_patches.push_back(std::move(patches));
        }
        Poco::JSON::Object manifest;
        manifest.set("baseProductId", repository.baseProductId);
        Poco::JSON::Array::Ptr products = new Poco::JSON::Array;
        Poco::JSON::Object::Ptr product = new Poco::JSON::Object;
        product->set("productId", repository.baseProductId);
        products->add(product);
        manifest.set("products", products);
        manifest.set("depots", depots);
        manifest.set("buildId_source", repository.fromBuildId);
        manifest.set("buildId_target", repository.toBuildId);
        manifest.set("algorithm", repository.algorithm);
        m_manifest = publishTestManifest(cdn, patchesRoot, testJsonText(manifest));
    }

    // Serves other bytes under the manifest's name, as a corrupted CDN copy would.
    void publish(std::string bytes) { m_cdn.putObject(m_manifest.path, std::move(bytes)); }

    const PublishedTestManifest& manifest() const { return m_manifest; }
    std::string url(std::size_t endpoint = 0) const { return m_cdn.baseUrl(endpoint) + m_manifest.path; }
    const std::vector<PublishedTestDepot>& depots() const { return m_depots; }
    // The xdelta3 patch of the file of the depot.
    const std::string& patch(std::size_t depot, std::size_t file) const { return m_patches.at(depot).at(file); }

    // The content service's answer to "/products/{id}/patches" for this patch.
    std::string answerJson(const std::string& id = "test-patch") const
    {
        Poco::JSON::Object answer;
        answer.set("link", url());
        answer.set("id", id);
        answer.set("from_build_id", m_repository.fromBuildId);
        answer.set("to_build_id", m_repository.toBuildId);
        return testJsonText(answer);
    }

private:
    LocalCdn& m_cdn;
    TestPatchRepository m_repository;
    std::vector<PublishedTestDepot> m_depots;
    std::vector<std::vector<std::string>> m_patches;
    PublishedTestManifest m_manifest;
};

}  // namespace tolvan::test_support
