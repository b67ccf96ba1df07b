/*
 * Builds a two-build sample game with its DLC and patch, keeps it in the data folder, and answers
 * the content service's questions about it. Construction goes in a fixed order: read the game's
 * program, try load, fall back to generate, then call serve. Both load and generate fill the CDN
 * and set m_builds, m_patchManifestPath and m_newestBuildSize; serve copies the first two into its
 * handlers, so it has to run last. The index file ties a stored catalogue to its format, game size
 * and program, and a mismatch in one of them makes the catalogue anew. The older game and the
 * dependencies repository are set up at each start in serve, after the catalogue has been stored.
 */
#include "test_support/local_services/SampleCatalogue.h"

#include "file_system/ReplacementFile.h"
#include "hashing/Hashing.h"
#include "test_support/AuthServiceStandIn.h"
#include "test_support/FileContents.h"
#include "test_support/GameLikeBytes.h"
#include "test_support/LocalCdn.h"
#include "test_support/TestBuild.h"
#include "test_support/TestBuildGeneration1.h"

#include <Poco/JSON/Parser.h>

#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace tolvan::test_support::local_services {
namespace {

// Raise this when the index's members or the generated contents change: sampleStoredIndex treats a
// folder with another number as holding no catalogue, so the next start generates it again instead
// of reading old data.
constexpr int sampleCatalogueFormat = 3;
constexpr const char* sampleCatalogueIndex = "catalogue.json";
constexpr const char* sampleCatalogueObjects = "objects";

// The newer build's form of a file: one byte of every 64 KiB changed, so that every chunk of it
// differs from the older build's while an xdelta3 patch between the two stays small.
std::string sampleChangedBytes(std::string bytes)
{
    // A 200000-byte file changes at offsets 4096, 69632 and 135168, so three bytes differ. A file
    // of 4096 bytes or fewer comes back unchanged, and with a very small game size both builds
    // then share the same content.
    for (std::size_t offset = 4096; offset < bytes.size(); offset += 64 * 1024) {
        // XOR with a non-zero value guarantees that the byte differs from the old one, whatever it
        // was.
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5a);
    }
    return bytes;
}

// The result is rounded down but is at least 1, so that no generated file is empty: 2 percent of
// 1000 is 20, while 2 percent of 40 would be 0 and becomes 1. A game size of 0 therefore still
// gives one-byte files.
std::size_t sampleShare(std::uint64_t total, std::uint64_t percent)
{
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, total * percent / 100));
}

// The ids must be decimal text, since std::stoll throws for anything else. An empty executable
// leaves "playTasks" an empty array, which is how the DLC's manifest is made: it has nothing to
// start by itself. The root defaults to the sample game, so a game that stands alone has to pass
// its own id as the root, as the older game does.
std::string sampleMiniManifest(const std::string& id, const std::string& name, const std::string& executable,
                               const std::string& rootId = sampleGameId)
{
    Poco::JSON::Object manifest;
    manifest.set("gameId", std::stoll(id));
    manifest.set("rootGameId", std::stoll(rootId));
    manifest.set("name", name);
    manifest.set("language", "English");
    Poco::JSON::Array::Ptr tasks = new Poco::JSON::Array;
    if (!executable.empty()) {
        Poco::JSON::Object::Ptr task = new Poco::JSON::Object;
        task->set("type", "FileTask");
        task->set("category", "game");
        task->set("isPrimary", true);
        task->set("name", "Play " + name);
        task->set("path", executable);
        tasks->add(task);
    }
    manifest.set("playTasks", tasks);
    return testJsonText(manifest);
}

// The entry refers to the depot's own manifest by hash, so the depot must already be published
// when the repository manifest is written. Both sizes are taken from that publication and not
// computed again here.
Poco::JSON::Object::Ptr sampleDepotEntry(const std::string& productId, const PublishedTestDepot& depot)
{
    Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
    entry->set("productId", productId);
    entry->set("manifest", depot.manifest.hash);
    entry->set("size", depot.size);
    entry->set("compressedSize", depot.compressedSize);
    entry->set("languages", testJsonTexts({"*"}));
    return entry;
}

