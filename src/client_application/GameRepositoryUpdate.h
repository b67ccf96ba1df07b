#pragma once

#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ReturnCode.h"
#include "offline_products/ProjectJson.h"

#include <set>
#include <vector>

namespace tolvan::client_application {

// What the headless repository update is asked to do: which installed base product, from which
// repository folder, into which language, with which DLCs (none given: the whole family the main
// database knows).
struct GameRepositoryRequest {
    fundamentals::ProductId productId;
    file_system::Path repositoryPath;
    fundamentals::language::Language language;
    fundamentals::Optional<std::vector<fundamentals::ProductId>> dlcs;
};

// The repository's "project.json", or empty (after its error line) when it is missing, unreadable,
// no JSON object or no valid description, or when the abort signal is set.
fundamentals::Optional<offline_products::ProjectJson>
readGameRepositoryDescription(const fundamentals::ProductId& productId, const file_system::Path& repositoryDirectory,
                              const fundamentals::AbortSignal& abortSignal);

// The products whose depots take part: the product with the given DLCs, or with its family as the
// main database records it.
std::set<fundamentals::ProductId>
gameRepositoryIncludeSet(const fundamentals::ProductId& productId,
                         const fundamentals::Optional<std::vector<fundamentals::ProductId>>& dlcs);

// The whole workflow: checks the product and the repository, switches the files and records the
// product (with its new language) and its installed files again when the setting allows. Holds the
// game's files (refusing launches) and then the product's lock from the first changed file to the
// last written row, and reads the game's record again under both, so no uninstall, launch or job
// changes the game meanwhile. Returns Successful, UnknownProductId (not installed, or its uninstall
// holds or marked it: nothing is changed), BusyMutex (a process runs from the game's folder, a
// launch or another change of it is under way, or its record names another folder now: nothing
// is changed) or OfflineProductNotFound (no usable description, another product's, or a depot
// folder outside the repository); file and database failures are thrown.
fundamentals::ReturnCode updateGameFromRepository(const GameRepositoryRequest& request,
                                                  const fundamentals::AbortSignal& abortSignal);

}  // namespace tolvan::client_application
