/*
 * Prepares one game and asks for its launch, with the slow work on an executor and the decisions
 * in its consumers. Two paths meet in launch(): the start-up path, which may install script
 * dependencies and then settles a promise, and the play-task path, which passes the terms-of-use
 * check. The launch producer blocks on the promise's shared future, so the game starts only after
 * both are through, whichever finishes first. An error on the start-up path travels through that
 * future and comes out as the launch's own failure. processData() has to keep being called, since
 * it runs the consumers that settle the promise and emit the launch.
 */
#include "client_application/SingleGameModeHandler.h"

#include "content_system/ContentPaths.h"
#include "content_system/GlobalDependenciesStore.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system/RepositoryManifest.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProductId.h"
#include "preferences/EulaPreferences.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_modification/ProductContentFileInstaller.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"

#include <Poco/Path.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tolvan::client_application {

using content_system::ProductContents;
using fundamentals::AbortSignal;
using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using scheduling::OperationExecutor;
using service_library::Logger;

namespace {

constexpr const char* eulaRequiredMessage = "Accepting terms of use is required to launch the game.";
constexpr const char* launchFailedMessage =
    "Failed to prepare the requested game for launch. QOV Tolvan will now shutdown.";

// Whether the folder itself (not its sub-folders) holds an installation script "qovgame-*.script".
bool singleGameFolderHasInstallationScript(const std::string& folder)
{
    static const std::string prefix = "qovgame-";
    static const std::string suffix = ".script";
    std::error_code error;
    // With the error code passed in, a missing or unreadable folder gives an empty range instead
    // of an exception, so the answer is then false.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The prefix has 8 characters and the suffix 7, so the shortest match is the 15-character
        // "qovgame-.script". The file type is asked last, only for a name that fits; a folder of
        // such a name does not count.
        if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 && entry.is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

// Whether the stored repository manifest of the product asks for the script interpreter; throws
// when none can be read.
bool singleGameManifestRequiresScriptInterpreter(const ProductId& productId)
{
    content_system::RepositoryManifest manifest(productId, "", "");
    product_storage::tolvan_db::TolvanDb db("::requiresScriptInterpreter");
    db.session() >> sql_fundamentals::noThrowMissingEntity >> manifest;
    db.release();
    // A missing row does not throw in the read above, so it has to be caught here. Returning false
    // instead would read as "no interpreter needed" and keep the caller from searching the
    // installation folder.
    if (manifest.isEmpty()) {
        throw error_handling::TracedError("No repository manifest is stored for the product.");
    }
    return manifest.scriptInterpreter();
}

// Whether the game's installation scripts need the interpreter added to its contents: not when the
// contents already carry it; otherwise as the stored repository manifest says, or, without one,
// whether the installation folder holds a script.
bool singleGameNeedsScriptInterpreter(const ProductContents& contents, const ProductId& productId,
                                      const std::string& installPath, const AbortSignal& abort)
{
    Logger::Debug("Checking if '{}' already has ISI in its dependencies.", productId.str());
    const auto& dependencies = contents.dependencies();
    // False here means that nothing has to be added, not that the game has no scripts: the caller
    // uses the answer only to extend the contents.
    if (std::any_of(dependencies.begin(), dependencies.end(),
                    [](const auto& dependency) { return dependency.isScriptInterpreter(); })) {
        return false;
    }
    // The false of an abort is no real answer; the caller tests the signal again before it
    // installs anything.
    if (abort) {
        return false;
    }
    Logger::Debug("Checking if '{}' requires script interpreter in stored repository manifest.", productId.str());
    try {
        // A manifest that can be read settles the question either way: if it says no, the folder
        // is not searched even when it holds a script. Only an exception leads on to the search
        // below.
        return singleGameManifestRequiresScriptInterpreter(productId);
    } catch (const std::exception& error) {
        Logger::Warning("Failed to read repository manifest for product '{}': {}", productId.str(),
                        error_handling::shortErrorMessage(error));
    }
    if (abort) {
        return false;
    }
    Logger::Debug("Checking if there are any installation scripts in '{}'", installPath);
    return singleGameFolderHasInstallationScript(installPath);
}

// Runs on a worker thread and touches no handler state. Each abort check ends it with a plain
// return, not an error; exceptions pass to the executor's error handler, which hands them on to
// the launch.
void runSingleGameInstallationScripts(const GameReleaseKey& key, const AbortSignal& abort)
{
    const ProductId productId(key);
    const product_management::InstalledProduct product =
        product_management::InstalledProducts::Instance().product(productId);
    if (abort) {
        return;
    }
    // Has to come before the interpreter check, which looks through the dependencies of these
    // contents. They are a local copy that may be extended below.
    ProductContents contents = content_system::deserializeInstalledFiles(
        productId, abort,
        content_system::InstalledFilesDeserializationFlags::ExecutableSupportFiles |
            content_system::InstalledFilesDeserializationFlags::DependencyFiles);
    if (abort) {
        return;
    }
    if (singleGameNeedsScriptInterpreter(contents, productId, product.installPath(), abort)) {
        if (abort) {
            return;
        }
        const auto globals = content_system::retrieveGlobalDependencies();
        const auto interpreter = std::find_if(globals.begin(), globals.end(),
                                              [](const auto& dependency) { return dependency.isScriptInterpreter(); });
        // A missing interpreter is not fatal: the installer still runs with the contents as they
        // were read, and the launch is not held back by it.
        if (interpreter == globals.end()) {
            Logger::Warning("Failed to locate Installation Script Interpreter in global dependencies.");
        } else {
            contents.addDependency(*interpreter);
        }
    }
    if (abort) {
        return;
    }
    const std::string supportFolder =
        content_system::supportPrefix(preferences::Preferences::Instance().supportPath(), productId);
    product_modification::ProductContentFileInstaller installer;
    // The abort signal is not passed on, so the check above is the last place where this function
    // itself reacts to an abort.
    installer.runUpdate(Poco::Path(product.installPath()), Poco::Path(supportFolder),
                        Poco::Path(fundamentals::constants::defaultDependenciesSecurePath), contents,
                        fundamentals::PauseSignal::nonPauseable_, false, false);
}

}  // namespace

// A promise gives out its future only once, so it is turned into a shared one here, and each
// launch takes a copy. This relies on m_initialTasks being declared before m_initialTasksDone, as
// members are initialized in order of declaration.
SingleGameModeHandler::SingleGameModeHandler(ui::LauncherModeProduct product,
                                             fundamentals::Optional<fundamentals::StreamingPlatform> platform,
                                             http::AuthenticatedRequestSender& sender)
    : m_product(std::move(product)), m_platform(std::move(platform)), m_sender(sender),
      m_executor("Single game mode executor", 2), m_initialTasksDone(m_initialTasks.get_future().share())
{
    Logger::Info("Single game mode handler created for product '{}'{:`` on platform {}}.", m_product.releaseKey.str(),
                 m_platform);
}

SingleGameModeHandler::~SingleGameModeHandler()
{
    // A launch still waiting for the initial tasks must not wait for a handler that is gone.
    if (!m_initialTasksSettled) {
        settleInitialTasks(std::make_exception_ptr(
            error_handling::TracedError("The single game mode handler was destroyed before the game was ready.")));
    }
    // Has to follow the settling above: a launch producer blocked in get() does not look at its
    // abort signal, so only a settled promise wakes it.
    m_executor.shutdown();
}

// A null pointer means success. The first outcome wins: setting a promise twice throws, so later
// calls return early. The flag is a plain bool and relies on all callers being on the main thread.
void SingleGameModeHandler::settleInitialTasks(std::exception_ptr error)
{
    if (m_initialTasksSettled) {
        return;
    }
    m_initialTasksSettled = true;
    if (error) {
        m_initialTasks.set_exception(std::move(error));
    } else {
        m_initialTasks.set_value();
    }
}

// Each way out of the start-up work has to settle the promise, the disabled one included;
// otherwise a launch would wait until the handler is destroyed.
void SingleGameModeHandler::startInitialTasks()
{
    if (!preferences::Preferences::Instance().runInstallationScriptInSingleGameMode()) {
        settleInitialTasks(nullptr);
        return;
    }
    // A copy, so that the producer captures no handler pointer and the worker uses nothing of this
    // object.
    const GameReleaseKey key = m_product.releaseKey;
    m_executor.runProducer(
        fmt::format("Run installation scripts for {}", key.str()),
        [key](const AbortSignal& abort) {
            if (!abort) {
                runSingleGameInstallationScripts(key, abort);
            }
            return OperationExecutor::NoProducerReturnValue;
        },
        [this](void*&&) { settleInitialTasks(nullptr); },
        [this](const std::exception& error) {
            // The handler runs while the failure is being handled: the launch raises that very
            // error again, of its own type.
            std::exception_ptr failure = std::current_exception();
            // Without a current exception only the text can be kept, and the launch then sees a
            // TracedError in place of the original type.
            if (!failure) {
                failure = std::make_exception_ptr(error_handling::TracedError(error.what()));
            }
            settleInitialTasks(std::move(failure));
        });
}

void SingleGameModeHandler::handlePlayTask(const sql_fundamentals::PlayTask& playTask)
{
    // Stored before any branch, because the launch consumer reads it much later, possibly after
    // the user has answered the terms-of-use screen.
    m_playTask = playTask;
    Logger::Info("Handling play task {{{}}} in single game mode.", playTask);
    const GameReleaseKey& key = m_product.releaseKey;
    if (preferences::Preferences::Instance().autoAcceptEulaInSingleGameMode()) {
        Logger::Info("Auto-accepting EULA for product '{}'.", key.str());
        // Takes the same route as a user's answer, so the automatic acceptance is cached too and
        // the launch follows from there.
        evaluateEulaResponse(key, true);
        return;
    }
    if (preferences::eula_preferences::isEulaAccepted(key)) {
        launch();
        return;
    }
    // Nothing more happens until evaluateEulaResponse() is called with the answer.
    emit showEulaScreen(key);
}

void SingleGameModeHandler::evaluateEulaResponse(const GameReleaseKey& key, bool accepted)
{
    Logger::Info("Received EULA response for product '{}' with value '{}'.", key.str(), accepted);
    // Recorded before the branch, so a refusal is passed to the cache as well as an acceptance.
    preferences::eula_preferences::cacheEulaResponse(key, accepted);
    if (accepted) {
        launch();
        return;
    }
    emit failed(error_handling::NonRecoverableErrorNotification(eulaRequiredMessage));
}

// The wait belongs on a worker: the consumer that settles the promise runs from processData() on
// the main thread, so blocking that thread here would leave the promise unsettled for good.
void SingleGameModeHandler::launch()
{
    const GameReleaseKey key = m_product.releaseKey;
    m_executor.runProducer(
        fmt::format("Wait for update to finish and launch {}", key.str()),
        [done = m_initialTasksDone](const AbortSignal& abort) {
            if (!abort) {
                // Returns at once when the work is already done. If the promise holds an error,
                // get() throws it again here, which sends the launch to its error handler instead
                // of the consumer.
                done.get();
            }
            return OperationExecutor::NoProducerReturnValue;
        },
        [this, key](void*&&) {
            // evaluateEulaResponse() is a public slot and can lead here before any play task has
            // arrived; the check keeps the empty optional from being dereferenced below.
            if (!m_playTask) {
                const error_handling::TracedError missing("No play task was handed over for the game.");
                Logger::Error("Cannot launch '{}' in single game mode: {}", key.str(), missing.message());
                emit failed(error_handling::NonRecoverableErrorNotification(launchFailedMessage, missing));
                return;
            }
            emit launchGame(key, *m_playTask, m_product.gameParameters);
        },
        [this](const std::exception& error) {
            emit failed(error_handling::NonRecoverableErrorNotification(launchFailedMessage, error));
        });
}

void SingleGameModeHandler::processData()
{
    // With scripts enabled, a launch needs this for two steps in turn: first the start-up consumer
    // settles the promise, then, once the waiting producer has finished, the launch consumer emits
    // launchGame.
    m_executor.runConsumers();
}

}  // namespace tolvan::client_application
