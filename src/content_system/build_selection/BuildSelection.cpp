/*
 * Reduces a builds list to one build by folding a selector over it. Each public function picks a
 * selector (exact id, or newest with or without the tag preference) and a context sentence, and
 * selectBuild runs them. The selector gets the best build so far and the next candidate and
 * returns the new best, so the order of the list decides ties. Nothing is kept between calls.
 */
#include "content_system/build_selection/BuildSelection.h"

#include "content_system/build_selection/BuildSelectionError.h"
#include "fundamentals/OptionalFormatter.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

#include <functional>

namespace tolvan::content_system::build_selection {

using fundamentals::Optional;

namespace {

using BuildSelector = std::function<Optional<Build>(const Optional<Build>&, const Build&)>;

BuildSelector specificBuildSelector(const Optional<std::string>& branch, std::uint64_t buildId)
{
    // Branch and id are captured by copy, because the returned selector outlives this call.
    return [branch, buildId](const Optional<Build>& best, const Build& candidate) {
        // A mismatch hands back the best so far, so a later match replaces an earlier one and a
        // list without a match ends with no build.
        return candidate.branch == branch && candidate.buildId == buildId ? Optional<Build>(candidate) : best;
    };
}

// Steps of the newest-build rule once the branch matched and a best exists.
Optional<Build> newerBuildByDate(const Optional<Build>& best, const Build& candidate)
{
    // An undated best is final: no later candidate replaces it, dated or not. With dates 3, 5, 5
    // the first 5 wins; an undated build after them would replace it and then stay.
    if (!best->datePublished) {
        return best;
    }
    if (!candidate.datePublished) {
        return candidate;
    }
    return *best->datePublished >= *candidate.datePublished ? best : Optional<Build>(candidate);
}

BuildSelector newestBuildForUpdateSelector(const Optional<std::string>& branch)
{
    return [branch](const Optional<Build>& best, const Build& candidate) {
        if (candidate.branch != branch) {
            return best;
        }
        // The first build of the branch is taken as it is; newerBuildByDate dereferences the best
        // and needs one to exist.
        if (!best) {
            return Optional<Build>(candidate);
        }
        return newerBuildByDate(best, candidate);
    };
}

BuildSelector newestBuildForInstallationSelector(const Optional<std::string>& branch)
{
    return [branch](const Optional<Build>& best, const Build& candidate) {
        if (candidate.branch != branch) {
            return best;
        }
        if (!best) {
            return Optional<Build>(candidate);
        }
        // The tag outranks the date, whichever build comes first in the list: a propagated build
        // of day 1 beats an untagged one of day 3. Dates count only between two builds that are
        // both tagged or both untagged.
        const bool bestPropagated = best->hasTag("propagated");
        const bool candidatePropagated = candidate.hasTag("propagated");
        if (candidatePropagated && !bestPropagated) {
            return Optional<Build>(candidate);
        }
        if (bestPropagated && !candidatePropagated) {
            return best;
        }
        return newerBuildByDate(best, candidate);
    };
}

Build selectBuild(const BuildsList& buildsList, const BuildSelector& selector, const std::string& context)
{
    // Checked ahead of the fold so that an empty list is reported as Invalid and not as
    // NoMatchingBuild.
    if (buildsList.isEmpty() || buildsList.allBuilds().empty()) {
        throw BuildSelectionError("Empty builds list. " + context, RemoteManifestStatus::Invalid);
    }
    try {
        Optional<Build> best;
        for (const Build& build : buildsList.allBuilds()) {
            best = selector(best, build);
        }
        if (best) {
            return *best;
        }
        // The log gets the whole list as JSON, while the exception carries only the context
        // sentence.
        service_library::Logger::Warning("Failed to select builds from:\n{}", buildsList.asJson());
        throw BuildSelectionError("Could not find any build to select. " + context,
                                  RemoteManifestStatus::NoMatchingBuild);
    } catch (const Poco::Exception& error) {
        // A Poco failure while the list is walked or logged keeps its cause and leaves as Invalid,
        // so callers have one exception type to handle for it.
        throw BuildSelectionError(fmt::format("Error selecting build from builds list for product {}. {}",
                                              buildsList.productId().str(), context),
                                  error, RemoteManifestStatus::Invalid);
    }
}

}  // namespace

Build selectBuildForInstallation(const BuildsList& buildsList, const Optional<std::string>& branch,
                                 const Optional<std::uint64_t>& buildId)
{
    const std::string& product = buildsList.productId().str();
    // A wanted id bypasses the tag and date rules, but the branch must still match.
    if (buildId) {
        return selectBuild(
            buildsList, specificBuildSelector(branch, *buildId),
            fmt::format("Installation of product {} with build {} in branch '{:`master`}'", product, *buildId, branch));
    }
    return selectBuild(
        buildsList, newestBuildForInstallationSelector(branch),
        fmt::format("Installation of product {} with newest build in branch '{:`master`}'", product, branch));
}

Build selectBuildForUpdate(const BuildsList& buildsList, const Optional<std::string>& branch,
                           const Optional<std::uint64_t>& buildId)
{
    const std::string& product = buildsList.productId().str();
    if (buildId) {
        return selectBuild(
            buildsList, specificBuildSelector(branch, *buildId),
            fmt::format("Update of product {} to build {} in branch '{:`master`}'", product, *buildId, branch));
    }
    return selectBuild(buildsList, newestBuildForUpdateSelector(branch),
                       fmt::format("Update of product {} to newest build in branch '{:`master`}'", product, branch));
}

}  // namespace tolvan::content_system::build_selection