// The repository manifest of one build of the sample game over its published depots; it lists no
// dependencies, so the client installs no redistributables for it.
std::string sampleRepositoryJson(std::uint64_t buildId,
                                 const std::vector<std::pair<std::string, const PublishedTestDepot*>>& depots)
{
    Poco::JSON::Object manifest;
    manifest.set("version", 2);
    manifest.set("baseProductId", sampleGameId);
    manifest.set("buildId", std::to_string(buildId));
    manifest.set("installDirectory", sampleGameName);
    manifest.set("clientId", sampleGameClientId);
    manifest.set("clientSecret", sampleGameClientSecret);
    Poco::JSON::Array::Ptr products = new Poco::JSON::Array;
    // The DLC is listed as a product beside the game in both builds; its depot entry carries the
    // DLC's product id, which ties the two together.
    for (const auto& [id, name] : {std::pair{sampleGameId, sampleGameName}, std::pair{sampleDlcId, sampleDlcName}}) {
        Poco::JSON::Object::Ptr product = new Poco::JSON::Object;
        product->set("productId", id);
        product->set("name", name);
        products->add(product);
    }
    manifest.set("products", products);
    Poco::JSON::Array::Ptr entries = new Poco::JSON::Array;
    // The pointers are only read during this call, so the caller's depots need to live no longer
    // than that. Entries keep the caller's order.
    for (const auto& [productId, depot] : depots) {
        entries->add(sampleDepotEntry(productId, *depot));
    }
    manifest.set("depots", entries);
    manifest.set("dependencies", testJsonTexts({}));
    return testJsonText(manifest);
}

// The CDN path is made relative first, because joining an absolute path would discard the data
// folder: "/a/b" becomes "objects/a/b" below the folder, not "/a/b" at the root of the disk.
std::filesystem::path sampleObjectFile(const std::filesystem::path& dataFolder, const std::string& path)
{
    return dataFolder / sampleCatalogueObjects / std::filesystem::path(path).relative_path();
}

// Throws when the file cannot be opened; an empty file is not an error here, so a caller that
// needs content has to check for it.
std::string sampleReadFile(const std::filesystem::path& file)
{
    auto bytes = readFileContentsIfOpened(file);
    if (!bytes) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return std::move(*bytes);
}

void sampleWriteFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the stream is tested after it: a full disk may show
    // up only at this point.
    stream.close();
    if (!stream) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// A missing parameter and an empty one both give an empty string, so the handlers below need no
// separate case for a question without it.
std::string sampleQueryValue(const RecordedRequest& request, const std::string& name)
{
    const auto parameters = AuthServiceStandIn::decodeQuery(request.query);
    const auto found = parameters.find(name);
    return found != parameters.end() ? found->second : std::string();
}

// The "urls" of an answer: every CDN endpoint below the root, in the order of the endpoints.
std::string sampleCdnUrls(const LocalCdn& cdn, const std::string& root)
{
    // The array is joined by hand because cdnEntryJson already returns JSON text. Each endpoint
    // passes its index plus one, so two endpoints give "[first, second]" with the numbers 1 and 2.
    std::string urls;
    for (std::size_t endpoint = 0; endpoint < cdn.endpointCount(); ++endpoint) {
        urls +=
            (urls.empty() ? "" : ", ") + cdn.cdnEntryJson(endpoint, root, static_cast<std::uint32_t>(endpoint + 1), 3);
    }
    return "[" + urls + "]";
}

Generation1TestFile sampleOlderGameFile(std::string path, std::string content, bool executable = false)
{
    Generation1TestFile file;
    file.path = std::move(path);
    file.content = std::move(content);
    file.executable = executable;
    return file;
}

// Called once by serve to publish the game and again by sampleOlderGameFiles to tell what an
// install should contain. The two agree because sizes and seeds are fixed here; a value that
// varied between calls would make them differ.
Generation1TestBuildSpec sampleOlderGameSpec()
{
    Generation1TestBuildSpec spec;
    spec.productId = sampleOlderGameId;
    spec.buildId = sampleOlderGameBuildId;
    spec.versionName = "1.2";
    spec.installDirectory = sampleOlderGameName;
    spec.products = {{sampleOlderGameId, sampleOlderGameName}};
    spec.depots.emplace_back(
        std::vector<std::string>{sampleOlderGameId}, std::nullopt,
        // The files lie in the game's bundle, whose folder the client names after the install
        // directory; its mini-manifest among the bundle's resources, as every build has one.
        std::vector<Generation1TestFile>{
            sampleOlderGameFile("Contents/MacOS/tiny-lantern", gameLikeBytes(256 * 1024, 1801), true),
            sampleOlderGameFile("Contents/Resources/lantern.dat", gameLikeBytes(1024 * 1024, 1802)),
            sampleOlderGameFile(std::string("Contents/Resources/qovgame-") + sampleOlderGameId + ".info",
                                sampleMiniManifest(sampleOlderGameId, sampleOlderGameName,
                                                   "Contents/MacOS/tiny-lantern", sampleOlderGameId)),
            sampleOlderGameFile("README.txt", "Tiny Lantern: light the way home.\n")});
    return spec;
}

}  // namespace

