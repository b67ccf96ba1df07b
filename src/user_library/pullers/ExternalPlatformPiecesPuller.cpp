/*
 * Answers the available-features, disk-size and local-state pieces of releases from external
 * platforms. getDataFor takes those releases out of the collection, visits them and reports them
 * together. The visits combine database rows with what the platform's plug-in, if there is one at
 * the moment, says it supports. A size that is not stored is never waited for: the piece gets an
 * interim state, and where an import could help, a message asks for one.
 */
#include "user_library/pullers/ExternalPlatformPiecesPuller.h"

#include "communication/MessageQueuePosting.h"
#include "external_platforms/ExternalPlatformsControllerInterface.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_modification/ProductInstallationState.h"
#include "product_modification/ProductOperationState.h"
#include "product_storage/DiskSizeEntity.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/GamePiecesVisiting.h"

#include <typeinfo>

namespace tolvan::user_library::internals {

namespace {

using external_platforms_fundamentals::Feature;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;

// Takes the owning pointer because it serves as the filter over the collection's elements.
bool isOfValidExternalPlatform(const std::unique_ptr<GamePiece>& piece)
{
    return fundamentals::isValidExternalPlatform(piece->key().platform());
}

// Asks the plug-in of the release's platform for its local size; the answer reaches the disk-size
// row later.
void requestLocalSizeImport(const fundamentals::GameReleaseKey& key)
{
    // Posting only queues the request, so the calling visit goes on at once and answers with what
    // it knows now. The key limits the import to this one release.
    communication::postToRegisteredQueue(
        communication::MessageQueueId::ImportExternalPlatformsData,
        external_platforms_fundamentals::ImportExternalPlatformsDataEvent(
            external_platforms_fundamentals::ExternalPlatformsDataType::LocalSize, key));
}

// Limits repeat imports to requests that come from the interface. Without it, a read for another
// reason, such as a cache invalidation, would also start an import although the size is already
// stored.
bool isFrontendSource(data_pieces::DataPieceQuerySource source)
{
    return source == data_pieces::DataPieceQuerySource::FrontendQuery ||
           source == data_pieces::DataPieceQuerySource::FrontendRefresh;
}

}  // namespace

ExternalPlatformPiecesPuller::ExternalPlatformPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                           PullerEnvironmentInterface& environment,
                                                           sql_fundamentals::DatabaseSession& session)
    : m_abortSignal(abortSignal), m_environment(environment), m_session(session)
{
}

void ExternalPlatformPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // The listener is passed here as well, so that pieces of other platforms can be handed on
    // before the visits start.
    GamePiecesCollection own =
        takePullersOwnPieces(collection, &isOfValidExternalPlatform, listener, typeid(ExternalPlatformPiecesPuller));
    visitGamePieces(own, m_abortSignal, *this,
                    [](GamePiece& piece) { piece.setResponsePriority(data_pieces::PieceResponsePriority::High); });
    // Reported whether or not a visit set a value, so that pieces without an overload here are
    // handed on too.
    listener.onProcessingDone(own, typeid(ExternalPlatformPiecesPuller));
}

// Gives null both when there is no controller and when the plug-in is gone, so callers need one
// check only. The returned pointer shares ownership, which keeps the plug-in alive while the
// caller uses it.
std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
ExternalPlatformPiecesPuller::livePlatformOf(const GamePiece& piece) const
{
    const auto controller = m_environment.externalPlatformsController();
    if (!controller.hasValue()) {
        return {};
    }
    return controller.value().platform(piece.key().platform()).lock();
}

void ExternalPlatformPiecesPuller::visit(AvailableFeaturesGamePiece& piece)
{
    // The answer is fixed, with no lookup of row or plug-in, and is sealed at once as complete.
    piece.setValue(AvailableFeatures::None);
    piece.value()->seal();
}

void ExternalPlatformPiecesPuller::visit(DiskSizeGamePiece& piece)
{
    // A stored size wins over the plug-in's state, so it is still shown while the platform is not
    // connected.
    product_storage::DiskSizeEntity stored(piece.key());
    if (stored.exists(m_session)) {
        m_session >> stored;
        piece.setValue(DiskSizeGamePieceValue(DiskSizeImportState::Success, stored.diskSize(), stored.diskDrive()));
        // A page shows the size: the plug-in may know a newer one.
        if (isFrontendSource(piece.querySource())) {
            requestLocalSizeImport(piece.key());
        }
        return;
    }
    // The order of the checks picks the state. No plug-in gives NotConnected, a plug-in without
    // the feature NotSupported, an installed release Importing and any other NotInstalled. The
    // feature can only be asked once the pointer is known to be set.
    const auto platform = livePlatformOf(piece);
    if (!platform) {
        piece.setValue(DiskSizeGamePieceValue(DiskSizeImportState::NotConnected, {}, {}));
        // The request is queued even though no plug-in answers now; NotSupported and NotInstalled
        // queue none.
        requestLocalSizeImport(piece.key());
    } else if (!platform->hasFeature(Feature::ImportLocalSize)) {
        piece.setValue(DiskSizeGamePieceValue(DiskSizeImportState::NotSupported, {}, {}));
    } else if (external_platforms_fundamentals::InstalledExternalProduct(piece.key()).exists(m_session)) {
        piece.setValue(DiskSizeGamePieceValue(DiskSizeImportState::Importing, {}, {}));
        requestLocalSizeImport(piece.key());
    } else {
        piece.setValue(DiskSizeGamePieceValue(DiskSizeImportState::NotInstalled, {}, {}));
    }
}

void ExternalPlatformPiecesPuller::visit(LocalStateGamePiece& piece)
{
    const auto platform = livePlatformOf(piece);
    // Only a plug-in that is present and lacks the feature decides here. Without a plug-in the
    // code falls through to the database, so a game recorded as installed stays so while its
    // platform is disconnected.
    if (platform && !platform->hasFeature(Feature::ImportInstalledGames)) {
        piece.setValue(ProductInstallationState::None, ProductOperationState::Nothing);
        // Logged after setValue, because the message prints the value just set.
        service_library::Logger::Debug("Platform '{}' does not support importing installed games. Setting {} of '{}' "
                                       "to {}.",
                                       piece.key().platform().str(), piece.identifier(), piece.key().str(),
                                       piece.value()->serialized());
        return;
    }
    // The existence of the row is the whole answer; its content is not read. The operation state
    // is Nothing in either case.
    const bool installed = external_platforms_fundamentals::InstalledExternalProduct(piece.key()).exists(m_session);
    piece.setValue(installed ? ProductInstallationState::Installed : ProductInstallationState::None,
                   ProductOperationState::Nothing);
}

}  // namespace tolvan::user_library::internals
