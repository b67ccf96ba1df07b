/*
 * Turns a request for local game pieces into database reads and calls to the puller environment,
 * with one visit per piece type. getDataFor hands the collection to pullWithBulkPassFirst,
 * together with the batch retriever type and this object as the visitor. A visit typically takes a
 * product id or user id, builds an entity keyed by it, loads it through readLocalEntityIfStored
 * and copies the result into the piece. A visit that returns without setValue leaves the piece
 * unanswered, while one that sets an empty value answers that there is nothing.
 */
#include "user_library/pullers/LocalPiecesPuller.h"

#include "cloud_storage/CloudSynchronization.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuePosting.h"
#include "content_system/BuildsList.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "game_tracking/GameTrackerInterface.h"
#include "product_management/InstalledProduct.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductOperationResults.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/DiskSizeEntity.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ProductPurchaseDate.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "user_library/ProductOperationResultStorage.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/SubscriptionRelease.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/JsonGamePieceInputs.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/BatchLocalPiecesRetriever.h"

#include <Poco/Dynamic/Var.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan::user_library::internals {

namespace {

using fundamentals::Optional;

// Guards what applies to Qov releases alone: disk sizes are answered only for these, and feature
// settings give other platforms fewer fields.
bool isOwnPlatformLocalPiece(const GamePiece& piece)
{
    return piece.key().platform() == fundamentals::known_platform::Qov;
}

// On false nothing is loaded, and the entity keeps the state it was constructed with. The visits
// for local state and errors rely on that: they ignore the result and read the entity anyway.
bool readLocalEntityIfStored(sql_fundamentals::DatabaseSession& session, sql_fundamentals::Entity& entity)
{
    if (!entity.exists(session)) {
        return false;
    }
    session >> entity;
    return true;
}

// The installed product of the release, when it is the store's own and installed.
Optional<product_management::InstalledProduct> localInstalledProductOf(PullerEnvironmentInterface& environment,
                                                                       const GamePiece& piece)
{
    const auto productId = fundamentals::tryToProductId(piece.key());
    // A release that does not map to a product id cannot match an installed product, so the list
    // is not even fetched for it.
    if (!productId.hasValue()) {
        return fundamentals::nullOpt;
    }
    // The list is a local copy, fetched anew for each piece and searched from the start.
    auto installed = environment.installedProductsFiller()();
    const auto found =
        std::find_if(installed.begin(), installed.end(), [&](const product_management::InstalledProduct& product) {
            return product.productId() == *productId;
        });
    if (found == installed.end()) {
        return fundamentals::nullOpt;
    }
    // The element can be moved from because the list is local and ends with this call.
    return std::move(*found);
}

// Asks the store's disk-size import for the release; nothing is posted while its queue is not
// there.
void queueDiskSizeImport(const fundamentals::GameReleaseKey& key)
{
    communication::postToRegisteredQueue(communication::MessageQueueId::DiskSizeImport, key);
}

// The cast drops fractions of a second: a time 1999 ms after the epoch gives 1.
long long localEpochSeconds(const std::chrono::system_clock::time_point& time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

// Only references are kept, so the signal, the environment and the session must outlive the
// puller.
LocalPiecesPuller::LocalPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                     PullerEnvironmentInterface& environment,
                                     sql_fundamentals::DatabaseSession& session)
    : m_abortSignal(abortSignal), m_environment(environment), m_session(session)
{
}

void LocalPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // The class is final, so naming it in typeid gives the same type as typeid(*this) would.
    pullWithBulkPassFirst<BatchLocalPiecesRetriever>(collection, listener, *this, typeid(LocalPiecesPuller),
                                                     m_abortSignal, m_session, m_environment);
}

// The provider is asked on each call, so a change of user shows from the next piece that needs the
// id.
unsigned long long LocalPiecesPuller::currentUserId() const
{
    return m_environment.userIdProvider()();
}

void LocalPiecesPuller::visit(LocalStateGamePiece& piece)
{
    const auto productId = fundamentals::tryToProductId(piece.key());
    // Without a product id the piece gets no value at all, unlike in the visits that set nullOpt.
    if (!productId.hasValue()) {
        return;
    }
    // A product without a row is neither installed nor being changed.
    product_modification::ProductState state(*productId);
    // The result can be ignored, because a state that was not loaded still answers with its
    // initial values.
    readLocalEntityIfStored(m_session, state);
    piece.setValue(state.installationState(), state.operationState());
}