// Flattens the spec's depots into pairs of path and content. The paths are those of the spec,
// without the bundle folder the client puts in front of them.
std::vector<std::pair<std::string, std::string>> sampleOlderGameFiles()
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& depot : sampleOlderGameSpec().depots) {
        for (const auto& file : depot.files) {
            files.emplace_back(file.path, file.content);
        }
    }
    return files;
}

// The CDN is kept by reference and must outlive this object. Throws std::runtime_error when the
// program is unreadable or empty, before the data folder is touched.
SampleCatalogue::SampleCatalogue(LocalCdn& cdn, const std::filesystem::path& dataFolder, std::uint64_t gameSize,
                                 const std::filesystem::path& gameProgram, std::uint64_t newestListedBuild)
    : m_cdn(cdn)
{
    // The program's bytes are needed even when a stored catalogue exists, because load compares
    // their MD5 with the one in the index.
    std::string program;
    try {
        program = sampleReadFile(gameProgram);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("the sample game's program " + gameProgram.string() +
                                 " cannot be read (it is built as tolvan-sample-game)");
    }
    if (program.empty()) {
        throw std::runtime_error("the sample game's program " + gameProgram.string() + " is empty");
    }
    // When load finds a damaged object it returns before it has put anything on the CDN, so
    // generate does not start with a half-loaded catalogue.
    if (!load(dataFolder, gameSize, program)) {
        generate(dataFolder, gameSize, program);
        m_generated = true;
    }
    serve(newestListedBuild);
}

SampleCatalogue::~SampleCatalogue() = default;

