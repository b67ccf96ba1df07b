/*
 * Answers price pieces in two passes: those of other platforms are nulled and reported first, then
 * the store's own are priced chunk by chunk. getDataFor separates the two groups, so the passes
 * work on disjoint collections. In the second pass the collection shrinks as fillPriceGamePiece
 * takes a chunk out and reports it, and whatever a failure leaves behind goes to the listener at
 * the end. Errors of the user id and locale providers and of the pricing calls are logged here and
 * not passed on to the caller.
 */
#include "user_library/pullers/PricesPuller.h"

#include "authentication/UserOnlineState.h"
#include "error_handling/TracedError.h"
#include "fundamentals/ContainerAlgorithms.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/JsonGamePieceInputs.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/NullifyGamePiecesVisitor.h"
#include "website_data/PricingApi.h"
#include "website_data/StoreLocale.h"
#include "json/Object.h"

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace tolvan::user_library::internals {

namespace {

using PersonalizedPrices = website_data::QovReleaseMap<json::Object>;
using LowestPrices = website_data::QovReleaseMap<fundamentals::Optional<std::uint64_t>>;

// Builds each own-store release's price from the two answers of its chunk; a release missing from
// the personalized answer gets an empty price object, one without a lowest price an empty one.
class QovPriceVisitor final : public GamePieceVisitor {
public:
    // Keeps the three pointers without owning them: the answers and the locale must outlive the
    // visitor, and none may be null, since visit dereferences them unchecked.
    QovPriceVisitor(const PersonalizedPrices* personalized, const website_data::StoreLocale* locale,
                    const LowestPrices* lowest)
        : m_personalized(personalized), m_locale(locale), m_lowest(lowest)
    {
    }

    using GamePieceVisitor::visit;
    void visit(PriceGamePiece& piece) override
    {
        const fundamentals::QovGameReleaseKey key(piece.key());
        // Both prices start empty and are replaced when the release is found; country and currency
        // come from the locale and are set in any case. A release present in the lowest answer
        // only thus gets an empty price object together with its lowest price.
        PriceGamePiece::Data data{json::Object(), fundamentals::nullOpt, m_locale->country, m_locale->currency};
        if (const auto found = m_personalized->find(key); found != m_personalized->end()) {
            data.price = found->second;
        }
        // The entry found may itself be an empty optional, which gives the same result as no entry
        // at all.
        if (const auto found = m_lowest->find(key); found != m_lowest->end()) {
            data.lowestPrice = found->second;
        }
        piece.setValue(data);
    }

private:
    const PersonalizedPrices* m_personalized;
    const website_data::StoreLocale* m_locale;
    const LowestPrices* m_lowest;
};

bool isOwnStoreRelease(const std::unique_ptr<GamePiece>& piece)
{
    return piece->key().platform() == fundamentals::known_platform::Qov;
}

}  // namespace

PricesPuller::PricesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

void PricesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    if (collection.empty()) {
        return;
    }
    // Has to come before fillNonQovPieces: extract moves the store's own pieces out, and any left
    // in the collection would be nulled with the rest.
    GamePiecesCollection ownStore = collection.extract(&isOwnStoreRelease);
    fillNonQovPieces(collection, listener);
    if (ownStore.empty()) {
        return;
    }
    // Asked only after the other platforms are done, as their empty values need no download.
    // Offline, the store's pieces are reported without a price instead of being held back.
    if (m_environment.onlineState().isOffline()) {
        service_library::Logger::Info("Client is offline. Prices puller won't try to download product prices.");
        listener.onProcessingDone(ownStore, std::type_index(typeid(*this)));
        return;
    }
    fillQovPieces(ownStore, listener);
}

void PricesPuller::fillNonQovPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    try {
        const unsigned long long userId = m_environment.userIdProvider()();
        NullifyGamePiecesVisitor(userId).process(m_abortSignal, collection);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error filling non-QOV price game pieces: {}",
                                       error_handling::shortErrorMessage(error));
    }
    // Stands after the catch, so the pieces are reported even if the user id could not be had or
    // the nulling failed halfway.
    listener.onProcessingDone(collection, std::type_index(typeid(*this)));
}

void PricesPuller::fillQovPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    fundamentals::Optional<website_data::StoreLocale> locale;
    try {
        locale = m_environment.storeLocaleProvider()();
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error filling QOV price game pieces: {}",
                                       error_handling::shortErrorMessage(error));
        listener.onProcessingDone(collection, std::type_index(typeid(*this)));
        return;
    }
    // The provider can also return no locale without throwing. Country and currency are part of
    // the price value, so this ends like the error above: logged, with the pieces reported as they
    // are.
    if (!locale.hasValue()) {
        service_library::Logger::Error("Cannot fill price game pieces without the store locale.");
        listener.onProcessingDone(collection, std::type_index(typeid(*this)));
        return;
    }
    website_data::PricingApi api(m_environment.sender(), m_abortSignal);
    try {
        // The keys are listed once, before the first chunk shrinks the collection. Twelve releases
        // make chunks of 5, 5 and 2. If the second fails, the first five are already reported, the
        // third chunk is not tried, and the last report carries the remaining seven releases.
        for (const auto& chunk : fundamentals::container_algorithms::splitIntoChunks(collection.allKeys(), chunkSize)) {
            fillPriceGamePiece(api, *locale, chunk, collection, listener);
        }
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error filling QOV price game pieces: {}",
                                       error_handling::shortErrorMessage(error));
    }
    // After a failed chunk: its pieces and those of the chunks not yet done.
    if (!collection.empty()) {
        listener.onProcessingDone(collection, std::type_index(typeid(*this)));
    }
}

void PricesPuller::fillPriceGamePiece(website_data::PricingApi& api, const website_data::StoreLocale& locale,
                                      const std::vector<fundamentals::GameReleaseKey>& chunk,
                                      GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    std::vector<fundamentals::QovGameReleaseKey> keys;
    keys.reserve(chunk.size());
    for (const auto& key : chunk) {
        keys.emplace_back(key);
    }
    // Release by release, so that a chunk costs its own pieces only, not a walk over the rest.
    GamePiecesCollection pieces;
    for (const auto& key : chunk) {
        pieces.mergeIntoSelf(GamePiecesCollection::DataPiecesOfKeyProcessor(key, collection).extract());
    }
    try {
        // The lowest prices come on a thread of their own while this one asks for the personalized
        // ones; the future is waited for on every way out, so the keys and the locale outlive it.
        auto lowestFuture =
            std::async(std::launch::async, [&api, &keys, &locale] { return api.lowestPrices(keys, locale); });
        PersonalizedPrices personalized;
        try {
            personalized = api.personalizedPrices(keys, locale);
        } catch (...) {
            lowestFuture.wait();
            throw;
        }
        // An error from the second thread is rethrown by get, inside the outer try, so it takes
        // the same way back as a failed personalized request.
        const LowestPrices lowest = lowestFuture.get();
        QovPriceVisitor visitor(&personalized, &locale, &lowest);
        pieces.foreachPiece(m_abortSignal, [&visitor](std::unique_ptr<GamePiece>& piece) { piece->accept(visitor); });
    } catch (...) {
        // Without this the chunk's pieces would be destroyed with the local collection, and the
        // final report in fillQovPieces would lack them.
        collection.mergeIntoSelf(std::move(pieces));
        throw;
    }
    // Outside the try on purpose of order: an error thrown by the listener does not put pieces it
    // was already given back for a second report.
    listener.onProcessingDone(pieces, std::type_index(typeid(*this)));
}

}  // namespace tolvan::user_library::internals
