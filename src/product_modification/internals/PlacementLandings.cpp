#include "product_modification/internals/PlacementLandings.h"

#include "content_system/ProductContents.h"
#include "content_system_base/ClientOwnFiles.h"
#include "content_system_base/ProductContentFile.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/UnsafePathError.h"
#include "product_modification/internals/ContainedPaths.h"
#include "product_modification/internals/ProductPaths.h"
#include "threads/BoundedTasks.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::product_modification::internals {
namespace {

using content_system_base::ProductContentFile;

// As many links as the kernel follows on one path.
constexpr int landingLinkLimit = 40;

// The links a build makes, by their place in the game folder (resolved as named), with their targets.
using LandingLinks = std::map<std::string, std::string>;

std::string landingJoined(const std::vector<std::string>& steps, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t index = from; index < to; ++index) {
        text += (text.empty() ? "" : "/") + steps[index];
    }
    return text;
}

// Where a name lands once the build's own links among its folders are followed; none when one of
// them leads out of the game folder, the name climbs above it or names it, or the links go on
// beyond the limit.
std::optional<std::string> landingThroughBuildLinks(const LandingLinks& links, const std::string& name)
{
    std::string current = name;
    for (int followed = 0; followed <= landingLinkLimit; ++followed) {
        std::vector<std::string> steps;
        if (!fundamentals::path_algorithms::appendResolvedSteps(current, "/", steps) || steps.empty()) {
            return std::nullopt;
        }
        bool replaced = false;
        for (std::size_t count = 1; count < steps.size() && !replaced; ++count) {
            const auto link = links.find(landingJoined(steps, 0, count));
            if (link == links.end()) {
                continue;
            }
            if (link->second.empty() || link->second.front() == '/') {
                return std::nullopt;
            }
            current = landingJoined(steps, 0, count - 1);
            current += (current.empty() ? "" : "/") + link->second + "/" + landingJoined(steps, count, steps.size());
            replaced = true;
        }
        if (!replaced) {
            return landingJoined(steps, 0, steps.size());
        }
    }
    return std::nullopt;
}

// The build's links by where each is made: a link named below another link of the build is made
// where that one leads (s/t with s -> Contents is made at Contents/t), found by following the links
// known so far until nothing moves. A link whose own place cannot be told keeps its name: the
// link itself is an entry judged as every other, which then refuses the build.
LandingLinks landingLinksWhereTheyLand(const LandingLinks& named)
{
    LandingLinks landed = named;
    for (int round = 0; round <= landingLinkLimit; ++round) {
        LandingLinks next;
        for (const auto& [name, target] : named) {
            next[landingThroughBuildLinks(landed, name).value_or(name)] = target;
        }
        if (next == landed) {
            break;
        }
        landed = std::move(next);
    }
    return landed;
}

template <typename Visit>
void forEachLandingFile(const content_system::ProductContents& contents, const Visit& visit)
{
    for (auto group = contents.begin(); group != contents.end(); ++group) {
        for (const auto& file : *group) {
            if (file) {
                visit(group.productId(), *file);
            }
        }
    }
}

// Entries that the placement puts at their own name; containers and patches are unpacked and
// applied by the download, extras go to their own folder.
bool landsByItsName(const ProductContentFile& file)
{
    return dynamic_cast<const content_system_base::SmallFilesContainer*>(&file) == nullptr &&
           dynamic_cast<const content_system_base::DiffPatchFile*>(&file) == nullptr &&
           dynamic_cast<const content_system_base::ExtraFile*>(&file) == nullptr;
}

struct LandingEntry {
    // A copy: the contents tell the product of a group by value.
    fundamentals::ProductId productId;
    const ProductContentFile* file;
};

