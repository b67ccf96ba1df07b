/*
 * Carries out one command given on the command line and returns the process's exit status. The
 * repository update checks its options and then hands over to an application object, whose result
 * becomes the status. An install is only recorded, for the next client start to pick up, while the
 * DLC and external patch commands open the stores for the length of one call. Refusals and
 * failures are logged, and some are also printed to stderr for the user.
 */
#include "app/OneShotCommands.h"

#include "app/UpdateGameFromRepositoryApplication.h"
#include "client_application/SingleInstance.h"
#include "client_core/job_list/AddProductToInstallWithSerialize.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "commandline_tolvan/CommandLineAnswers.h"
#include "error_handling/TracedError.h"
#include "etags_caching/ETagsDb.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/UnknownLanguageError.h"
#include "offline_products/ProductImportation.h"
#include "preferences/Preferences.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/Logger.h"

#include <fmt/core.h>

#include <cstdio>
#include <exception>
#include <vector>

namespace tolvan::client_application {

using fundamentals::ProductId;
using service_library::Logger;

namespace {

// The job-list store, the client's ETag cache and the main database for one command; the store is
// withdrawn again however the command ends.
class OneShotStores {
public:
    // The main database comes last, so a command's body begins with all three prepared.
    OneShotStores()
    {
        TolvanClient::StorageDBSerializer::Start();
        etags_caching::prepareETagsDbOrGoWithout(fundamentals::constants::clientETagsDbFilenameSuffix);
        data::initializeTolvanDb();
    }
    ~OneShotStores() { TolvanClient::StorageDBSerializer::Shutdown(); }
    OneShotStores(const OneShotStores&) = delete;
    OneShotStores& operator=(const OneShotStores&) = delete;
};

}  // namespace

// All checks come before the application is built, so a refused command ends with 1 without
// starting the update. Language and DLCs may be left out; the application then receives an empty
// Optional for them.
int runGameRepositoryUpdateCommand(const commandline_tolvan::CmdlineOptionsTolvan& options, InstanceLock& lock)
{
    if (isOtherInstanceRunning(lock)) {
        // Both would change the game's files: the user reads why nothing ran, as for every refusal.
        Logger::Error("The game repository update cannot run while another client is running.");
        fmt::print(stderr, "tolvan-client: updateGameFromRepository cannot run while a client is running, as both "
                           "would change the game's files; quit the client first (tolvan-client "
                           "--command=shutdown), then give the command again\n");
        return 1;
    }
    const auto& productId = options.productId();
    const auto& repositoryPath = options.repositoryPath();
    // An empty path is refused like a missing one. The tests run left to right, so the path is
    // read only once it is known to be there.
    if (!productId || !repositoryPath || repositoryPath->empty()) {
        Logger::Error("command=updateGameFromRepository: the gameId and repositoryPath parameters are required.");
        return 1;
    }
    if (const auto mistake = commandline_tolvan::gameIdMistake(
            commandline_tolvan::command_strings::updateGameFromRepository, *productId)) {
        Logger::Error("command=updateGameFromRepository: {}", *mistake);
        fmt::print(stderr, "tolvan-client: {}\n", *mistake);
        return 1;
    }
    fundamentals::Optional<fundamentals::language::Language> language;
    if (options.language()) {
        try {
            // The constructor throws for a code it does not know. Only that error becomes a
            // refusal; others leave the function.
            language.emplace(*options.language());
        } catch (const fundamentals::language::UnknownLanguageError&) {
            Logger::Error("command=updateGameFromRepository: the language '{}' is not known.", *options.language());
            return 1;
        }
    }
    fundamentals::Optional<std::vector<ProductId>> dlcs;
    if (options.dlcIds()) {
        // Made before the loop, so an option given without IDs yields an empty list, which differs
        // from the option being absent.
        dlcs.emplace();
        for (const auto& id : *options.dlcIds()) {
            // One bad ID refuses the whole command: for "1, x, 3" it stops at "x" and the update
            // never starts with part of the list.
            if (!commandline_tolvan::isProductId(id)) {
                Logger::Error("command=updateGameFromRepository: the dlcId '{}' is not a product ID.", id);
                return 1;
            }
            dlcs->emplace_back(id);
        }
    }
    const file_system::Path repository =
        file_system::Path(*repositoryPath).normalized(file_system::Path::NormalizationFlags::None);
    UpdateGameFromRepositoryApplication application(ProductId(*productId), repository, language, std::move(dlcs));
    return application.execute();
}

// Values left out are filled from the preferences: the library folder and the preferred game
// language. Branch and password are passed on as given, set or not.
int runInstallGameCommand(const std::string& productId, const fundamentals::Optional<std::string>& installDir,
                          const fundamentals::Optional<std::string>& language,
                          const fundamentals::Optional<std::string>& gameName,
                          const fundamentals::Optional<std::string>& branch,
                          const fundamentals::Optional<std::string>& branchPassword)
{
    auto& settings = preferences::Preferences::Instance();
    const std::string folder = installDir ? *installDir : settings.libraryPath();
    const std::string code = language ? *language : settings.preferredGameLanguage().code();
    // The command line asks for the name (usageMistake); "product <id>" as the library says of a
    // game it has no name of, never before the main database is checked.
    const std::string name = gameName ? *gameName : "product " + productId;
    using Result = offline_products::AddOfflineProductResult;
    const Result result = addProductToInstallWithSerialize(productId, folder, code, name, branch, branchPassword);
    // For the terminal only, where control characters in a name could change what is displayed;
    // the job was recorded with the name as given.
    const std::string shown = fundamentals::string_algorithms::escapeControlCharacters(name);
    // Both results are treated as a refusal with status 1, worded so that it fits an installed
    // game as well as one still waiting.
    if (result == Result::ProductAlreadyAdded || result == Result::OverwriteOldProduct) {
        Logger::Error("Product {} already installed.", productId);
        fmt::print(stderr, "tolvan-client: {} (product {}) is installed or waits for its install already\n", shown,
                   productId);
        return 1;
    }
    if (result == Result::OK) {
        Logger::Info("InstallGame Command succeed");
        // No client runs to take the command: the user learns when it takes effect.
        fmt::print("No client is running: the install of {} (product {}) starts with the next client start.\n", shown,
                   productId);
        // 0 means the install was recorded, not that the game is installed.
        return 0;
    }
    // Any result not handled above ends here, so a new enum value counts as a failure until it
    // gets its own branch.
    Logger::Error("InstallGame Command failed");
    fmt::print(stderr, "tolvan-client: the install of {} (product {}) could not be recorded (see the log)\n", shown,
               productId);
    return 1;
}

int runInstalledDlcCommand(const std::string& productId, const std::string& dlcId)
{
    try {
        // Inside the try, so an exception while the stores are opened also ends as status 1. It
        // needs a name although nothing reads it: a temporary would be destroyed at once, before
        // the command runs. On an exception from the command, the stores are withdrawn before the
        // handler logs.
        const OneShotStores stores;
        return offline_products::processDlcInstalledCommand(ProductId(productId), ProductId(dlcId)) ? 0 : 1;
    } catch (const std::exception& error) {
        Logger::Error("Fail during handling installedDLC command, productId {}, dlcId {}. {}", productId, dlcId,
                      error.what());
        return 1;
    }
}

// Unlike the DLC command, this one lets exceptions through, so the caller must turn them into an
// exit status.
int runGamePatchedExternallyCommand(const fundamentals::Optional<std::string>& productId)
{
    const OneShotStores stores;
    if (!productId) {
        // Leaves through the destructor of stores, which shuts the job-list store down before the
        // caller sees the error.
        throw error_handling::TracedError("command=gamePatchedExternally: missing gameId parameter");
    }
    return offline_products::processGamePatchedExternallyCommand(ProductId(*productId)) ? 0 : 1;
}

}  // namespace tolvan::client_application
