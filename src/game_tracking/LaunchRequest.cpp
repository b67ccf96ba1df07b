/*
 * Holds the values for starting a play task, works out the directory it starts in and renders a
 * short text, which the stream operator reuses.
 */
#include "game_tracking/LaunchRequest.h"

#include "fundamentals/PathAlgorithms.h"

#include <fmt/format.h>

#include <ostream>
#include <utility>

namespace tolvan::game_tracking {

// Parameters and members share names: inside std::move the parameter is meant, and each one is
// moved from just once.
LaunchRequest::LaunchRequest(offline_products::LaunchAction launchAction, fundamentals::GameReleaseKey releaseKey,
                             std::string installFolder, fundamentals::Optional<unsigned long long> buildId,
                             fundamentals::language::Language language, std::string gameName,
                             std::string screenshotFolder)
    : launchAction(std::move(launchAction)), releaseKey(std::move(releaseKey)), installFolder(std::move(installFolder)),
      buildId(buildId), language(std::move(language)), gameName(std::move(gameName)),
      screenshotFolder(std::move(screenshotFolder))
{
}

std::string LaunchRequest::absoluteWorkingDirectory() const
{
    const auto& directory = launchAction.workingDirectory;
    if (directory.empty()) {
        return installFolder;
    }
    // Reached only with a non-empty string, as front() requires. A leading slash marks an absolute
    // path: with the install folder /games/a, '/opt/b' stays as it is while 'bin' is joined to
    // /games/a.
    if (directory.front() == '/') {
        return directory;
    }
    return fundamentals::path_algorithms::appendPath(installFolder, directory);
}

// The build id, language, game name and screenshot folder are left out of the text.
std::string toText(const LaunchRequest& request)
{
    return fmt::format("LaunchRequest(key: {}, task: {}, path: '{}', arguments: '{}', folder: '{}')",
                       request.releaseKey.str(), request.launchAction.name, request.launchAction.path,
                       request.launchAction.arguments, request.installFolder);
}

std::ostream& operator<<(std::ostream& stream, const LaunchRequest& request)
{
    return stream << toText(request);
}

}  // namespace tolvan::game_tracking