void LocalPiecesPuller::visit(InstallationDateGamePiece& piece)
{
    const auto installed = localInstalledProductOf(m_environment, piece);
    // The order matters: the date may be looked at only once the product is known to exist. A
    // missing product and a product without a date give the same empty answer.
    if (!installed.hasValue() || !installed->installationDate().hasValue()) {
        piece.setValue(fundamentals::nullOpt);
        return;
    }
    piece.setValue(*installed->installationDate());
}

void LocalPiecesPuller::visit(CurrentVersionGamePiece& piece)
{
    const auto installed = localInstalledProductOf(m_environment, piece);
    if (!installed.hasValue()) {
        piece.setValue(fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt);
        return;
    }
    // This refers into installed, so it is valid only as long as that local is.
    const auto& build = installed->buildIdentification;
    Optional<std::string> versionName;
    // Only the version name depends on the builds list. If reading it throws, the name stays empty
    // and the piece still gets its build id and language.
    try {
        content_system::BuildsList builds(build.productId);
        // Testing the build id first saves the database read when there is none and guards the
        // dereference below.
        if (build.buildId.hasValue() && readLocalEntityIfStored(m_session, builds)) {
            const auto found = builds.firstBuild(static_cast<std::uint64_t>(*build.buildId));
            // A build id that the stored list does not contain also leaves the name empty.
            if (found.hasValue()) {
                versionName = found->versionName;
            }
        }
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error while getting buildlist for productId {}. Error: {}",
                                       build.productId.str(), error.what());
    }
    piece.setValue(build.buildId, versionName, Optional<fundamentals::language::Language>(build.language));
}

void LocalPiecesPuller::visit(DiskSizeGamePiece& piece)
{
    // Releases of other platforms are left unset here, not answered with an empty size.
    if (!isOwnPlatformLocalPiece(piece)) {
        return;
    }
    product_storage::DiskSizeEntity stored(piece.key());
    m_session >> stored;
    piece.setValue(DiskSizeGamePieceValue(DiskSizeImportState::Success, stored.diskSize(), stored.diskDrive()));
    // The piece has its answer by now and does not wait for the import: without a stored size it
    // goes out with an empty one.
    if (!stored.diskSize().hasValue()) {
        queueDiskSizeImport(piece.key());
    }
}

void LocalPiecesPuller::visit(DelayedUpdateGamePiece& piece)
{
    const auto productId = fundamentals::tryToProductId(piece.key());
    // No product id and no stored row both mean that no delayed update is known, and both are
    // answered with an explicit empty value.
    if (!productId.hasValue()) {
        piece.setValue(fundamentals::nullOpt);
        return;
    }
    product_update_delaying::DelayedAutoUpdate stored(*productId);
    if (!readLocalEntityIfStored(m_session, stored)) {
        piece.setValue(fundamentals::nullOpt);
        return;
    }
    piece.setValue(stored);
}

void LocalPiecesPuller::visit(AvailableFeaturesGamePiece& piece)
{
    const auto productId = fundamentals::tryToProductId(piece.key());
    if (!productId.hasValue()) {
        return;
    }
    // This base set needs no more than a product id, so it is given before the configuration is
    // read. If none is stored, the piece leaves this visit with exactly these nine features.
    piece.setValue(AvailableFeatures::ChangeBuild | AvailableFeatures::ChangeDlcs | AvailableFeatures::ChangeBranch |
                   AvailableFeatures::ChangeLanguage | AvailableFeatures::ShowInstallationFolder |
                   AvailableFeatures::ImportFolder | AvailableFeatures::Verify |
                   AvailableFeatures::ShowScreenshotsFolder | AvailableFeatures::DownloadGoodies);
    product_management::ProductConfiguration configuration(*productId);
    if (!readLocalEntityIfStored(m_session, configuration)) {
        // Unsealed: the next pullers complete what the configuration would have told.
        return;
    }
    // These features join the base set instead of replacing it, and the seal comes last so that it
    // covers both.
    piece.value()->addFeatures(featuresFromProductConfiguration(configuration));
    piece.value()->seal();
}