// Makes the objects on the CDN first, with the depots in parallel, then copies them from there
// into the data folder and records them in the index. Failures of the worker threads surface here
// as exceptions, before the index is written.
void SampleCatalogue::generate(const std::filesystem::path& dataFolder, std::uint64_t gameSize,
                               const std::string& program)
{
    // The index goes before the objects: if the run stops in between, the folder counts as holding
    // no catalogue. The other way round, storedBuilds would still name builds whose objects are
    // gone.
    std::filesystem::remove(dataFolder / sampleCatalogueIndex);
    std::filesystem::remove_all(dataFolder / sampleCatalogueObjects);
    const std::string meta = TestBuild::manifestsRoot;
    const std::string gameStore = testStoreRoot(sampleGameId);

    // The files both builds have in another form, their diff patch made from the two.
    const std::string executable = gameLikeBytes(sampleShare(gameSize, 2), 11);
    // The old and new bytes stay in variables because the core depots and the patch must be made
    // from exactly the same content; a patch made from other bytes would not fit the published
    // files.
    const std::string levels = gameLikeBytes(sampleShare(gameSize, 6), 12);
    const std::string newerExecutable = sampleChangedBytes(executable);
    const std::string newerLevels = sampleChangedBytes(levels);
    const std::string info = sampleMiniManifest(sampleGameId, sampleGameName, sampleGameExecutable);
    const std::string settings = "[graphics]\nquality=high\n[audio]\nvolume=80\n";

    // Each depot is cut, compressed and published on a thread of its own: the big ones are the same
    // in both builds, so only the game's core differs between them.
    const auto publish = [this, &meta](std::string productId, std::vector<TestFile> files) {
        // The task holds its own copy of the id and the files, but refers to meta. That holds even
        // when an exception leaves generate early: a future from std::async waits for its task
        // when destroyed, and the futures are declared after meta, so they are destroyed first.
        // Several tasks publish at once, so the CDN must accept calls from more than one thread.
        return std::async(std::launch::async, [this, &meta, productId, files = std::move(files)] {
            return publishTestDepotManifest(m_cdn, meta, testStoreRoot(productId), files);
        });
    };
    const auto generated = [this, &meta](std::string productId, std::vector<std::pair<std::string, std::size_t>> sizes,
                                         std::uint32_t seed) {
        // Here the bytes are made inside the task as well, so that this work runs in parallel too.
        // Each file takes the next seed: the two texture files use 200 and 201. The callers' seeds
        // lie 100 apart, so no two depots repeat a seed.
        return std::async(std::launch::async, [this, &meta, productId, sizes, seed] {
            std::vector<TestFile> files;
            std::uint32_t next = seed;
            for (const auto& [path, size] : sizes) {
                files.push_back(TestFile{path, gameLikeBytes(size, next++)});
            }
            return publishTestDepotManifest(m_cdn, meta, testStoreRoot(productId), files);
        });
    };
    // The shares add up to the game size: 32 for the world, 15 and 15 for the textures, 20 for
    // audio and 10 for the DLC, with 2 for the executable and 6 for the levels above. For 1000000
    // bytes the world gets 320000. The program and the small text files come on top. Keep the sum
    // at 100 when a file is added.
    auto world = generated(sampleGameId, {{"data/world.pak", sampleShare(gameSize, 32)}}, 100);
    auto textures = generated(
        sampleGameId,
        {{"data/textures-1.pak", sampleShare(gameSize, 15)}, {"data/textures-2.pak", sampleShare(gameSize, 15)}}, 200);
    auto audio = generated(sampleGameId, {{"data/audio.pak", sampleShare(gameSize, 20)}}, 300);
    auto dlc = generated(sampleDlcId, {{"dlc/northern-isles.pak", sampleShare(gameSize, 10)}}, 400);
    // The runnable program has a depot of its own, shared by both builds. It is marked executable
    // so that the installed file can be started.
    TestFile programFile{sampleGameExecutable, program};
    programFile.executable = true;
    auto programDepot = publish(sampleGameId, {programFile});
    // The mini-manifests of the game and the DLC both lie in the core depot. The info and settings
    // files are the same in both builds; the executable, the levels and the README differ.
    auto olderCore = publish(
        sampleGameId, {{"bin/harbour-lights", executable},
                       {"data/levels.pak", levels},
                       {"Contents/Resources/qovgame-1701.info", info},
                       {"Contents/Resources/qovgame-1702.info", sampleMiniManifest(sampleDlcId, sampleDlcName, "")},
                       {"config/settings.ini", settings},
                       {"README.txt", "Harbour Lights 1.0\n"}});
    // The newer core also brings data/patch-notes.txt, which the older build lacks, so an update
    // has a file to add as well as files to change.
    auto newerCore = publish(
        sampleGameId, {{"bin/harbour-lights", newerExecutable},
                       {"data/levels.pak", newerLevels},
                       {"Contents/Resources/qovgame-1701.info", info},
                       {"Contents/Resources/qovgame-1702.info", sampleMiniManifest(sampleDlcId, sampleDlcName, "")},
                       {"config/settings.ini", settings},
                       {"README.txt", "Harbour Lights 1.1\n"},
                       {"data/patch-notes.txt", "1.1: brighter lighthouses, calmer seas.\n"}});
    // This task refers to the local strings instead of copying them. They are declared before its
    // future, so they outlive it, as meta does for the depots.
    auto patch = std::async(std::launch::async, [&] {
        TestPatchRepository repository;
        repository.baseProductId = sampleGameId;
        repository.fromBuildId = sampleOlderBuildId;
        repository.toBuildId = sampleNewerBuildId;
        // Each file entry names the old path and bytes, then the new path and bytes. The patch
        // covers the two large changed files, not the README or the patch notes.
        repository.depots = {TestPatchDepot{sampleGameId,
                                            {"*"},
                                            {{"bin/harbour-lights", executable, "bin/harbour-lights", newerExecutable},
                                             {"data/levels.pak", levels, "data/levels.pak", newerLevels}},
                                            {}}};
        return TestDiffPatch(m_cdn, repository).manifest().path;
    });
    // Each get waits for its depot and throws again whatever its task threw. The manifests below
    // need the hashes and sizes, so all depots must be finished here.
    const PublishedTestDepot worldDepot = world.get();
    const PublishedTestDepot texturesDepot = textures.get();
    const PublishedTestDepot audioDepot = audio.get();
    const PublishedTestDepot dlcDepot = dlc.get();
    const PublishedTestDepot gameProgramDepot = programDepot.get();
    const PublishedTestDepot olderCoreDepot = olderCore.get();
    const PublishedTestDepot newerCoreDepot = newerCore.get();
    m_patchManifestPath = patch.get();

    // Publishes one build's repository manifest and returns its list entry. Of the six depots only
    // the core varies with the build; the other five are the same objects, so an update can keep
    // them.
    const auto buildOf = [&](std::uint64_t buildId, const PublishedTestDepot& core, const char* version,
                             const char* published) {
        const std::vector<std::pair<std::string, const PublishedTestDepot*>> depots = {
            {sampleGameId, &core},       {sampleGameId, &worldDepot},       {sampleGameId, &texturesDepot},
            {sampleGameId, &audioDepot}, {sampleGameId, &gameProgramDepot}, {sampleDlcId, &dlcDepot},
        };
        const PublishedTestManifest manifest = publishTestManifest(m_cdn, meta, sampleRepositoryJson(buildId, depots));
        return SampleBuild{buildId, version, published, manifest.path};
    };
    // The newest build comes first. The index keeps this order, and so does the builds list that
    // serve answers with.
    m_builds = {buildOf(sampleNewerBuildId, newerCoreDepot, "1.1", "2026-06-01T10:00:00+00:00"),
                buildOf(sampleOlderBuildId, olderCoreDepot, "1.0", "2026-05-01T10:00:00+00:00")};
    // The sum over the newest build's six depots, DLC included; the older core is no part of it.
    m_newestBuildSize = newerCoreDepot.size + worldDepot.size + texturesDepot.size + audioDepot.size +
                        gameProgramDepot.size + dlcDepot.size;

    Poco::JSON::Object index;
    // The next three members are what load compares before it uses the folder. The program is
    // recorded by its MD5, so a rebuilt program with other bytes makes the catalogue anew.
    index.set("format", sampleCatalogueFormat);
    index.set("gameSize", gameSize);
    index.set("gameProgram", hashing::md5StringHasher(program));
    Poco::JSON::Array::Ptr builds = new Poco::JSON::Array;
    for (const SampleBuild& build : m_builds) {
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        entry->set("buildId", build.buildId);
        entry->set("versionName", build.versionName);
        entry->set("datePublished", build.datePublished);
        entry->set("manifestPath", build.manifestPath);
        builds->add(entry);
    }
    index.set("builds", builds);
    index.set("patchManifestPath", m_patchManifestPath);
    index.set("newestBuildSize", m_newestBuildSize);
    // Takes whatever the CDN holds at this moment, so it must come after the last publication
    // above. What serve adds later is not stored.
    const std::vector<std::string> paths = m_cdn.objectPaths();
    for (const std::string& path : paths) {
        sampleWriteFile(sampleObjectFile(dataFolder, path), *m_cdn.object(path));
    }
    index.set("objects", testJsonTexts(paths));
    // The index is written last: a folder without it holds no finished catalogue.
    file_system::ReplacementFile file((dataFolder / sampleCatalogueIndex).string());
    if (!file.write(testJsonText(index)) || !file.commit(0644)) {
        throw std::runtime_error("cannot write the catalogue index in " + dataFolder.string());
    }
}

