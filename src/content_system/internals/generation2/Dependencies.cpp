/*
 * Works out which shared dependency depots a build needs on this machine. It downloads the
 * dependencies repository, indexes its depots by id, looks up the names that the build's own
 * manifest lists, and keeps the depots whose conditions match the current bitness and system. The
 * build's manifest comes with the given information, so the repository is the one thing fetched
 * here. The abort signal is read again after the steps that take time, and an aborted run gives an
 * empty list instead of an error. JSON library errors met while picking come out as
 * ManifestParsingError.
 */
#include "content_system/internals/generation2/Dependencies.h"

#include "content_system/ManifestRequests.h"
#include "content_system/RawProductInformation.h"
#include "content_system/internals/generation2/ManifestFiles.h"
#include "content_system/internals/generation2/ProductManifest.h"
#include "content_system/internals/multi_cdn/GenericMultiCdnHandler.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "http/HttpRequest.h"
#include "preferences/ConfigPreferences.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unordered_map>

namespace tolvan::content_system::internals::generation2 {

using content_system_base::ManifestParsingError;
using service_library::Logger;

namespace {

constexpr std::uint8_t dependenciesSecureLinkAttempts = 10;
constexpr std::uint32_t dependenciesDefaultMaxFails = 10;

// The interpreter's name goes in first, so its depot leads the result. With the flag set and
// "dependencies" holding "A" and "B", the names are the interpreter, "A", "B"; without the member,
// the interpreter alone.
std::vector<std::string> requiredDependencyNames(const Poco::JSON::Object& manifest, bool scriptInterpreter)
{
    std::vector<std::string> names;
    if (scriptInterpreter) {
        names.push_back(fundamentals::constants::scriptInterpreterName);
    }
    if (manifest.has("dependencies")) {
        // has() is true for a member holding null as well, so this is where "dependencies": null
        // is refused, with a message that shows the manifest.
        verifyGameManifestFieldNotNull("Game manifest", manifest, "dependencies");
        const Poco::JSON::Array::Ptr listed = manifest.getArray("dependencies");
        // getArray gives a null pointer for a member that is not an array; the caller's catch
        // turns this exception into ManifestParsingError.
        if (listed.isNull()) {
            throw Poco::NullPointerException();
        }
        for (const Poco::Dynamic::Var& name : *listed) {
            // extract does not convert, so a number in the list throws instead of becoming a name.
            names.push_back(name.extract<std::string>());
        }
    }
    return names;
}

// Writes the values in the same "{:n}" form as the current system and bitness in the log line, so
// that the two can be compared; no values give an empty text.
template <typename Values>
std::string dependencyConditionNames(const Values& values)
{
    std::vector<std::string> names;
    for (const auto& value : values) {
        names.push_back(fmt::format("{:n}", value));
    }
    return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

std::vector<DependencyDepot> retrieveRequiredDependencyObjects(http::RequestSender& sender,
                                                               const fundamentals::AbortSignal& abortSignal,
                                                               const fundamentals::PauseSignal& pauseSignal,
                                                               const RawProductInformation& information,
                                                               bool scriptInterpreter)
{
    if (abortSignal) {
        return {};
    }
    multi_cdn::GenericMultiCdnHandler handler(sender, abortSignal, pauseSignal, dependenciesSecureLinkAttempts,
                                              dependenciesDefaultMaxFails);
    http::HttpRequest request = createDependenciesMainManifestRequest(
        2, preferences::config_preferences::downloadLastNotPublishedDependencies());
    const QByteArray body = handler.makeRequest(request, request, "Fetch Dependencies repository");
    // Checked before the body is read, so that an aborted fetch ends in an empty list and not in a
    // parsing error.
    if (abortSignal) {
        return {};
    }
    const Poco::SharedPtr<Poco::JSON::Object> repository =
        inflateAndDeserializeManifest(body.toStdString(), "The dependencies repository manifest");
    if (abortSignal) {
        return {};
    }

    try {
        json::verifyFieldNotNull<ManifestParsingError>("Dependencies manifest", *repository, "depots");
        const Poco::JSON::Array::Ptr depots = repository->getArray("depots");
        if (depots.isNull()) {
            throw Poco::NullPointerException();
        }
        std::unordered_map<std::string, DependencyDepot> byId;
        for (const Poco::Dynamic::Var& element : *depots) {
            const Poco::JSON::Object::Ptr object =
                element.isEmpty() ? Poco::JSON::Object::Ptr() : element.extract<Poco::JSON::Object::Ptr>();
            if (object.isNull()) {
                throw Poco::NullPointerException();
            }
            DependencyDepot depot{json::Object::fromPoco(*object)};
            // The key is a copy of its own, so moving the depot into the map cannot empty it.
            const std::string id = depot.dependencyId;
            // The first depot of an id stays; a later one with the same id is dropped.
            byId.try_emplace(id, std::move(depot));
        }

        const std::vector<std::string> names =
            requiredDependencyNames(information.manifest.underlying(), scriptInterpreter);
        const auto bitness = fundamentals::platform::osBitness();
        const auto system = fundamentals::platform::operatingSystem();
        std::vector<DependencyDepot> required;
        for (const std::string& name : names) {
            const auto found = byId.find(name);
            // An unknown name fails the whole call, while a depot that is found but meant for
            // another system or bitness is skipped below with a debug line.
            if (found == byId.end()) {
                throw ManifestParsingError("Unable to find dependency '" + name + "' in dependencies repository!");
            }
            if (depotMatches(found->second, bitness) && depotMatches(found->second, system)) {
                // Copied and not moved, because a repeated name looks up the same entry again.
                required.push_back(found->second);
            } else if (Logger::IsDebugEnabled()) {
                Logger::Debug("Ignoring dependency '{}': its depot, OSes=({}), bitnesses=({}), doesn't match the "
                              "current OS ({:n}) and bitness ({:n}).",
                              name, dependencyConditionNames(found->second.operatingSystems),
                              dependencyConditionNames(found->second.bitnesses), system, bitness);
            }
        }
        return required;
    } catch (const Poco::Exception& error) {
        throw ManifestParsingError("Failed picking required dependencies from manifest", error);
    }
}

}  // namespace tolvan::content_system::internals::generation2