void LocalPiecesPuller::visit(FeatureSettingsGamePiece& piece)
{
    // Generic releases get their settings from GenericGamesPiecesPuller, so the piece stays unset
    // here.
    if (piece.key().platform() == fundamentals::known_platform::Generic) {
        return;
    }
    // This must come before the play task query, which takes the id back from the piece.
    piece.setUserId(currentUserId());
    const auto settings = product_management::ProductSettings::storedSettingsOrDefault(piece.key(), m_session);
    sql_fundamentals::UserPlayTasks playTasks(piece.key(), piece.userId());
    m_session >> playTasks;
    FeatureSettingsGamePiece::Value value;
    value.playTasks = playTasks.playTasks();
    value.playTasksEnabled = settings.customLaunchParameters;
    // Releases of other platforms get only the play tasks and their switch; for them the seven
    // fields below keep the defaults of Value.
    if (isOwnPlatformLocalPiece(piece)) {
        value.selectedBuildId = settings.selectedBuildId;
        value.selectedBranch = settings.selectedBranch;
        value.branchPassword = settings.branchPassword;
        value.autoUpdateEnabled = settings.autoUpdateEnabled;
        value.cloudStorageEnabled = settings.cloudStorageEnabled;
        value.overlayEnabled = settings.overlayEnabled;
        value.desktopShortcut = settings.desktopShortcut;
    }
    piece.setValue(value);
}

// Collects errors from two sources, the cloud synchronization first and the operation results
// after it. The value is set on both paths, so a release without a product id or without errors
// gets an empty list and not an unset piece.
void LocalPiecesPuller::visit(ErrorsGamePiece& piece)
{
    std::vector<ErrorsGamePiece::ErrorValue> errors;
    const auto productId = fundamentals::tryToProductId(piece.key());
    if (productId.hasValue()) {
        cloud_storage::CloudSynchronization synchronization(*productId);
        // Without a stored row, the check below runs on the synchronization as it was constructed.
        readLocalEntityIfStored(m_session, synchronization);
        if (synchronization.hasLastSyncFailed()) {
            ErrorsGamePiece::ErrorValue error{product_management::ProductOperationError::CloudSyncFailure, {}};
            error.errorData["operationType"] = std::string("cloudSync");
            error.errorData["lastFailure"] = localEpochSeconds(*synchronization.lastFailure());
            // An empty Var tells that no successful synchronization is on record. Wrapping both
            // branches in Var gives the conditional operator one common type.
            error.errorData["lastSuccess"] = synchronization.lastSuccess().hasValue()
                                                 ? Poco::Dynamic::Var(localEpochSeconds(*synchronization.lastSuccess()))
                                                 : Poco::Dynamic::Var();
            errors.push_back(std::move(error));
        }
        const auto results = ProductOperationResultStorage::Instance().resultsForGame(piece.key());
        if (results.hasValue()) {
            for (const auto& [type, stored] : *results) {
                // Results are kept by operation type, and those that are not errors are dropped:
                // with three results of which two are errors, two entries are added.
                if (!product_management::isError(stored.result)) {
                    continue;
                }
                // The params are copied into the new error, so adding the operation type below
                // does not touch the stored result.
                ErrorsGamePiece::ErrorValue error{product_management::errorFromOperationResult(stored.result),
                                                  stored.params};
                // Written after the copy, so it wins over an entry of the same name in the params.
                error.errorData["operationType"] =
                    fundamentals::enum_traits::EnumTraits<ProductOperationType>::toValueName(type);
                errors.push_back(std::move(error));
            }
        }
    }
    piece.setValue(errors);
}

void LocalPiecesPuller::visit(CurrentGameSessionGamePiece& piece)
{
    const auto sessions = m_environment.gameTracker().gameTime();
    const auto found = sessions.find(piece.key());
    // A release without a tracked session gets an empty optional, which differs from a session of
    // 0 minutes.
    piece.setValue(found == sessions.end() ? Optional<std::chrono::minutes>() : Optional(found->second));
}

void LocalPiecesPuller::visit(AddedToLibraryDatesGamePiece& piece)
{
    // The entity below is keyed by the id taken back from the piece, so this line has to come
    // first.
    piece.setUserId(currentUserId());
    sql_fundamentals::ProductPurchaseDate stored(piece.key(), piece.userId());
    if (!readLocalEntityIfStored(m_session, stored)) {
        // Without a row both dates are empty; with one, each is passed on as stored.
        piece.setValue(fundamentals::nullOpt, fundamentals::nullOpt);
        return;
    }
    piece.setValue(stored.purchaseDate(), stored.addedDate());
}

void LocalPiecesPuller::visit(SubscriptionsGamePiece& piece)
{
    // As with the library dates, the lookup depends on the user id set here.
    piece.setUserId(currentUserId());
    SubscriptionRelease stored(piece.key(), piece.userId());
    if (!readLocalEntityIfStored(m_session, stored)) {
        // No row is answered with an empty Subscriptions value, so the reader need not tell a null
        // from an empty one.
        piece.setValue(SubscriptionRelease::Subscriptions{});
        return;
    }
    piece.setValue(stored.subscriptions());
}

}  // namespace tolvan::user_library::internals
