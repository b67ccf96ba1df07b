/*
 * Compares an installed sample game with what its build should contain and collects one problem
 * text per bad file. The older game is compared byte for byte with generated contents; any other
 * request follows the stored catalogue from build to build manifest, to the depots of the wanted
 * products, to each file's MD5. A file that fails is noted and the check goes on, while an unknown
 * build throws.
 */
#include "test_support/local_services/InstallCheck.h"

#include "compression/Compression.h"
#include "content_system/internals/HashDerivedUri.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "hashing/Hashing.h"
#include "test_support/FileContents.h"
#include "test_support/TestBuild.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tolvan::test_support::local_services {
namespace {

// Stored manifests are compressed JSON, so the object is decompressed before it is parsed; a
// document whose root is not an object makes extract throw.
Poco::JSON::Object::Ptr installCheckManifest(const std::filesystem::path& dataFolder, const std::string& path)
{
    return Poco::JSON::Parser()
        .parse(compression::decompress(SampleCatalogue::storedObject(dataFolder, path)))
        .extract<Poco::JSON::Object::Ptr>();
}

// The small generation-1 game's files, whose contents the catalogue makes the same every time.
void installCheckOlderGame(const std::filesystem::path& installFolder, InstallCheck& check)
{
    for (const auto& [path, content] : sampleOlderGameFiles()) {
        const std::filesystem::path installed = installFolder / path;
        // Counted before the file is looked at, so files includes the missing and the differing
        // ones, while bytes adds up only those that passed.
        ++check.files;
        const auto bytes = readFileContentsIfOpened(installed);
        if (!bytes) {
            check.problems.push_back(path + ": missing");
            continue;
        }
        if (*bytes != content) {
            check.problems.push_back(path + ": not the build's content");
            continue;
        }
        check.bytes += bytes->size();
    }
}

}  // namespace

InstallCheck checkSampleInstall(const std::filesystem::path& dataFolder, const std::filesystem::path& installFolder,
                                std::uint64_t buildId, const std::vector<std::string>& productIds)
{
    // Only a list of exactly this one id comes here; the same id next to another product goes
    // through the catalogue below.
    if (productIds == std::vector<std::string>{sampleOlderGameId}) {
        if (buildId != sampleOlderGameBuildId) {
            throw std::runtime_error(std::string(sampleOlderGameName) + " has no build " + std::to_string(buildId));
        }
        InstallCheck check;
        installCheckOlderGame(installFolder, check);
        return check;
    }
    const std::vector<SampleBuild> builds = SampleCatalogue::storedBuilds(dataFolder);
    const auto build = std::find_if(builds.begin(), builds.end(),
                                    [buildId](const SampleBuild& candidate) { return candidate.buildId == buildId; });
    if (build == builds.end()) {
        throw std::runtime_error("the catalogue in " + dataFolder.string() + " has no build " +
                                 std::to_string(buildId));
    }
    InstallCheck check;
    const auto depots = installCheckManifest(dataFolder, build->manifestPath)->getArray("depots");
    for (std::size_t index = 0; index < depots->size(); ++index) {
        const auto depot = depots->getObject(static_cast<unsigned>(index));
        const std::string productId = depot->getValue<std::string>("productId");
        // Depots of products that were not asked for are passed over, so their files are neither
        // counted nor reported as missing.
        if (std::find(productIds.begin(), productIds.end(), productId) == productIds.end()) {
            continue;
        }
        // The build manifest names a depot's manifest by hash; the hash is turned into the path
        // below the manifests folder under which the object is stored.
        const std::string manifestPath =
            std::string(TestBuild::manifestsRoot) + "/" +
            content_system::internals::createHashDerivedUri(depot->getValue<std::string>("manifest"));
        const auto items = installCheckManifest(dataFolder, manifestPath)->getObject("depot")->getArray("items");
        for (std::size_t item = 0; item < items->size(); ++item) {
            const auto file = items->getObject(static_cast<unsigned>(item));
            const std::string path = file->getValue<std::string>("path");
            const std::filesystem::path installed = installFolder / path;
            ++check.files;
            std::error_code error;
            // The overload with an error code does not throw, so an unreadable path is reported as
            // missing, and so is a folder lying where the file should be.
            if (!std::filesystem::is_regular_file(installed, error)) {
                check.problems.push_back(path + ": missing");
                continue;
            }
            const std::string md5 =
                hashing::md5FileHasher(file_system::Path(installed.string()), fundamentals::AbortSignal::nonAbortable_);
            if (md5 != file->getValue<std::string>("md5")) {
                check.problems.push_back(path + ": MD5 " + md5 + " instead of " + file->getValue<std::string>("md5"));
                continue;
            }
            check.bytes += std::filesystem::file_size(installed);
        }
    }
    return check;
}

}  // namespace tolvan::test_support::local_services