// Judges the entries below `root` side by side: a judgement only looks (placeOfPath creates
// nothing), and one build's entries are many, each a few status calls. Each thread walks with
// folders of its own, fewer kept open each so that all of them keep no more than one walk did.
// The first entry in the build's order that fails is the one refused, as one by one; entries after
// a failure are not judged (a refused build would otherwise build a refusal for each). Answers how
// many steps of the walks were no plain folder (FoldersBelowRoot::stepsNotPlain).
std::size_t judgeSideBySide(const PlacementRoots& roots, const std::string& root,
                            const std::vector<LandingEntry>& entries,
                            const std::function<void(file_system::FoldersBelowRoot&, const LandingEntry&)>& judge)
{
    // Nothing to judge names no root (an extras download has no game folder).
    if (entries.empty()) {
        return 0;
    }
    const std::size_t walkers = threads::fileLookThreads();
    const std::size_t kept = std::max<std::size_t>(4, file_system::FoldersBelowRoot::defaultKeptFolders / walkers);
    std::vector<std::unique_ptr<file_system::FoldersBelowRoot>> walks;
    walks.reserve(walkers);
    for (std::size_t thread = 0; thread < walkers; ++thread) {
        walks.push_back(roots.another(root, kept));
    }
    std::vector<std::exception_ptr> failures(entries.size());
    std::atomic<std::size_t> firstFailed{entries.size()};
    threads::forEachFileLookOnThreads(entries.size(), walkers, [&](std::size_t thread, std::size_t index) {
        if (index > firstFailed.load()) {
            return;
        }
        try {
            judge(*walks[thread], entries[index]);
        } catch (...) {
            failures[index] = std::current_exception();
            std::size_t first = firstFailed.load();
            while (index < first && !firstFailed.compare_exchange_weak(first, index)) {
            }
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    std::size_t notPlain = 0;
    for (const auto& walk : walks) {
        notPlain += walk->stepsNotPlain();
    }
    return notPlain;
}

}  // namespace

LandingWays refuseUnsafeLandings(const PlacementFolders& folders, const content_system::ProductContents& target,
                                 const content_system::ProductContents& downloaded, PlacementRoots& roots)
{
    LandingLinks named;
    forEachLandingFile(target, [&named](const fundamentals::ProductId&, const ProductContentFile& file) {
        if (const auto* link = dynamic_cast<const content_system_base::SymbolicLink*>(&file)) {
            std::vector<std::string> steps;
            if (fundamentals::path_algorithms::appendResolvedSteps(file.installPathFileName(), "/", steps)) {
                named[landingJoined(steps, 0, steps.size())] = link->targetPath;
            }
        }
    });
    const LandingLinks links = landingLinksWhereTheyLand(named);
    const std::string& game = folders.installationPath;
    std::vector<LandingEntry> landing;
    forEachLandingFile(target, [&](const fundamentals::ProductId& productId, const ProductContentFile& file) {
        // An extras download names no game folder: nothing of it lands in one.
        if (!game.empty() && landsByItsName(file) && installedRoot(folders, productId, file, false) == game) {
            landing.push_back({productId, &file});
        }
    });
    // A link of the build that no entry's way passes changes no entry's place.
    std::atomic<std::size_t> throughBuildLinks{0};
    std::size_t notPlain = judgeSideBySide(
        roots, game, landing, [&](file_system::FoldersBelowRoot& gameFolders, const LandingEntry& entry) {
            const std::string& name = entry.file->installPathFileName();
            const std::string named = joinInside(game, name, game);
            try {
                const auto landed = landingThroughBuildLinks(links, name);
                if (!landed) {
                    throw fundamentals::UnsafePathError(game, named,
                                                        "it lies below a link of the build that leads out of the game "
                                                        "folder");
                }
                if (!links.empty() && landingThroughBuildLinks({}, name) != landed) {
                    throughBuildLinks.fetch_add(1);
                }
                // Judged again, folder by folder, as each entry is placed.
                const std::string place = gameFolders.placeOfPath(file_system::Path(game + "/" + *landed),
                                                                  file_system::FoldersBelowRoot::LastFolder::LookedAt);
                if (content_system_base::gameFolderPlaceOf(place) != content_system_base::GameFolderPlace::GameFile) {
                    throw fundamentals::UnsafePathError(game, named,
                                                        "it lands at '" + place +
                                                            "' through a link, among the files the client keeps for "
                                                            "itself");
                }
            } catch (const fundamentals::UnsafePathError& error) {
                throwUnsafePlacement(error, name, game);
            }
        });
    notPlain += throughBuildLinks.load();
    if (folders.downloadRoot.empty()) {
        return notPlain == 0 ? LandingWays::Plain : LandingWays::NotPlain;
    }
    std::vector<LandingEntry> downloadedFiles;
    forEachLandingFile(downloaded, [&](const fundamentals::ProductId& productId, const ProductContentFile& file) {
        if (dynamic_cast<const content_system_base::GameFile*>(&file) != nullptr) {
            downloadedFiles.push_back({productId, &file});
        }
    });
    notPlain += judgeSideBySide(roots, folders.downloadRoot, downloadedFiles,
                                [&](file_system::FoldersBelowRoot& downloads, const LandingEntry& entry) {
                                    try {
                                        (void)downloads.placeOfPath(
                                            file_system::Path(downloadedSource(folders, entry.productId, *entry.file)),
                                            file_system::FoldersBelowRoot::LastFolder::LookedAt);
                                    } catch (const fundamentals::UnsafePathError& error) {
                                        throwUnsafePlacement(error, entry.file->installPathFileName(), game);
                                    }
                                });
    return notPlain == 0 ? LandingWays::Plain : LandingWays::NotPlain;
}

}  // namespace tolvan::product_modification::internals
