#pragma once

#include "fundamentals/Language.h"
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

// Why an install's job could not be made (its details, its build or its room asked for before the
// job is made), whichever way the install was asked for.
enum class UnscheduledInstallCause {
    // The store or its CDNs gave no answer: none at all, a time-out, a server error (5xx). Time
    // may mend it.
    Stall,
    // An install the user cannot have: the store says it has no such game for the user (not
    // owned, not sold), lists or offers no build of it, or its folder or the room on its volume
    // refuses it.
    NotForTheUser,
    // Anything else.
    Other,
};

// What becomes of an install whose job could not be made.
enum class UnscheduledInstallOutcome {
    // Its request is stored (now, when it was not) and the next start tries it again, within the
    // bound of installNetworkTries starts in a row.
    StoredAndTriedAgain,
    // The stored request is kept as it is and counts as a try of that bound.
    KeptAndTriedAgain,
    // The stored request is forgotten: no later start tries it.
    Forgotten,
    // Nothing was stored and nothing is: nothing of it runs later.
    NothingStored,
};

// The one table of an install whose job could not be made, by its cause and whether a request of
// it was stored before (an install asked for while no client ran, or one stored while the store
// did not answer):
//
// | cause          | stored before | outcome              |
// | Stall          | any           | StoredAndTriedAgain  |
// | NotForTheUser  | yes           | Forgotten            |
// | NotForTheUser  | no            | NothingStored        |
// | anything else  | yes           | KeptAndTriedAgain    |
// | anything else  | no            | NothingStored        |
//
// Only a stall stores what was not stored: an install the user cannot have never is.
UnscheduledInstallOutcome unscheduledInstallOutcome(UnscheduledInstallCause cause, bool storedBefore);

// The cause of the error being handled (inside its catch), by the error's result as a job's install
// would end with it, and a build selection's status.
UnscheduledInstallCause currentUnscheduledInstallCause();

// An install asked for, as far as its request is stored for a later start.
struct InstallRequest {
    tolvan::fundamentals::ProductId productId;
    std::string name;
    // The games folder it installs into.
    std::string folder;
    tolvan::fundamentals::language::Language language;
};

// Whether a request of the product's install is stored: its state or its target is there. False
// when it cannot be read.
bool installRequestIsStored(const tolvan::fundamentals::ProductId& productId);

// Whether the product waits for its install at a later start: its request is stored as a start
// with no client running stores it (not the set-up of a job being made). False when it cannot be
// read.
bool installRequestWaits(const tolvan::fundamentals::ProductId& productId);

// Stores the install's request as a start with no client running does (the product waits for its
// install, at the next start or at a running client's periodic check of the stored products), with
// the branch its settings hold; true when a request of it is stored now, this one or an earlier
// one. Never throws.
bool storeInstallRequest(const InstallRequest& request);

struct UnscheduledInstallVerdict {
    UnscheduledInstallOutcome outcome;
    // What its line says becomes of it; EndsTheInstall (the caller forgets what is stored) with
    // nothing told for NothingStored, which the caller words for whoever asked.
    InstallFailureVerdict verdict;
};

// What becomes of an install whose job could not be made, by the table above, with its request
// stored where the table says so and its try counted against its bound; `result` is the failure's
// result as a job's install would end with it.
UnscheduledInstallVerdict judgeUnscheduledInstall(const InstallRequest& request, UnscheduledInstallCause cause,
                                                  bool storedBefore,
                                                  tolvan::product_management::ProductOperationResult result);

// As judgeInstallFailure, for an install that counts as a try of its bound whatever its result
// (its stored request kept, or stored for its stall): "it is tried again at the next start, try 1
// of 3", or past the bound its end.
InstallFailureVerdict judgeInstallTry(const tolvan::fundamentals::ProductId& productId);

// The result's reason (its "reason" parameter, else the result's name) followed by what the verdict
// told, for the failure's one line.
tolvan::product_management::ProductOperationResultWithParam
withVerdict(tolvan::product_management::ProductOperationResultWithParam result, const InstallFailureVerdict& verdict);
std::string reasonWithVerdict(const std::string& reason, const InstallFailureVerdict& verdict);

}  // namespace TolvanClient
