/*
 * Runs the services' executable with different options and checks what it prints, leaves on disk,
 * logs, answers over HTTPS or in raw frames, and returns as its exit status. Most tests follow one
 * path: options, a LocalServicesProcess whose constructor blocks until "ready" or the end of
 * output, a TrustingClient with the certificate file the program wrote, then requests to the
 * addresses host() finds in environment.json. That order matters, because neither the certificate
 * nor the addresses exist in a fresh folder before the program is ready. Processes of one test
 * share state through the temporary folder alone, which is how restarts, damaged objects and
 * install checks are tried.
 */
#include "test_support/BuiltPaths.h"
#include "test_support/local_services/tests/LocalServicesFixture.h"

namespace {

using namespace local_services_testing;

// Follows the path an installer takes, where one answer holds what is needed for the next request:
// builds list, repository manifest, depot manifest, chunk. The ASSERT checks stop the test where a
// failed step would leave nothing to parse.
TEST_F(LocalServicesTest, ServesSignInLibraryBuildsManifestsLinksAndChunksOfTheSampleCatalogue)
{
    fs::create_directories(m_folder / "client");
    // The file exists before the start, so the services have to add their endpoints to it instead
    // of writing a new one. The temporary stream is destroyed at the end of the statement, which
    // puts the text on disk before the process is spawned.
    std::ofstream(m_folder / "client" / "environment.json") << R"({"loggingChannels": ["content"]})";
    LocalServicesProcess services(options(m_folder / "data"), errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    EXPECT_TRUE(parsedObject(localServicesTestRead(m_folder / "client" / "environment.json"))->has("loggingChannels"))
        << "the file's other members stay";
    for (const char* service : {"auth", "users", "content-system", "cdn", "tolvan-library", "remote-config"}) {
        EXPECT_TRUE(host(service).starts_with("127.0.0.")) << service;
    }
    TrustingClient client(caFile());

    // Sign-in: the printed token is granted, the access token reads the user.
    const Answer grant = client.get(host("auth"), "/token?grant_type=refresh_token&refresh_token=" +
                                                      services.valueAfter("refresh token: "));
    ASSERT_EQ(grant.status, 200) << grant.body;
    const std::string accessToken = parsedObject(grant.body)->getValue<std::string>("access_token");
    // The access token travels as a bearer header; the user is read from another host than the one
    // that granted the token.
    const Answer user = client.get(host("users"), "/users/4242", {{"Authorization", "Bearer " + accessToken}});
    EXPECT_EQ(user.status, 200);
    EXPECT_NE(user.body.find("tolvan_player"), std::string::npos);
    EXPECT_EQ(client.get(host("api-status"), "/desktop-tolvan-client/config.json").status, 200);

    // The library and the store's details name the sample game.
    EXPECT_NE(client.get(host("tolvan-library"), "/users/4242/releases").body.find("\"1701\""), std::string::npos);
    EXPECT_NE(client.get(host("qov-api"), "/products/1701").body.find("Harbour Lights"), std::string::npos);

    // The builds list, newest first, leads to the repository manifest, its depots and their chunks.
    const Answer builds = client.get(host("content-system"), "/products/1701/os/osx/builds?generation=2&_version=2");
    ASSERT_EQ(builds.status, 200);
    const auto items = parsedObject(builds.body)->getArray("items");
    ASSERT_EQ(items->size(), 2U);
    EXPECT_EQ(items->getObject(0)->getValue<std::string>("build_id"), "5002");
    EXPECT_EQ(items->getObject(1)->getValue<std::string>("build_id"), "5001");
    const std::string repositoryUrl = firstCdnUrl(items->getObject(0));
    const Answer repository = client.getUrl(repositoryUrl);
    ASSERT_EQ(repository.status, 200);
    // A manifest is named by the MD5 of its body as it is served, still compressed, so the hash is
    // taken before decompress().
    EXPECT_EQ(tolvan::hashing::md5StringHasher(repository.body), lastSegment(repositoryUrl));
    const Object::Ptr manifest = parsedObject(tolvan::compression::decompress(repository.body));
    EXPECT_EQ(manifest->getValue<std::string>("buildId"), "5002");
    const auto depots = manifest->getArray("depots");
    // The core, world, textures, audio and the game's program, and the DLC.
    ASSERT_EQ(depots->size(), 6U);
    std::uint64_t size = 0;
    for (std::size_t index = 0; index < depots->size(); ++index) {
        size += depots->getObject(static_cast<unsigned>(index))->getValue<std::uint64_t>("size");
    }
    // The options ask for a game of 4 MiB. The depots' sizes need not meet that exactly: at least
    // nine tenths are expected, 4194304 * 9 / 10 = 3774873 bytes.
    EXPECT_GT(size, 4U * 1024 * 1024 * 9 / 10);
    // A depot entry gives just the hash of its manifest. The address is put together from the host
    // that served the repository manifest, the manifests' root and the path derived from the hash.
    const std::string depotHash = depots->getObject(0)->getValue<std::string>("manifest");
    const std::string base = repositoryUrl.substr(0, repositoryUrl.find("/content-system/"));
    const Answer depot = client.getUrl(base + tolvan::test_support::TestBuild::manifestsRoot + "/" +
                                       tolvan::content_system::internals::createHashDerivedUri(depotHash));
    ASSERT_EQ(depot.status, 200);
    const auto files = parsedObject(tolvan::compression::decompress(depot.body))->getObject("depot")->getArray("items");
    // The first chunk of the first file stands for the rest; its "compressedMd5" leads to the
    // object and its "md5" checks the unpacked content.
    const Object::Ptr chunk = files->getObject(0)->getArray("chunks")->getObject(0);

    const Answer link = client.get(host("content-system"), "/products/1701/secure_link?generation=2&path=/&_version=2");
    ASSERT_EQ(link.status, 200);
    const std::string chunkUrl =
        firstCdnUrl(parsedObject(link.body)) + "/" +
        tolvan::content_system::internals::createHashDerivedUri(chunk->getValue<std::string>("compressedMd5"));
    const std::string rest = chunkUrl.substr(8);
    const Answer range =
        client.get(rest.substr(0, rest.find('/')), rest.substr(rest.find('/')), {{"Range", "bytes=0-99"}});
    // Both ends of a byte range are included, so 0-99 is 100 bytes, and a partial answer has
    // status 206 instead of 200.
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body.size(), 100U);
    const Answer whole = client.getUrl(chunkUrl);
    ASSERT_EQ(whole.status, 200);
    // This hash is of the unpacked chunk, unlike those of the manifests above and the patch below,
    // which cover the bytes as served.
    EXPECT_EQ(tolvan::hashing::md5StringHasher(tolvan::compression::decompress(whole.body)),
              chunk->getValue<std::string>("md5"));

    // The diff patch between the two builds and the older game's builds list.
    const Answer patch =
        client.get(host("content-system"), "/products/1701/patches?from_build_id=5001&to_build_id=5002");
    ASSERT_EQ(patch.status, 200);
    // The patch answer carries a finished link, so no address has to be derived; its last segment
    // is again the MD5 of the served body.
    const std::string patchUrl = parsedObject(patch.body)->getValue<std::string>("link");
    EXPECT_EQ(tolvan::hashing::md5StringHasher(client.getUrl(patchUrl).body), lastSegment(patchUrl));
    EXPECT_EQ(client.get(host("content-system"), "/products/1701/patches?from_build_id=1&to_build_id=5002").status,
              404);
    EXPECT_NE(client.get(host("content-system"), "/products/1801/os/osx/builds").body.find("\"61\""),
              std::string::npos);

    // Status 0 shows an orderly stop on SIGTERM. A program killed by the signal would give 143.
    EXPECT_EQ(services.end(SIGTERM), 0);
}

// Follows one refresh token over a restart: the first process prints a token, a grant replaces it,
// and the second process has to print and accept the replacement. The catalogue has to survive in
// the same way, first whole and then with its newest build held back.
TEST_F(LocalServicesTest, ASecondStartLoadsTheCatalogueAndAcceptsTheLastRefreshTokenHandedOut)
{
    // These outlive the block of the first process, because the later ones are compared with them.
    std::string handedOut;
    std::string builds;
    std::string printed;
    {
        LocalServicesProcess services(options(m_folder / "data"), errors());
        ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
        // valueAfter() gives the rest of the line after the prefix, or nothing when no line starts
        // with it, so a size above 0 proves that the catalogue was made in this start.
        EXPECT_TRUE(services.valueAfter("catalogue generated").size() > 0);
        TrustingClient client(caFile());
        printed = services.valueAfter("refresh token: ");
        // This grant uses up the printed token. From here on the token handed out is the valid
        // one, and the file in the data folder has to hold it.
        handedOut = refreshed(client, printed);
        ASSERT_FALSE(handedOut.empty());
        builds = client.get(host("content-system"), "/products/1701/os/osx/builds").body;
        EXPECT_EQ(services.end(SIGINT), 0);
    }
    struct stat status {};
    ASSERT_EQ(::stat((m_folder / "data" / "sample-user-token").c_str(), &status), 0);
    // The mask leaves the permission bits and drops the file type; 0600 is reading and writing for
    // the owner and nothing for group and others.
    EXPECT_EQ(status.st_mode & 0777, 0600U) << "the token is readable by its owner only";

    LocalServicesProcess services(options(m_folder / "data"), errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    EXPECT_TRUE(services.valueAfter("catalogue loaded").size() > 0);
    EXPECT_EQ(services.valueAfter("refresh token: "), handedOut);
    TrustingClient client(caFile());
    // Keeps the part of the URLs from "/content-system/" on, so that the address and port of a
    // particular start play no part in the comparison.
    const auto manifestPaths = [](const std::string& answer) {
        std::vector<std::string> paths;
        const auto items = parsedObject(answer)->getArray("items");
        for (std::size_t index = 0; index < items->size(); ++index) {
            const std::string url = firstCdnUrl(items->getObject(static_cast<unsigned>(index)));
            paths.push_back(url.substr(url.find("/content-system/")));
        }
        return paths;
    };
    EXPECT_EQ(manifestPaths(client.get(host("content-system"), "/products/1701/os/osx/builds").body),
              manifestPaths(builds));
    // The replaced token is tried first and must be refused; the next line shows that this try did
    // not cost the valid token its use.
    EXPECT_TRUE(refreshed(client, printed).empty()) << "a token replaced by a grant is refused";
    EXPECT_FALSE(refreshed(client, handedOut).empty());
    EXPECT_EQ(services.end(SIGTERM), 0);

    // Held back to the older build, the list names that one alone; its objects are the same.
    auto heldBack = options(m_folder / "data");
    // Added to the same data folder after the second process has ended, so the list is shortened
    // without the older build's objects changing.
    heldBack.push_back("--newest-build=5001");
    LocalServicesProcess older(heldBack, errors());
    ASSERT_TRUE(older.ready()) << localServicesTestRead(errors());
    TrustingClient olderClient(caFile());
    const auto olderPaths = manifestPaths(olderClient.get(host("content-system"), "/products/1701/os/osx/builds").body);
    // Makes sure that there is a second entry before index 1 is read below.
    ASSERT_EQ(manifestPaths(builds).size(), 2U);
    // The list runs from newest to oldest, so entry 1 of the full list is build 5001, the one that
    // remains.
    EXPECT_EQ(olderPaths, std::vector<std::string>{manifestPaths(builds)[1]});
    EXPECT_EQ(older.end(SIGTERM), 0);
}

// The catalogue has to depend on the options alone: anything taken from the clock, a random source
// or the folder's name would make the two index files differ.
TEST_F(LocalServicesTest, TwoFreshFoldersGetTheSameCatalogueAndADamagedObjectIsMadeAnew)
{
    for (const char* data : {"first", "second"}) {
        LocalServicesProcess services(options(m_folder / data), errors());
        ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
        EXPECT_EQ(services.end(SIGTERM), 0);
    }
    // The index files are compared as raw text, so even a different order of members would count
    // as a difference.
    const std::string index = localServicesTestRead(m_folder / "first" / "catalogue.json");
    ASSERT_FALSE(index.empty());
    EXPECT_EQ(index, localServicesTestRead(m_folder / "second" / "catalogue.json"));

    const auto objects = parsedObject(index)->getArray("objects");
    // relative_path() drops a leading slash. Joined with an absolute path, the operator would
    // throw the folder away and name a file at the root of the disk.
    const fs::path damaged =
        m_folder / "first" / "objects" / fs::path(objects->getElement<std::string>(0)).relative_path();
    std::string bytes = localServicesTestRead(damaged);
    ASSERT_FALSE(bytes.empty());
    // Flips the lowest bit of the middle byte. The length stays the same, so the damage shows in
    // the content alone and not in the file's size.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
    LocalServicesProcess services(options(m_folder / "first"), errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    // The line says "generated" and not "loaded": the stored catalogue was not accepted with a
    // damaged object in it.
    EXPECT_TRUE(services.valueAfter("catalogue generated").size() > 0);
    EXPECT_EQ(localServicesTestRead(m_folder / "first" / "catalogue.json"), index);
    // `bytes` holds the damaged content, so a difference means that the object was written again,
    // while the index came out the same as before.
    EXPECT_NE(localServicesTestRead(damaged), bytes);
    EXPECT_EQ(services.end(SIGTERM), 0);
}

// A fault is written as kind:number, where the number counts the requests for objects, and "7-"
// means the 7th and all later ones. The builds list asked for first is not counted, since the
// first getUrl() already meets fault 1.
TEST_F(LocalServicesTest, ScriptedFaultsAnswerTheNumberedObjectRequestsAndEveryRequestIsLogged)
{
    std::vector<std::string> arguments = options(m_folder / "data");
    // Expected for the nine requests: 1 flipped, 2 reset, 3 status 500, 4 short, 5 and 6
    // untouched, 7 status 404, 8 status 500, 9 status 404.
    arguments.insert(arguments.end(),
                     {"--served-log=" + (m_folder / "served.log").string(), "--fault=flipped:1", "--fault=reset:2",
                      "--fault=500:3", "--fault=short:4", "--fault=404:7-", "--fault=500:8"});
    LocalServicesProcess services(arguments, errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    TrustingClient client(caFile());
    const auto items =
        parsedObject(client.get(host("content-system"), "/products/1701/os/osx/builds").body)->getArray("items");
    const std::string url = firstCdnUrl(items->getObject(0));
    // The name of the object is its MD5, so a body can be checked against its own URL.
    const std::string expected = lastSegment(url);

    EXPECT_NE(tolvan::hashing::md5StringHasher(client.getUrl(url).body), expected) << "one byte flipped";
    // The failure comes as an exception from the client session, because a reset connection leaves
    // no answer to return.
    EXPECT_ANY_THROW(client.getUrl(url)) << "the connection is reset";
    EXPECT_EQ(client.getUrl(url).status, 500);
    // The headers announce the full length and the body stops one byte earlier, so the length has
    // to be taken from the headers and not from what arrived.
    const Answer shortAnswer = client.getUrl(url);
    EXPECT_EQ(static_cast<std::int64_t>(shortAnswer.body.size()), shortAnswer.contentLength - 1)
        << "the answer ends a byte short";
    // Requests 5 and 6 have no fault and bring the intact object: the faults change the answers
    // and not the stored file.
    EXPECT_EQ(tolvan::hashing::md5StringHasher(client.getUrl(url).body), expected);
    EXPECT_EQ(tolvan::hashing::md5StringHasher(client.getUrl(url).body), expected);
    // From the 7th on every request fails, but for one of its own number's fault.
    EXPECT_EQ(client.getUrl(url).status, 404);
    // Request 8 matches both "404:7-" and "500:8"; the fault with the exact number wins.
    EXPECT_EQ(client.getUrl(url).status, 500);
    EXPECT_EQ(client.getUrl(url).status, 404);

    // Requests answered with a fault are logged as well, the reset one included, so nine requests
    // make nine lines.
    const std::vector<std::string> lines = waitForLogLines(m_folder / "served.log", 9);
    ASSERT_EQ(lines.size(), 9U);
    const std::string path = url.substr(url.find("/content-system/"));
    // The first line therefore reads "1 0 GET <path> -" and the last one "9 0 GET <path> -": the
    // count goes up in the order of the requests.
    for (std::size_t index = 0; index < lines.size(); ++index) {
        EXPECT_EQ(lines[index], std::to_string(index + 1) + " 0 GET " + path + " -");
    }
    EXPECT_EQ(services.end(SIGTERM), 0);
}

// A stalled request must not keep the services from stopping. The order is what makes the test
// work: send the request on a thread, wait until it is logged, stop the services, then join.
TEST_F(LocalServicesTest, AStalledAnswerEndsWhenTheServicesStop)
{
    std::vector<std::string> arguments = options(m_folder / "data");
    arguments.insert(arguments.end(), {"--served-log=" + (m_folder / "served.log").string(), "--fault=stall:1"});
    LocalServicesProcess services(arguments, errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    TrustingClient client(caFile());
    const auto items =
        parsedObject(client.get(host("content-system"), "/products/1701/os/osx/builds").body)->getArray("items");
    const std::string url = firstCdnUrl(items->getObject(0));
    // Written by the thread and read after join(), which orders the two, so a plain bool is
    // enough.
    bool failed = false;
    // The request gets a thread of its own because it blocks until the services close the
    // connection; sent from here, the test could not go on to stop them.
    std::thread stalled([&] {
        try {
            client.getUrl(url);
        } catch (const Poco::Exception&) {
            failed = true;
        }
    });
    // The log line proves that the request has arrived. Without this wait the signal could come
    // first, and the client would fail for want of a connection instead of a stalled answer.
    ASSERT_EQ(waitForLogLines(m_folder / "served.log", 1).size(), 1U);
    EXPECT_EQ(services.end(SIGTERM), 0);
    stalled.join();
    EXPECT_TRUE(failed) << "the stalled answer is never given";
}

// The sample game's build as an install would leave it, made from the catalogue's objects on disk.
void materialiseBuild(const fs::path& data, const std::string& repositoryPath, const fs::path& folder)
{
    // Turns a path of the catalogue into the file below "objects" and returns it as stored;
    // decompressing is left to the caller.
    const auto object = [&data](const std::string& path) {
        return localServicesTestRead(data / "objects" / fs::path(path).relative_path());
    };
    const Object::Ptr repository = parsedObject(tolvan::compression::decompress(object(repositoryPath)));
    const auto depots = repository->getArray("depots");
    // A depot entry names its manifest by hash and its product by id. The first leads to the list
    // of files, the second to the store root that holds their chunks.
    for (std::size_t depot = 0; depot < depots->size(); ++depot) {
        const Object::Ptr entry = depots->getObject(static_cast<unsigned>(depot));
        const auto items =
            parsedObject(
                tolvan::compression::decompress(object(
                    std::string(tolvan::test_support::TestBuild::manifestsRoot) + "/" +
                    tolvan::content_system::internals::createHashDerivedUri(entry->getValue<std::string>("manifest")))))
                ->getObject("depot")
                ->getArray("items");
        for (std::size_t item = 0; item < items->size(); ++item) {
            const Object::Ptr file = items->getObject(static_cast<unsigned>(item));
            std::string bytes;
            const auto chunks = file->getArray("chunks");
            for (std::size_t chunk = 0; chunk < chunks->size(); ++chunk) {
                // The chunks are unpacked one at a time and joined in the order the manifest lists
                // them, which gives back the file's content. A file with an empty list becomes an
                // empty file.
                bytes += tolvan::compression::decompress(object(
                    tolvan::test_support::testStoreRoot(entry->getValue<std::string>("productId")) + "/" +
                    tolvan::content_system::internals::createHashDerivedUri(
                        chunks->getObject(static_cast<unsigned>(chunk))->getValue<std::string>("compressedMd5"))));
            }
            const fs::path target = folder / file->getValue<std::string>("path");
            // The stream creates a file but no folders, so the parents have to exist before it is
            // opened.
            fs::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << bytes;
        }
    }
}

// Builds an install folder from the stored objects and lets the program check it, first intact and
// then with one file missing and one changed. The process in the first block runs just to create
// the catalogue that both materialiseBuild() and the checks read.
TEST_F(LocalServicesTest, TheInstallCheckFindsEveryFileOfTheBuildAndNamesTheMissingAndTheChanged)
{
    {
        LocalServicesProcess services(options(m_folder / "data"), errors());
        ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
        EXPECT_EQ(services.end(SIGTERM), 0);
    }
    const Object::Ptr index = parsedObject(localServicesTestRead(m_folder / "data" / "catalogue.json"));
    const fs::path game = m_folder / "Games" / "Harbour Lights";
    // Entry 0 of the index is the newest build, 5002, which is also the one checked when no build
    // is named.
    materialiseBuild(m_folder / "data", index->getArray("builds")->getObject(0)->getValue<std::string>("manifestPath"),
                     game);
    // Runs one check to its end and returns the exit status with the printed text. With no "ready"
    // line to stop at, the constructor collects the output until the program closes it, so the
    // text is complete before end() takes the status.
    const auto check = [this, &game](const std::vector<std::string>& extra) {
        std::vector<std::string> arguments{"--data=" + (m_folder / "data").string(),
                                           "--check-install=" + game.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        LocalServicesProcess checker(arguments, errors());
        const int status = checker.end();
        std::string text;
        for (const std::string& line : checker.lines()) {
            text += line + "\n";
        }
        return std::make_pair(status, text);
    };

    // Intact, the folder gives status 0 and a summary that counts 13 files and none wrong.
    const auto [status, text] = check({});
    EXPECT_EQ(status, 0) << text << localServicesTestRead(errors());
    EXPECT_NE(text.find("checked 13 files of build 5002"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0 wrong"), std::string::npos) << text;
    // The folder holds build 5002, so measured against 5001 the files that changed between the two
    // are wrong and the status becomes 1.
    EXPECT_EQ(check({"--check-build=5001"}).first, 1) << "the older build's changed files differ";
    // Limits the check to the DLC's product, whose files were written along with the game's.
    EXPECT_EQ(check({"--check-products=1702"}).first, 0);

    fs::remove(game / "README.txt");
    std::string levels = localServicesTestRead(game / "data" / "levels.pak");
    // One flipped bit a third of the way into the file keeps its size, so the hash has to find it;
    // the report then names the MD5 instead of calling the file missing.
    levels[levels.size() / 3] = static_cast<char>(levels[levels.size() / 3] ^ 0x10);
    std::ofstream(game / "data" / "levels.pak", std::ios::binary | std::ios::trunc) << levels;
    const auto [damagedStatus, damagedText] = check({});
    EXPECT_EQ(damagedStatus, 1);
    EXPECT_NE(damagedText.find("wrong: README.txt: missing"), std::string::npos) << damagedText;
    EXPECT_NE(damagedText.find("wrong: data/levels.pak: MD5 "), std::string::npos) << damagedText;
    // One missing and one changed file make 2; the files left alone must not be counted.
    EXPECT_NE(damagedText.find(" 2 wrong"), std::string::npos) << damagedText;
    EXPECT_EQ(check({"--check-build=77"}).first, 1);
}

// An option as it is passed to the program, and a part of the message expected in its error
// output.
struct RefusedAddress {
    const char* option;
    const char* reason;
};

// Joins the fixture's folder and options with gtest's parameters, so that one test body runs for
// each refused address.
class LocalServicesAddressTest : public LocalServicesTest, public ::testing::WithParamInterface<RefusedAddress> {};

// The program has to leave by itself with status 2. It never prints "ready", so the constructor
// returns when the output ends, and end() is called without a signal.
TEST_P(LocalServicesAddressTest, AnAddressOtherThanTheCertificatesLoopbackOnesIsRefusedBeforeAnythingIsServed)
{
    std::vector<std::string> arguments = options(m_folder / "data");
    arguments.emplace_back(GetParam().option);
    LocalServicesProcess services(arguments, errors());
    EXPECT_FALSE(services.ready());
    EXPECT_EQ(services.end(), 2);
    EXPECT_NE(localServicesTestRead(errors()).find(GetParam().reason), std::string::npos)
        << localServicesTestRead(errors());
    // Neither the catalogue nor the endpoints file may exist: the address is turned down before
    // the data folder is filled or a client is pointed at the services.
    EXPECT_FALSE(fs::exists(m_folder / "data" / "catalogue.json"));
    EXPECT_FALSE(fs::exists(m_folder / "client" / "environment.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LocalServicesAddressTest,
    ::testing::Values(RefusedAddress{"--address=192.0.2.7", "'192.0.2.7' is not a loopback address"},
                      RefusedAddress{"--address=0.0.0.0", "'0.0.0.0' is not a loopback address"},
                      RefusedAddress{"--cdn-addresses=127.0.0.2,10.0.0.3", "'10.0.0.3' is not a loopback address"},
                      RefusedAddress{"--address=127.0.0.10", "certificate does not name"},
                      RefusedAddress{"--address=127.1", "not an IPv4 address"},
                      RefusedAddress{"--address=localhost", "not an IPv4 address"},
                      RefusedAddress{"--address=127.0.0.1 ", "not an IPv4 address"}));

// Sends one frame to the communication service and pairs it with its answer, then starts the
// services without it. Neither start is given a client root, so the port is learned from the
// program's output and not from environment.json.
TEST_F(LocalServicesTest, TheCommunicationServiceStandInAnswersOnItsPortOrIsLeftOut)
{
    {
        LocalServicesProcess services(
            {"--data=" + (m_folder / "data").string(), "--game-size-mib=4", "--comm-service-port=0"}, errors());
        ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
        // The option asks for port 0, which leaves the choice to the system, so the real port has
        // to be read from the printed line.
        const std::string endpoint = services.valueAfter("comm-service ");
        ASSERT_TRUE(endpoint.starts_with("127.0.0.1:")) << endpoint;
        tolvan::test_support::RawFrameClient client("127.0.0.1",
                                                    static_cast<std::uint16_t>(std::stoi(endpoint.substr(10))));
        tolvan::test_support::LocalServiceHeader request;
        request.sort = 1;
        request.type = 56;
        request.oseq = 5;
        const std::string content("\x0A\x01\x63", 3);
        // The header announces the length of the content behind it, so it is set from the content
        // itself.
        request.size = static_cast<std::uint32_t>(content.size());
        client.write(tolvan::test_support::encodeLocalServiceFrame(request, content));
        const auto answer = client.readFrame(std::chrono::minutes(1));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first.type, 57U);
        // The answer's rseq repeats the request's oseq, 5, which is how a client tells which of
        // its requests was answered.
        EXPECT_EQ(answer->first.rseq, 5U);
        EXPECT_EQ(answer->first.code, 200);
    }
    LocalServicesProcess services({"--data=" + (m_folder / "data").string(), "--game-size-mib=4", "--no-comm-service"},
                                  errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    // valueAfter() returns an empty text when no line has the prefix, so this shows that no
    // endpoint was announced.
    EXPECT_EQ(services.valueAfter("comm-service "), "");
}

TEST_F(LocalServicesTest, HelpListsEveryOption)
{
    // With this option the program prints its text and ends without serving. The constructor has
    // read all of it by then, and end() merely collects the status.
    LocalServicesProcess services({"--help"}, errors());
    EXPECT_EQ(services.end(), 0);
    std::string text;
    for (const std::string& line : services.lines()) {
        text += line + "\n";
    }
    for (const char* option : {"--data",
                               "--address",
                               "--cdn-addresses",
                               "--port",
                               "--client-root",
                               "--ca-file",
                               "--game-size-mib",
                               "--served-log",
                               "--fault",
                               "--check-install",
                               "--check-build",
                               "--check-products",
                               "--comm-service-port",
                               "--no-comm-service",
                               "--cloud-root",
                               "--cloud-quota",
                               "--cloud-conflict",
                               "--cloud-foreign-name",
                               "--events-status",
                               "--owned-games"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}

// The sample user's library: the sample products, the generated owned games after them, each with
// its games database release (the DLC's typed so), and each release alone.
TEST_F(LocalServicesTest, TheLibraryNamesTheSampleProductsAndTheGeneratedOwnedGames)
{
    std::vector<std::string> arguments = options(m_folder / "data");
    arguments.insert(arguments.end(), {"--owned-games=3", "--no-comm-service"});
    LocalServicesProcess services(arguments, errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    TrustingClient client(caFile());
    const auto items = parsedObject(client.get(host("tolvan-library"), "/users/4242/releases").body)->getArray("items");
    // Three sample products and the three games asked for with --owned-games=3.
    ASSERT_EQ(items->size(), 6U);
    std::vector<std::string> ids;
    for (std::size_t index = 0; index < items->size(); ++index) {
        ids.push_back(items->getObject(static_cast<unsigned>(index))->getValue<std::string>("external_id"));
    }
    // The order counts too: the sample products come first, then the generated ones numbered
    // upwards from 900001.
    EXPECT_EQ(ids, (std::vector<std::string>{"1701", "1702", "1801", "900001", "900002", "900003"}));
    struct Release {
        std::string id;
        int status;
        std::string type;
        std::string title;
    };
    // With three games generated, 900003 is the last one and 900004 is just past the end; "9x" is
    // no number. Both of these are answered with 404.
    for (const Release& release :
         {Release{"1701", 200, "game", "Harbour Lights"}, Release{"1702", 200, "dlc", "Harbour Lights: Northern Isles"},
          Release{"900003", 200, "game", "Owned Game 3"}, Release{"900004", 404, "", ""}, Release{"9x", 404, "", ""}}) {
        const Answer answer = client.get(host("gamesdb"), "/platforms/qov/external_releases/" + release.id);
        ASSERT_EQ(answer.status, release.status) << release.id;
        // A refused release has no type or title to compare, so their expected values stay empty
        // and unused.
        if (release.status == 200) {
            const auto object = parsedObject(answer.body);
            EXPECT_EQ(object->getValue<std::string>("type"), release.type) << release.id;
            EXPECT_EQ(object->getObject("title")->getValue<std::string>("*"), release.title) << release.id;
        }
    }
    EXPECT_EQ(client.get(host("tolvan-library"), "/users/4242/platforms/qov/external_releases/1801").status, 200);
}

// Goes through three kinds of --events-status: a status that is answered, "stall", which answers
// nothing until the stop, and values the program refuses. The log is the proof that a request
// arrived, whatever its sender was told.
TEST_F(LocalServicesTest, TheClientEventsServiceAnswersItsStatusAndLogsEveryEventAndProblemReport)
{
    for (const int status : {204, 503}) {
        SCOPED_TRACE(status);
        // A log for each round, so that lines of the first cannot satisfy the wait of the second,
        // which runs on the same data folder.
        const fs::path served = m_folder / ("served-" + std::to_string(status) + ".log");
        std::vector<std::string> arguments = options(m_folder / "data");
        arguments.insert(arguments.end(), {"--served-log=" + served.string(), "--no-comm-service",
                                           "--events-status=" + std::to_string(status)});
        LocalServicesProcess services(arguments, errors());
        ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
        TrustingClient client(caFile());
        const std::string collector = host("insights-collector");
        EXPECT_EQ(client.post(collector, "/clients/c1/events", R"({"type": "game_launched", "uuid": "u1"})"), status);
        EXPECT_EQ(client.post(host("problem-reports"), "/clients/c1/events",
                              R"({"type": "client_application_failed", "data": {"problem_sub_type": "crash"}})"),
                  status);
        // A body that cannot be parsed still gets the configured status; it shows in the log
        // alone, as "unreadable" with "-" in place of a type.
        EXPECT_EQ(client.post(collector, "/clients/c1/events", "not json"), status);
        // Reading events is not offered. This request leaves no line, which is why five requests
        // before the wait make four lines.
        EXPECT_EQ(client.get(collector, "/clients/c1/events").status, 404);
        // The older report page answers 200 where the others answer 204, yet its log line carries
        // the configured 204. With 503 the answer and the log agree.
        EXPECT_EQ(client.post(host("problem-reports"), "/problem.php", "a=b"), status == 204 ? 200 : status);
        const std::string answered = std::to_string(status);
        EXPECT_EQ(
            waitForLogLines(served, 4),
            (std::vector<std::string>{"event client-event game_launched " + answered,
                                      "event problem-report client_application_failed " + answered,
                                      "event unreadable - " + answered, "event legacy-problem-report - " + answered}));
    }
    // A service that hangs takes the requests and answers none of them until it stops: all of them,
    // or the problem reports alone while the usage events are answered.
    for (const bool reportsAlone : {false, true}) {
        SCOPED_TRACE(reportsAlone ? "problem reports stall" : "events stall");
        const fs::path served = m_folder / (reportsAlone ? "served-reports-stall.log" : "served-stall.log");
        std::vector<std::string> arguments = options(m_folder / "data");
        arguments.insert(arguments.end(), {"--served-log=" + served.string(), "--no-comm-service",
                                           reportsAlone ? "--problem-reports-stall" : "--events-status=stall"});
        LocalServicesProcess services(arguments, errors());
        ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
        std::vector<std::thread> posts;
        // Counted up by several threads at once, hence atomic.
        std::atomic<int> answered{0};
        const auto postInBackground = [&](const std::string& endpoint, const std::string& path,
                                          const std::string& body) {
            // The address is looked up on the calling thread, and path and body are copied,
            // because the lambda's parameters are references that may be gone when the thread
            // runs. `answered` can stay a reference, since the threads are joined before it goes
            // out of scope.
            posts.emplace_back([&answered, host = host(endpoint), path, body, this] {
                try {
                    TrustingClient(caFile()).post(host, path, body);
                    ++answered;
                } catch (const Poco::Exception&) {
                    // The connection closed without an answer as the services stopped.
                }
            });
        };
        postInBackground("problem-reports", "/clients/c1/events",
                         R"({"type": "client_application_failed", "data": {"problem_sub_type": "crash"}})");
        postInBackground("problem-reports", "/problem.php", "a=b");
        TrustingClient client(caFile());
        // The event can be posted from here just in the round where it is answered. In the other
        // round the call would block this thread, so the event goes to the background below and 0
        // stands for no answer.
        const int eventStatus =
            reportsAlone ? client.post(host("insights-collector"), "/clients/c1/events", R"({"type": "game_launched"})")
                         : 0;
        if (!reportsAlone) {
            postInBackground("insights-collector", "/clients/c1/events", R"({"type": "game_launched"})");
        }
        // Three lines mean that all three requests have reached the services, so the stop below
        // meets them stalled and not still on their way.
        auto lines = waitForLogLines(served, 3);
        // The posts run side by side and may be logged in any order; sorting makes the comparison
        // independent of it.
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines,
                  (std::vector<std::string>{
                      std::string("event client-event game_launched ") + (reportsAlone ? "204" : "stall"),
                      "event legacy-problem-report - stall", "event problem-report client_application_failed stall"}));
        EXPECT_EQ(eventStatus, reportsAlone ? 204 : 0);
        // The stop has to come before the joins, because the threads sit in requests that end when
        // the services close the connections.
        EXPECT_EQ(services.end(SIGTERM), 0);
        for (std::thread& post : posts) {
            post.join();
        }
        // The event answered in the second round was sent from the test's own thread and is not
        // part of this count, so 0 is right for both rounds.
        EXPECT_EQ(answered.load(), 0);
    }
    // 199 and 600 are refused like a value that is no number, with the same exit status 2 as a
    // refused address.
    for (const char* refused : {"--events-status=199", "--events-status=600", "--events-status=x"}) {
        LocalServicesProcess services({"--data=" + (m_folder / "data").string(), refused}, errors());
        EXPECT_EQ(services.end(), 2) << refused;
    }
}

// The cloud storage behind the communication service's stand-in, asked by a client id "c" to
// synchronise the location "saves" that holds one local save.
struct CloudStorageCase {
    // Put after the options common to all cases, so an option given twice takes the case's value.
    std::vector<std::string> options;
    // The complete log in its order. Its length is also the number of lines the test waits for.
    std::vector<std::string> logged;
};

class LocalServicesCloudStorageTest : public LocalServicesTest,
                                      public ::testing::WithParamInterface<CloudStorageCase> {};

// Writes one local save, sends one synchronisation frame and takes the outcome from the served
// log; the answer frame is not read. The same body serves success, conflict, full quota and
// refused paths, because the case's options decide what the storage does.
TEST_P(LocalServicesCloudStorageTest, SynchronisesThroughTheCommunicationServiceAndLogsWhatItStored)
{
    namespace cs = tolvan::protocols::communication_service;
    const fs::path served = m_folder / "served.log";
    // The saves lie in the test's folder, the storage's data root (a later root of the case wins).
    std::vector<std::string> arguments{"--data=" + (m_folder / "data").string(), "--game-size-mib=4",
                                       "--served-log=" + served.string(), "--cloud-root=" + m_folder.path().string()};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    LocalServicesProcess services(arguments, errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    const std::string endpoint = services.valueAfter("comm-service ");
    ASSERT_TRUE(endpoint.starts_with("127.0.0.1:")) << endpoint;
    const fs::path saves = m_folder / "saves";
    // "level 3" is 7 bytes long, which is the 7 in the expected "cloud stored" lines and one more
    // than the quota of 6 in the case that exceeds it.
    tolvan::test_support::writeFileContents(saves / "slot.sav", "level 3");

    tolvan::test_support::RawFrameClient client("127.0.0.1",
                                                static_cast<std::uint16_t>(std::stoi(endpoint.substr(10))));
    // This policy makes a conflict end the synchronisation instead of picking one side, so the
    // conflict case logs no stored file.
    client.write(storageSyncFrame(saves, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT));

    EXPECT_EQ(waitForLogLines(served, GetParam().logged.size()), GetParam().logged);
    // A conflict or a refused push leaves the local save as it was.
    EXPECT_EQ(localServicesTestRead(saves / "slot.sav"), "level 3");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LocalServicesCloudStorageTest,
    ::testing::Values(CloudStorageCase{{}, {"cloud stored c/saves/slot.sav 7", "cloud synced c success"}},
                      CloudStorageCase{{"--cloud-conflict=c/saves/slot.sav"}, {"cloud synced c conflict"}},
                      CloudStorageCase{{"--cloud-quota=6"}, {"cloud synced c quota-exceeded"}},
                      CloudStorageCase{{"--cloud-quota=100", "--cloud-conflict=c/other/x.sav"},
                                       {"cloud stored c/saves/slot.sav 7", "cloud synced c success"}},
                      // A name that leaves the save folder is refused; the sync fails.
                      CloudStorageCase{{"--cloud-foreign-name=c/saves/../slot.sav"},
                                       {"cloud stored c/saves/slot.sav 7", "cloud synced c failed"}},
                      // A save folder outside the services' data root is neither read nor written.
                      CloudStorageCase{{"--cloud-root=/usr"}, {"cloud synced c failed"}}));

// The catalogue contains the sample game's program, so a stored one may be loaded again just as
// long as that program is the same.
TEST_F(LocalServicesTest, TheCatalogueIsMadeAnewForAnotherSampleGameProgram)
{
    const fs::path other = m_folder / "other-game";
    fs::copy_file(TOLVAN_SAMPLE_GAME_EXECUTABLE, other);
    // One byte at the end makes the copy a different file by content, which is enough to need a
    // new catalogue.
    std::ofstream(other, std::ios::binary | std::ios::app) << '\0';
    struct Start {
        std::string program;
        const char* catalogue;
    };
    // The order carries the test, as all three share one data folder: the first start finds
    // nothing and generates, the second finds its match and loads, the third finds a catalogue
    // made from other bytes and generates again.
    for (const Start& start :
         {Start{TOLVAN_SAMPLE_GAME_EXECUTABLE, "catalogue generated"},
          Start{TOLVAN_SAMPLE_GAME_EXECUTABLE, "catalogue loaded"}, Start{other.string(), "catalogue generated"}}) {
        // The process is killed by its destructor at the end of the round, without an orderly
        // stop. The catalogue must therefore be on disk by the time "ready" is printed, or the
        // second start could not load it.
        LocalServicesProcess services(
            {"--data=" + (m_folder / "data").string(), "--game-size-mib=4", "--sample-game=" + start.program},
            errors());
        ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
        // The prefix is followed by a colon and details; if the line is missing, the value is
        // empty and the check fails.
        EXPECT_TRUE(services.valueAfter(start.catalogue).starts_with(": ")) << start.program;
    }
    LocalServicesProcess missing(
        {"--data=" + (m_folder / "data").string(), "--sample-game=" + (m_folder / "none").string()}, errors());
    // A program that cannot be read ends the start with status 1, while refused option values end
    // it with 2.
    EXPECT_EQ(missing.end(), 1);
    EXPECT_NE(localServicesTestRead(errors()).find("cannot be read (it is built as tolvan-sample-game)"),
              std::string::npos);
}

// The chat service's rooms: the same people get the same room with the user among them, a message
// is taken only for a room it opened, and bodies it cannot read are refused.
TEST_F(LocalServicesTest, TheChatServiceOpensRoomsWithTheUserAndTakesMessagesToThem)
{
    const fs::path served = m_folder / "served.log";
    LocalServicesProcess services(backendOptions(served), errors());
    ASSERT_TRUE(services.ready()) << localServicesTestRead(errors());
    TrustingClient client(caFile());
    const std::string chat = host("chat");
    const std::string user = std::to_string(tolvan::test_support::AuthServiceStandIn::userId);
    const std::string rooms = "/users/" + user + "/rooms?_version=2";
    // Names the other person alone; the user is expected to be added by the service.
    const std::string people = R"({"participants":[{"id":"9","platform":"steam","username":"n"}]})";

    const Answer opened = client.postAnswer(chat, rooms, people);
    ASSERT_EQ(opened.status, 201) << opened.body;
    const Object::Ptr room = parsedObject(opened.body);
    const std::string id = room->getValue<std::string>("id");
    EXPECT_FALSE(id.empty());
    // A set, because the order of the participants does not matter; "platform_id" keeps equal ids
    // on different platforms apart.
    std::set<std::string> listed;
    const auto participants = room->getArray("participants");
    for (std::size_t index = 0; index < participants->size(); ++index) {
        const Object::Ptr participant = participants->getObject(static_cast<unsigned int>(index));
        listed.insert(participant->getValue<std::string>("platform") + "_" + participant->getValue<std::string>("id"));
    }
    EXPECT_EQ(listed, (std::set<std::string>{"steam_9", "qov_" + user}));
    // Asking again with the same people must lead to the room already opened and not to a second
    // one.
    EXPECT_EQ(parsedObject(client.postAnswer(chat, rooms, people).body)->getValue<std::string>("id"), id);
    // Another person means another room. This one comes without a username, which is therefore not
    // required.
    const Answer other = client.postAnswer(chat, rooms, R"({"participants":[{"id":"10","platform":"steam"}]})");
    ASSERT_EQ(other.status, 201);
    EXPECT_NE(parsedObject(other.body)->getValue<std::string>("id"), id);

    const std::string message = R"({"content":"hi","sender":{"platform":"steam","id":"9"}})";
    // The first message is taken. Room "unknown" was never opened and "/other" is no known path,
    // so both give 404. The 400s are a message without sender, a body that is no JSON, a
    // participant without platform, one that is a number, and a body without participants. Rooms
    // of user 7 are not served: 404.
    for (const LocalServicesPost& post : {
             LocalServicesPost{"/users/" + user + "/rooms/" + id + "/messages?_version=2", message, 201},
             LocalServicesPost{"/users/" + user + "/rooms/unknown/messages?_version=2", message, 404},
             LocalServicesPost{"/users/" + user + "/rooms/" + id + "/messages", R"({"content":"hi"})", 400},
             LocalServicesPost{"/users/" + user + "/rooms/" + id + "/messages", "not json", 400},
             LocalServicesPost{"/users/" + user + "/rooms/" + id + "/other", message, 404},
             LocalServicesPost{"/users/" + user + "/rooms", R"({"participants":[{"id":"9"}]})", 400},
             LocalServicesPost{"/users/" + user + "/rooms", R"({"participants":[3]})", 400},
             LocalServicesPost{"/users/" + user + "/rooms", "{}", 400},
             LocalServicesPost{"/users/7/rooms", people, 404},
         }) {
        EXPECT_EQ(client.post(chat, post.path, post.body), post.status) << post.path << " " << post.body;
    }
    // The path is known but the method is not offered, hence 405 where the unknown paths above
    // give 404.
    EXPECT_EQ(client.get(chat, rooms).status, 405);
    // The line carries the room's id and the sender's platform, taken from the one message that
    // was accepted.
    EXPECT_EQ(waitForLogLines(served, 1), (std::vector<std::string>{"chat message " + id + " steam"}));
}

}  // namespace