namespace {

// The index of a finished catalogue of this format; none when the folder holds none.
Poco::JSON::Object::Ptr sampleStoredIndex(const std::filesystem::path& dataFolder)
{
    const std::filesystem::path indexFile = dataFolder / sampleCatalogueIndex;
    if (!std::filesystem::exists(indexFile)) {
        return {};
    }
    // A damaged index makes the parser throw. Within load that leads to a new catalogue, whereas
    // storedBuilds passes the exception on to its caller.
    Poco::JSON::Parser parser;
    const auto index = parser.parse(sampleReadFile(indexFile)).extract<Poco::JSON::Object::Ptr>();
    return index->getValue<int>("format") == sampleCatalogueFormat ? index : Poco::JSON::Object::Ptr();
}

// Reads the builds back in the order they were written. A missing or unconvertible member throws,
// as for the index itself.
std::vector<SampleBuild> sampleIndexBuilds(const Poco::JSON::Object::Ptr& index)
{
    std::vector<SampleBuild> builds;
    const auto entries = index->getArray("builds");
    for (std::size_t entry = 0; entry < entries->size(); ++entry) {
        const auto build = entries->getObject(static_cast<unsigned>(entry));
        builds.push_back(
            SampleBuild{build->getValue<std::uint64_t>("buildId"), build->getValue<std::string>("versionName"),
                        build->getValue<std::string>("datePublished"), build->getValue<std::string>("manifestPath")});
    }
    return builds;
}

}  // namespace

