/*
 * Fills store pieces for many releases with few catalog requests. getDataFor first passes on
 * whatever the catalog cannot answer, then fillPieces groups the release keys into chunks,
 * requests each chunk and fills the pieces of each listed release through a visitor. The
 * collection doubles as the record of open work: pieces leave it when their listing is processed,
 * and those still in it at the end are reported unfilled. Being offline, having no locale, a small
 * chunk, an unlisted product and a failed request all end in such an unfilled report.
 */
#include "user_library/pullers/CatalogPuller.h"

#include "authentication/UserOnlineState.h"
#include "error_handling/TracedError.h"
#include "fundamentals/ContainerAlgorithms.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/pullers/ProductDetailsVisitors.h"
#include "website_data/CatalogApi.h"

#include <exception>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace tolvan::user_library::internals {

namespace {

// The product-details fill of one release from its catalog listing, with the listing's review
// score; the catalog names no localizations, so that piece is left to the product details.
class CatalogDataVisitor final : public ProductDetailsPiecesVisitor {
public:
    // The review score is kept beside the product details because the base visitor takes only the
    // details, the language and the user.
    CatalogDataVisitor(const fundamentals::AbortSignal& abortSignal,
                       fundamentals::Optional<website_data::ProductDetails> details,
                       fundamentals::language::Language clientLanguage, unsigned long long userId,
                       fundamentals::Optional<website_data::ReviewScore> reviewScore)
        : ProductDetailsPiecesVisitor(abortSignal, std::move(details), std::move(clientLanguage), userId),
          m_reviewScore(std::move(reviewScore))
    {
    }

    using ProductDetailsPiecesVisitor::visit;
    // The empty body keeps the base class from answering from details that lack this data.
    // Localizations are also absent from catalogPieceTypes, so this matters for pieces that come
    // in another way, such as through the synthesizer.
    void visit(LocalizationsGamePiece&) override {}
    // A listing without a score still sets the piece, to an empty value.
    void visit(ReviewScoreGamePiece& piece) override { piece.setValue(m_reviewScore); }

private:
    fundamentals::Optional<website_data::ReviewScore> m_reviewScore;
};

}  // namespace

CatalogPuller::CatalogPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

const std::set<std::string>& CatalogPuller::catalogPieceTypes()
{
    // Built once on first use and shared afterwards, so the returned reference stays valid. The
    // names are compared with piece identifiers and must match them exactly; a type left out here
    // is never requested from the catalog through getDataFor.
    static const std::set<std::string> types = {
        "preferredLocalization", "reviewScore",       "storeFeatures", "storeMedia",
        "storeOsCompatibility",  "storeProductState", "storeTags"};
    return types;
}

void CatalogPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    // Extraction removes the matching pieces, so the collection afterwards holds just the ones to
    // pass on. All three conditions must hold: a store tags piece of the store's own release is
    // still passed on if a cache invalidation asked for it.
    GamePiecesCollection catalogPieces = collection.extract([](const std::unique_ptr<GamePiece>& piece) {
        return piece->key().platform() == fundamentals::known_platform::Qov &&
               piece->querySource() != data_pieces::DataPieceQuerySource::CacheInvalidation &&
               catalogPieceTypes().count(piece->identifier()) != 0;
    });
    // The rest is reported before any request goes out, so it does not wait for the network.
    if (!collection.empty()) {
        listener.onProcessingDone(collection, std::type_index(typeid(*this)));
    }
    if (!catalogPieces.empty()) {
        fillPieces(catalogPieces, listener);
    }
}

void CatalogPuller::fillPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    const std::type_index self(typeid(*this));
    if (m_environment.onlineState().isOffline()) {
        service_library::Logger::Info("Client is offline. Catalog puller won't try to download product data.");
        listener.onProcessingDone(collection, self);
        return;
    }
    // The keys are copied out up front because the loop below removes pieces from the collection
    // while it walks them.
    const std::set<fundamentals::GameReleaseKey> keys = collection.allKeys();
    try {
        const auto locale = m_environment.storeLocaleProvider()();
        if (!locale.hasValue()) {
            service_library::Logger::Error("Cannot fill price game pieces without the store locale.");
            listener.onProcessingDone(collection, self);
            return;
        }
        const fundamentals::language::Language language = m_environment.clientLanguage()();
        const unsigned long long userId = m_environment.userIdProvider()();
        // Read before the loop, while the first piece is still there; the one source then serves
        // for all synthesized pieces.
        const auto source = collection.firstPieceSource();
        website_data::CatalogApi api(m_environment.sender(), m_abortSignal);
        for (const auto& chunk : fundamentals::container_algorithms::splitIntoChunks(keys, maximumChunk)) {
            std::set<fundamentals::ProductId> products;
            for (const auto& key : chunk) {
                products.insert(fundamentals::ProductId(key.platformProductId()));
            }
            // The limit counts distinct products, not pieces: a chunk of 9 is skipped and one of
            // 10 is sent. Skipped pieces stay in the collection and go out with the final report.
            if (products.size() < minimumChunk) {
                continue;
            }
            service_library::Logger::Debug("Pulling data from CatalogPuller for {} products.", products.size());
            auto listings = api.catalog(products, *locale, language);
            for (const auto& key : chunk) {
                const auto listing = listings.find(fundamentals::ProductId(key.platformProductId()));
                if (listing == listings.end()) {
                    continue;
                }
                // Taking this release's pieces out of the collection keeps the final report from
                // sending them a second time.
                GamePiecesCollection pieces = GamePiecesCollection::DataPiecesOfKeyProcessor(key, collection).extract();
                // Runs before the visitor, so that pieces added here are filled and reported along
                // with the requested ones.
                m_environment.gamePieceSynthesizer().synthesizeGamePieces(self, key, source, pieces);
                // Details and score are moved out of the listing, which must not be read again
                // after this.
                CatalogDataVisitor visitor(m_abortSignal, std::move(listing->second.first), language, userId,
                                           std::move(listing->second.second));
                visitor.process(pieces);
                // Each release is reported as soon as it is filled, so a failure in a later chunk
                // does not hold back finished ones.
                listener.onProcessingDone(pieces, self);
            }
        }
    } catch (const std::exception& error) {
        // The error ends the whole loop, not just its chunk, but goes no further. If the second of
        // three chunks fails to load, the first has already been reported, and the pieces of the
        // other two follow unfilled below.
        service_library::Logger::Error("Failed to fill game pieces in the Catalog puller: {}",
                                       error_handling::shortErrorMessage(error));
    }
    if (!collection.empty()) {
        listener.onProcessingDone(collection, self);
    }
}

}  // namespace tolvan::user_library::internals
