/*
 * Works out the least disk space an install still needs and turns the install down when its volume
 * reports less. The manifest's depots are added up first, then the bytes already lying in the
 * game's folder are taken off, and the rest is held against the volume's free space. The functions
 * share no state: each call reads the manifest and walks the disk again, so the answer holds for
 * that moment only.
 */
#include "client_core/InstallRoom.h"

#include "content_system/RepositoryManifest.h"
#include "content_system_base/ContentSystemErrors.h"
#include "file_system/Volumes.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <filesystem>
#include <system_error>

namespace TolvanClient {
namespace {

using tolvan::service_library::Logger;

// Whether the depot is one every language of the install gets ("*" among its languages).
bool forEveryLanguage(const Poco::JSON::Object& depot)
{
    const Poco::JSON::Array::Ptr languages = depot.getArray("languages");
    // Poco gives a null pointer when the key is missing or holds no array; such a depot is left
    // out of the sum.
    if (languages.isNull()) {
        return false;
    }
    for (std::size_t index = 0; index < languages->size(); ++index) {
        if (languages->get(index).isString() && languages->get(index).extract<std::string>() == "*") {
            return true;
        }
    }
    return false;
}

// The bytes of the regular files below the folder, links not followed; 0 when there is none.
std::uint64_t bytesBelow(const std::filesystem::path& folder)
{
    std::uint64_t bytes = 0;
    std::error_code error;
    // The constructor and increment report into the same error, so a missing folder skips the loop
    // and gives 0, and a failed step ends the walk with the sum so far.
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code sizeError;
        // is_regular_file looks through a link at its target, so links need the second test.
        if (entry->is_regular_file(sizeError) && !entry->is_symlink(sizeError)) {
            const auto size = entry->file_size(sizeError);
            // On failure file_size returns the largest unsigned value, which must not reach the
            // sum.
            bytes += sizeError ? 0 : size;
        }
    }
    return bytes;
}

}  // namespace

std::uint64_t leastInstallRoom(const tolvan::content_system::RepositoryManifest& manifest,
                               const tolvan::fundamentals::ProductId& productId,
                               const std::set<tolvan::fundamentals::ProductId>& dlcs,
                               const std::string& installationPath)
{
    std::uint64_t depots = 0;
    const Poco::JSON::Array& entries = manifest.depots();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The try sits inside the loop so that one unreadable depot does not lose the others.
        try {
            const Poco::JSON::Object::Ptr depot = entries.getObject(index);
            if (depot.isNull() || !forEveryLanguage(*depot)) {
                continue;
            }
            const std::string owner = depot->getValue<std::string>("productId");
            bool chosen = owner == productId.str();
            for (const auto& dlc : dlcs) {
                chosen = chosen || owner == dlc.str();
            }
            const auto size = depot->getValue<Poco::Int64>("size");
            // A negative size would turn into a huge number in the unsigned cast below.
            if (chosen && size > 0) {
                depots += static_cast<std::uint64_t>(size);
            }
        } catch (const Poco::Exception&) {
            // A depot whose fields do not read counts as nothing.
        }
    }
    // With an empty install directory the path below would be the installation path itself, and
    // whatever else lies there would count as already present.
    if (depots == 0 || installationPath.empty() || manifest.installDirectory().empty()) {
        return depots;
    }
    const std::uint64_t present = bytesBelow(std::filesystem::path(installationPath) / manifest.installDirectory());
    // The comparison keeps the unsigned subtraction from wrapping: depots of 800 bytes with 200
    // present leave 600, with 900 present 0.
    return depots > present ? depots - present : 0;
}

void refuseInstallWithoutRoom(const tolvan::content_system::RepositoryManifest& manifest,
                              const tolvan::fundamentals::ProductId& productId,
                              const std::set<tolvan::fundamentals::ProductId>& dlcs,
                              const std::string& installationPath)
{
    const std::uint64_t needed = leastInstallRoom(manifest, productId, dlcs, installationPath);
    if (needed == 0 || installationPath.empty()) {
        return;
    }
    // A full volume reports 0 free, which is as real as 4 MiB; only a volume that could not be
    // asked is left to the download's own check.
    const auto reported = tolvan::file_system::tryFreeSpaceForPath(installationPath);
    // An exact fit passes: 600 needed with 600 free goes on, with 599 free it is refused.
    if (!reported || needed <= *reported) {
        return;
    }
    const std::uint64_t free = *reported;
    Logger::Info("The install of product {} needs at least {} bytes below '{}', which has {} bytes free: refused.",
                 productId.str(), needed, installationPath, free);
    throw tolvan::content_system_base::OutOfDiskSpaceError("Not enough disk space for installing", installationPath,
                                                           needed, free);
}

}  // namespace TolvanClient
