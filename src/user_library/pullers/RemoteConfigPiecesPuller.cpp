/*
 * Adds remotely configured features to partly filled feature pieces, using client credentials kept
 * in the database. When no client id is stored, the puller first asks for the latest product
 * information, stores the resulting manifest and reads the credentials again. With both
 * credentials at hand it fetches the configuration, stores it and merges its features into the
 * piece. Products whose lookup failed are remembered for the whole process, across puller
 * instances.
 */
#include "user_library/pullers/RemoteConfigPiecesPuller.h"

#include "backend_apis/RemoteConfigApi.h"
#include "content_system/BuildSelectionStrategy.h"
#include "content_system/LatestProductInfo.h"
#include "content_system/ProductRetrieval.h"
#include "content_system/RepositoryManifest.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductSettings.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/JsonGamePieceInputs.h"
#include "user_library/pullers/GamePiecesVisiting.h"
#include "website_data/ProductAuthorization.h"

#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <typeinfo>

namespace tolvan::user_library::internals {

namespace {

// The products whose latest build information could not be had in this run (most often: no build
// for this system). Asking again on every library view would cost a backend round trip each time
// for the same answer; a restart asks again.
class RemoteConfigUnavailableProducts {
public:
    static RemoteConfigUnavailableProducts& instance()
    {
        // A function-local static is initialised once even when several threads arrive together,
        // so all pullers share one set.
        static RemoteConfigUnavailableProducts products;
        return products;
    }
    bool contains(const fundamentals::ProductId& productId) const
    {
        // Lookups and insertions take the same mutex, because std::set may not be read while
        // another thread inserts.
        const std::lock_guard lock(m_mutex);
        return m_products.count(productId.str()) != 0;
    }
    void add(const fundamentals::ProductId& productId)
    {
        const std::lock_guard lock(m_mutex);
        m_products.insert(productId.str());
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_products;
};

}  // namespace

RemoteConfigPiecesPuller::RemoteConfigPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                   PullerEnvironmentInterface& environment,
                                                   sql_fundamentals::DatabaseSession& session)
    : m_abortSignal(abortSignal), m_environment(environment), m_session(session)
{
}

void RemoteConfigPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // The walk reaches the visit method below through the visitor interface. The report comes
    // after it, so the listener gets the collection with its pieces already completed and sealed.
    visitGamePieces(collection, m_abortSignal, *this);
    listener.onProcessingDone(collection, typeid(RemoteConfigPiecesPuller));
}

void RemoteConfigPiecesPuller::visit(AvailableFeaturesGamePiece& piece)
{
    // Pieces without a partial value are left alone and stay unsealed. The last statement of this
    // method relies on this check, since it uses piece.value() without a null test.
    if (piece.key().platform() != fundamentals::known_platform::Qov || !piece.isPartiallyFilled()) {
        return;
    }
    // Declared before the lookups so that each later return, and an exception too, passes through
    // it. It must stay a named variable: a temporary would be destroyed at once and seal the value
    // before any feature is added.
    const fundamentals::ScopeExecutor sealing("AvailableFeaturesGamePiece seal executor", [&piece] {
        if (auto* value = piece.value()) {
            value->seal();
        }
    });
    const fundamentals::ProductId productId(piece.key().platformProductId());
    auto& unavailable = RemoteConfigUnavailableProducts::instance();
    if (unavailable.contains(productId)) {
        service_library::Logger::Debug("Latest product info for '{}' failed earlier in this run. Will seal the game "
                                       "piece and return as-is.",
                                       productId.str());
        return;
    }
    website_data::ProductAuthorization authorization(productId);
    m_session >> authorization;
    // A stored client id spares the lookup. Otherwise the branch, password and build from the
    // product's settings decide which build is asked for.
    if (authorization.clientId().empty()) {
        const auto settings = product_management::ProductSettings::storedSettingsOrDefault(piece.key(), m_session);
        content_system::RepositoryManifest manifest(productId, std::string(), std::string());
        // Loads what the database already holds for this product before the lookup receives the
        // manifest.
        m_session >> manifest;
        try {
            (void)content_system::ProductRetrieval::latestProductInfo(
                productId, content_system::BuildSelectionStrategy::Install, settings.selectedBranch,
                settings.branchPassword, settings.selectedBuildId, m_abortSignal, m_environment.sender(), manifest);
        } catch (const std::exception& error) {
            service_library::Logger::Warning("Failed to retrieve latest product info for '{}'. The game is probably "
                                             "not supported on this OS. Will seal the game piece and return as-is. "
                                             "Error: {}",
                                             productId.str(), error_handling::shortErrorMessage(error));
            // A failure of a shut-down or a sign-out says nothing of the game.
            if (!m_abortSignal) {
                unavailable.add(productId);
            }
            return;
        }
        // The write has to precede the second read: authorization was loaded while no client id
        // was stored, and only a fresh read can pick up what came with the manifest.
        if (!manifest.isEmpty()) {
            m_session << manifest;
            m_session >> authorization;
        }
    }
    // One credential without the other is not enough for the request; the piece then keeps the
    // features it had and is sealed.
    if (authorization.clientId().empty() || authorization.clientSecret().empty()) {
        return;
    }
    const product_management::ProductConfiguration configuration =
        backend_apis::RemoteConfigApi(m_abortSignal, m_environment.sender())
            .fetchConfiguration(productId, authorization.clientId(), authorization.clientSecret(),
                                fundamentals::platform::operatingSystem());
    // The configuration is kept in the database as well as used for this piece.
    m_session << configuration;
    piece.value()->addFeatures(featuresFromProductConfiguration(configuration));
}

}  // namespace tolvan::user_library::internals
