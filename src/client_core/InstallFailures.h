#pragma once

#include "fundamentals/ProductId.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/ProductOperationResultWithParam.h"

#include <string>

// What becomes of an install that failed, decided in one place for the install job's end and for
// an install whose job could not be made.
namespace TolvanClient {

enum class InstallFailureOutcome {
    // Not a failure: it succeeded, or a stop or the user ended it (a stop leaves it for the next
    // start, as it is).
    NotAFailure,
    // Time may mend it (the network, a content service that does not answer, a game's file held
    // while the game runs): its stored request stays, and the next start tries it again, at most
    // installNetworkTries starts in a row.
    TriedAgain,
    // Another try cannot mend it: it is told once with its reason, its stored request is forgotten
    // and the user may start it again.
    EndsTheInstall,
};

// The one table, by the failure's result:
//
// | result                                                   | outcome        |
// | Success, ClientShutdown, AbortOnUserRequest,             | NotAFailure    |
// |   FailProductUninstalling (its game's uninstall ended it) |                |
// | FailConnectionProblem (no answer from the network, a CDN) | TriedAgain     |
// | FailGameInSession (a game's file another program holds)  | TriedAgain     |
// | anything else (not owned, no manifest, a refused folder, |                |
// |   no room, a damaged download...)                        | EndsTheInstall |
InstallFailureOutcome installFailureOutcome(tolvan::product_management::ProductOperationResult result);

// How many starts in a row may try an install that fails by the network.
inline constexpr unsigned int installNetworkTries = 3;

struct InstallFailureVerdict {
    InstallFailureOutcome outcome;
    // What the failure line says becomes of it ("it is not tried again: install it again to
    // retry"); empty when it is no failure.
    std::string told;
};

// Counts the result against the product's bound (kept in the per-user settings across starts) and
// answers what becomes of the install: a network failure past its bound ends it too. Each start
// counts once, however often it tries the install again. A success, a failure of another kind or
// the user's own end of the install (its cancel, its game's uninstall) starts the count afresh; a
// stop leaves it.
InstallFailureVerdict judgeInstallFailure(const tolvan::fundamentals::ProductId& productId,
                                          tolvan::product_management::ProductOperationResult result);
// This start of the client: the same text for the process's life, another at every start.
const std::string& thisStartOfTheClient();
// As above, for the start named `start` (thisStartOfTheClient()).
InstallFailureVerdict judgeInstallFailure(const tolvan::fundamentals::ProductId& productId,
                                          tolvan::product_management::ProductOperationResult result,
                                          const std::string& start);

// The result's reason (its "reason" parameter, else the result's name) followed by what the verdict
// told, for the failure's one line.
tolvan::product_management::ProductOperationResultWithParam
withVerdict(tolvan::product_management::ProductOperationResultWithParam result, const InstallFailureVerdict& verdict);
std::string reasonWithVerdict(const std::string& reason, const InstallFailureVerdict& verdict);

}  // namespace TolvanClient