// Reads the index without a CDN and without checking the objects. The list is empty when the
// folder holds no finished catalogue of the current format.
std::vector<SampleBuild> SampleCatalogue::storedBuilds(const std::filesystem::path& dataFolder)
{
    const auto index = sampleStoredIndex(dataFolder);
    return index ? sampleIndexBuilds(index) : std::vector<SampleBuild>();
}

// Takes the object's CDN path as the index lists it. The bytes are returned without comparing them
// to their MD5, and a file that cannot be opened throws.
std::string SampleCatalogue::storedObject(const std::filesystem::path& dataFolder, const std::string& path)
{
    return sampleReadFile(sampleObjectFile(dataFolder, path));
}

// Works in two steps: read and check everything, then publish. Returns false instead of throwing,
// so that an unusable folder for whatever reason leads the constructor to generate.
bool SampleCatalogue::load(const std::filesystem::path& dataFolder, std::uint64_t gameSize, const std::string& program)
{
    try {
        const auto index = sampleStoredIndex(dataFolder);
        if (!index || index->getValue<std::uint64_t>("gameSize") != gameSize ||
            index->getValue<std::string>("gameProgram") != hashing::md5StringHasher(program)) {
            return false;
        }
        std::vector<SampleBuild> builds = sampleIndexBuilds(index);
        // Every object is named by the MD5 of its bytes: one that does not match was damaged.
        const auto objects = index->getArray("objects");
        // Objects are gathered here first, so that one damaged file found late does not leave the
        // earlier ones on the CDN.
        std::vector<std::pair<std::string, std::string>> loaded;
        for (std::size_t entry = 0; entry < objects->size(); ++entry) {
            const std::string path = objects->getElement<std::string>(static_cast<unsigned>(entry));
            std::string bytes = sampleReadFile(sampleObjectFile(dataFolder, path));
            // The name is what follows the last slash: "/x/ab/abcd" is compared as "abcd". For a
            // path without a slash, npos plus one wraps to 0 and the whole path is compared.
            if (hashing::md5StringHasher(bytes) != path.substr(path.find_last_of('/') + 1)) {
                return false;
            }
            loaded.emplace_back(path, std::move(bytes));
        }
        for (auto& [path, bytes] : loaded) {
            m_cdn.putObject(path, std::move(bytes));
        }
        m_builds = std::move(builds);
        m_patchManifestPath = index->getValue<std::string>("patchManifestPath");
        m_newestBuildSize = index->getValue<std::uint64_t>("newestBuildSize");
        return true;
    } catch (const std::exception&) {
        // Poco's errors too: an index or an object that cannot be read makes the catalogue anew.
        return false;
    }
}

// Registers the handlers of the content service. They run after this method has returned, so they
// hold copies of what they need, apart from the CDN itself.
void SampleCatalogue::serve(std::uint64_t newestListedBuild)
{
    HttpsStandIn& service = m_cdn.contentService();
    // Capturing this reference by reference binds the handlers to the CDN object and not to the
    // local name, so they stay valid after the return, as long as the CDN lives.
    const LocalCdn& cdn = m_cdn;
    std::vector<SampleBuild> builds = m_builds;
    // Zero lists every build. Otherwise builds with a higher id are left out of the list alone:
    // their manifests and the patch remain published and m_builds is unchanged.
    if (newestListedBuild != 0) {
        std::erase_if(builds,
                      [newestListedBuild](const SampleBuild& build) { return build.buildId > newestListedBuild; });
    }
    service.on(std::string("/products/") + sampleGameId + "/os/osx/builds", [&cdn, builds](const RecordedRequest&) {
        std::vector<std::string> items;
        for (const SampleBuild& build : builds) {
            Poco::JSON::Object item;
            item.set("product_id", sampleGameId);
            item.set("build_id", std::to_string(build.buildId));
            item.set("generation", 2);
            item.set("version_name", build.versionName);
            item.set("public", true);
            item.set("tags", testJsonTexts({}));
            item.set("date_published", build.datePublished);
            std::string text = testJsonText(item);
            // The text ends with the closing brace, so inserting one character before the end adds
            // a member: {"a":1} becomes {"a":1,"urls":[...]}. The leading comma relies on the
            // object already having members.
            text.insert(text.size() - 1, ",\"urls\":" + sampleCdnUrls(cdn, build.manifestPath));
            items.push_back(std::move(text));
        }
        return ScriptedResponse::json(200, TestBuildGeneration1::buildsListJson(items));
    });
    // The game and the DLC each get a route of their own, with the store root copied into the
    // handler because it ends with the loop's turn.
    for (const char* id : {sampleGameId, sampleDlcId}) {
        const std::string store = testStoreRoot(id);
        service.on(std::string("/products/") + id + "/secure_link", [&cdn, store](const RecordedRequest& request) {
            // A root that contains "patches" is answered with the patches' store; any other root,
            // or none, gets the product's own.
            const bool patches = sampleQueryValue(request, "root").find("patches") != std::string::npos;
            return ScriptedResponse::json(
                200, "{\"urls\": " + sampleCdnUrls(cdn, patches ? TestDiffPatch::patchesStoreRoot : store) + "}");
        });
    }
    // Both ids must match and in this direction: the question from the newer build to the older
    // one is not the sample patch, nor is one with an id missing.
    const auto isSamplePatch = [](const RecordedRequest& request) {
        return sampleQueryValue(request, "from_build_id") == std::to_string(sampleOlderBuildId) &&
               sampleQueryValue(request, "to_build_id") == std::to_string(sampleNewerBuildId);
    };
    // Fixed at registration, so m_patchManifestPath must be set by then. The link names the first
    // endpoint only, unlike the "urls" answers, which list them all.
    const std::string patchLink = cdn.baseUrl(0) + m_patchManifestPath;
    service.on(std::string("/products/") + sampleGameId + "/patches",
               [isSamplePatch, patchLink](const RecordedRequest& request) {
                   if (!isSamplePatch(request)) {
                       return ScriptedResponse::json(404, R"({"error":"no patch between these builds"})");
                   }
                   Poco::JSON::Object answer;
                   answer.set("link", patchLink);
                   answer.set("id", "harbour-lights-1.0-1.1");
                   answer.set("from_build_id", sampleOlderBuildId);
                   answer.set("to_build_id", sampleNewerBuildId);
                   return ScriptedResponse::json(200, testJsonText(answer));
               });
    // An unknown pair is answered with status 200 and "absent" here, whereas the patches route
    // answers it with 404.
    service.on(std::string("/products/") + sampleGameId + "/patch_status", [isSamplePatch](const RecordedRequest& r) {
        return ScriptedResponse::json(200, isSamplePatch(r) ? R"({"status":"ready"})" : R"({"status":"absent"})");
    });

    // The dependencies repository (empty) and the older game both answer "/open_link"; the
    // question's path tells them apart.
    m_dependencies = std::make_unique<TestDependenciesRepository>(m_cdn, std::vector<TestDependency>{});
    // Fetched before the older game is set up, since that registers its own handler for the same
    // path; fetched later, this would be the older game's handler.
    const StandInHandler dependenciesLink = service.handlerOf("/open_link");
    m_olderGame = std::make_unique<TestBuildGeneration1>(m_cdn, sampleOlderGameSpec());
    m_olderGame->serveBuildsList();
    const StandInHandler olderGameLink = service.handlerOf("/open_link");
    // Takes over the path from both and passes each question on. A path such as "dependencies/x"
    // goes to the repository; any other, and a question without a path, goes to the older game.
    // This registration has to stay the last one for "/open_link".
    service.on("/open_link", [dependenciesLink, olderGameLink](const RecordedRequest& request) {
        return sampleQueryValue(request, "path").starts_with("dependencies/") ? dependenciesLink(request)
                                                                              : olderGameLink(request);
    });
}

}  // namespace tolvan::test_support::local_services
