/*
 * Splits a request into the pieces the library answers and the rest, fills the former by one walk
 * over the owned releases or release by release, and hands both back through the listener. Pieces
 * are moved, not copied: a release's share is extracted from the collection, filled, joined with
 * its share of the passed-on pieces and reported. What remains in a collection is therefore what
 * still has to be handled, and both the fallback to single requests and the closing report rely on
 * that. The last puller here needs no library and sets fixed per-user defaults.
 */
#include "user_library/pullers/LibraryPiecesPuller.h"

#include "authentication/UserOnlineState.h"
#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/LibraryCertificateStorage.h"
#include "backend_apis/PaginatedCachedItemsProvider.h"
#include "backend_apis/SingleItemCachedItemsProvider.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "http/ResponseFetcher.h"
#include "service_library/Logger.h"
#include "user_library/GamePiecesLogChannels.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/internals/library/LibraryGamePiecesVisitor.h"
#include "user_library/internals/library/LibraryObject.h"
#include "user_library/pullers/NotOwnedReleasesLibraryPiecesPuller.h"

#include <exception>
#include <memory>
#include <typeinfo>
#include <unordered_set>
#include <utility>

namespace tolvan::user_library::internals {

using backend_apis::CachedItemsPolicy;
using backend_apis::CachedItemsProviders;
using data_pieces::DataPieceQuerySource;
using fundamentals::GameReleaseKey;
using library::LibraryGamePiecesVisitor;
using library::LibraryObject;
using service_library::Logger;

namespace {

using OwnedReleasesProvider = backend_apis::PaginatedCachedItemsProvider<GameReleaseKey, LibraryObject>;
using OwnedReleaseProvider = backend_apis::SingleItemCachedItemsProvider<GameReleaseKey, LibraryObject>;

// One piece speaks for the whole collection: the source comes from the first piece of the first
// group, and sources of later pieces are not compared. The fallback is returned when there is no
// group or the first one holds no piece.
DataPieceQuerySource libraryFirstSource(const GamePiecesCollection& collection, DataPieceQuerySource fallback)
{
    const auto& groups = collection.groups();
    if (groups.empty() || groups.begin()->second.empty()) {
        return fallback;
    }
    return groups.begin()->second.begin()->second->querySource();
}

// An invalidating source must reach the service again, so it bypasses what the cache holds; other
// sources accept cached entries.
CachedItemsPolicy libraryPolicyFor(DataPieceQuerySource source)
{
    return data_pieces::isInvalidateSource(source) ? CachedItemsPolicy::ForceRefresh : CachedItemsPolicy::UseCache;
}

// Takes the pieces of the key out of the collection, so a second call for the same key finds
// nothing unless pieces were added in between. Callers use this to keep a piece from being
// reported twice.
GamePiecesCollection libraryPiecesOf(const GameReleaseKey& key, GamePiecesCollection& collection)
{
    return GamePiecesCollection::DataPiecesOfKeyProcessor(key, collection).extract();
}

}  // namespace

// These strings are compared with the identifier of each piece in LibraryPiecesPuller::pull. A
// type absent from the set skips the library there and goes back with the passed-on pieces, so a
// newly supported type has to be added here too. The set is built once, on first use, and the
// reference stays valid afterwards.
const std::set<std::string>& libraryPieceTypes()
{
    static const std::set<std::string> types = {"addedToLibraryDates", "images",   "meta",
                                                "myIsHidden",          "myRating", "myTags",
                                                "sortingTitle",        "summary",  "title"};
    return types;
}

LibraryInnerPuller::LibraryInnerPuller(const fundamentals::AbortSignal& abortSignal,
                                       PullerEnvironmentInterface& environment, std::type_index respondingPuller)
    : m_abortSignal(abortSignal), m_environment(environment), m_respondingPuller(respondingPuller)
{
}

// Called directly, there are no foreign pieces to carry along, so an empty collection stands in
// and report() merges nothing into the releases.
void LibraryInnerPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    GamePiecesCollection passedOn;
    fill(collection, passedOn, listener);
}

// Removes the release's share from passedOn while merging it, which is why the caller can later
// report the remainder of passedOn without repeating a release's pieces.
void LibraryInnerPuller::report(const GameReleaseKey& key, GamePiecesCollection& release,
                                GamePiecesCollection& passedOn, GamePiecesPullerListener& listener)
{
    // The library's visitor has filled what it knows; the other pieces of the release go on unfilled.
    release.mergeIntoSelf(libraryPiecesOf(key, passedOn));
    listener.onProcessingDone(release, m_respondingPuller);
}

// The key plays no part, so the answer is the same for all releases as long as the online state
// does not change between calls.
bool LibraryInnerPuller::hasDataFor(const GameReleaseKey& /*key*/) const
{
    return m_environment.onlineState().isUserLoggedInAndOnline();
}

// Has to run before the library visitor processes the collection, so that pieces added here are
// filled in the same pass. The switch is off by default, and then the collection stays as it was
// asked for.
void LibraryInnerPuller::synthesize(const GameReleaseKey& key, DataPieceQuerySource source,
                                    GamePiecesCollection& collection)
{
    if (!m_shouldSynthesizeDataPieces) {
        Logger::ChannelDebug(gamePiecesChannel, "Skipping synthesizing game pieces because it's disabled for this "
                                                "puller.");
        return;
    }
    m_environment.gamePieceSynthesizer().synthesizeGamePieces(m_respondingPuller, key, source, collection);
}

MultiLibraryPiecesPuller::MultiLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                   PullerEnvironmentInterface& environment,
                                                   std::type_index respondingPuller)
    : LibraryInnerPuller(abortSignal, environment, respondingPuller)
{
}

// Used on its own, the puller reports under its own type; the other constructor lets an owner put
// its type there instead.
MultiLibraryPiecesPuller::MultiLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                   PullerEnvironmentInterface& environment)
    : LibraryInnerPuller(abortSignal, environment, typeid(MultiLibraryPiecesPuller))
{
}

void MultiLibraryPiecesPuller::fill(GamePiecesCollection& collection, GamePiecesCollection& passedOn,
                                    GamePiecesPullerListener& listener)
{
    // While the user is offline or signed out this takes out the whole collection, and the method
    // ends below without touching the caches or the user id.
    GamePiecesCollection unknown =
        collection.extract([this](const std::unique_ptr<GamePiece>& piece) { return !hasDataFor(piece->key()); });
    if (!unknown.empty()) {
        // The passed-on pieces of these releases travel in the same report, as they do for filled
        // releases.
        for (const GameReleaseKey& key : unknown.allKeys()) {
            unknown.mergeIntoSelf(libraryPiecesOf(key, passedOn));
        }
        listener.onPiecesNotFilled(unknown, m_respondingPuller);
    }
    if (collection.empty()) {
        return;
    }
    const unsigned long long userId = m_environment.userIdProvider()();
    // The walk has a single cache policy: if the first piece carries an invalidating source, the
    // whole library is refreshed, and otherwise cached entries serve all releases of the request.
    const CachedItemsPolicy policy = libraryPolicyFor(libraryFirstSource(collection, DataPieceQuerySource::Unknown));
    // Both lookups stand outside the try block, so an exception from them reaches the caller as it
    // is, without the page-data wrapping below.
    auto& owned = CachedItemsProviders::Instance().provider<OwnedReleasesProvider>(
        CachedItemsProviders::RequestIdentifier::LibraryOwnedProducts);
    auto& single = CachedItemsProviders::Instance().provider<OwnedReleaseProvider>(
        CachedItemsProviders::RequestIdentifier::LibraryOwnedProduct);
    // A release the walk meets again (a fetch names every entry it reads, also one named before) is
    // not reported again: its pieces went with its first entry.
    std::unordered_set<GameReleaseKey> met;
    try {
        owned.foreachItem(m_abortSignal, policy, [&](const LibraryObject& object) {
            const GameReleaseKey& key = object.gameReleaseKey();
            // Caching and storing the certificate come before the checks for repeated and
            // unrequested releases. Entries nobody asked for are kept as well, and a repeated
            // entry passes its latest data on.
            single.cacheItem(key, object);
            if (object.certificate().hasValue()) {
                backend_apis::LibraryCertificateStorage::Instance().setCertificate(userId, key, *object.certificate());
            } else {
                Logger::Warning("Library object for '{}' is missing 'certificate' field.", key.str());
            }
            // Extraction alone would not stop a second report: with synthesis on, the emptied
            // release could receive pieces again and pass the check for emptiness.
            if (!met.insert(key).second) {
                return;
            }
            GamePiecesCollection release = libraryPiecesOf(key, collection);
            // A release that was not asked for has no piece to take a source from, so its
            // synthesized pieces count as an internal query. If it is still empty afterwards,
            // there is nothing to report.
            synthesize(key, libraryFirstSource(release, DataPieceQuerySource::InternalQuery), release);
            if (release.empty()) {
                return;
            }
            LibraryGamePiecesVisitor(object, userId).process(m_abortSignal, release);
            report(key, release, passedOn, listener);
        });
    } catch (const http::ResponseFetcherError& error) {
        // Releases reported before the failure stay reported and are gone from the collection, so
        // a caller that retries with it does not ask for them again.
        throw error_handling::TracedError("Error while retrieving page data in MultiLibraryPuller", error);
    }
    // What the library does not hold is a release without library data.
    for (const GameReleaseKey& key : collection.allKeys()) {
        GamePiecesCollection release = libraryPiecesOf(key, collection);
        // A default-constructed object stands for the missing entry. This may run only after a
        // completed walk, since before that a release still in the collection might yet turn up on
        // a later page.
        LibraryGamePiecesVisitor(LibraryObject(), userId).process(m_abortSignal, release);
        report(key, release, passedOn, listener);
    }
}

SingleEntryLibraryPiecesPuller::SingleEntryLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                               PullerEnvironmentInterface& environment,
                                                               std::type_index respondingPuller)
    : LibraryInnerPuller(abortSignal, environment, respondingPuller)
{
}

SingleEntryLibraryPiecesPuller::SingleEntryLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                               PullerEnvironmentInterface& environment)
    : LibraryInnerPuller(abortSignal, environment, typeid(SingleEntryLibraryPiecesPuller))
{
}

// Works through the releases one after another, and each one is reported exactly once, whether it
// was filled, failed or had no user online.
void SingleEntryLibraryPiecesPuller::fill(GamePiecesCollection& collection, GamePiecesCollection& passedOn,
                                          GamePiecesPullerListener& listener)
{
    for (const GameReleaseKey& key : collection.allKeys()) {
        GamePiecesCollection release = libraryPiecesOf(key, collection);
        if (!hasDataFor(key)) {
            // Without an online user the pieces go back unfilled through the ordinary report,
            // whereas the walk hands them to onPiecesNotFilled.
            report(key, release, passedOn, listener);
            continue;
        }
        const unsigned long long userId = m_environment.userIdProvider()();
        const DataPieceQuerySource source = libraryFirstSource(release, DataPieceQuerySource::Unknown);
        // A collection not registered yet fails this release only: its pieces still go back.
        try {
            auto& single = CachedItemsProviders::Instance().provider<OwnedReleaseProvider>(
                CachedItemsProviders::RequestIdentifier::LibraryOwnedProduct);
            // Synthesis precedes the request, so when the request throws, the added pieces are
            // part of the report too, unfilled.
            synthesize(key, source, release);
            const LibraryObject object =
                single.item(key, m_abortSignal, fundamentals::PauseSignal::nonPauseable_, libraryPolicyFor(source));
            LibraryGamePiecesVisitor(object, userId).process(m_abortSignal, release);
        } catch (const std::exception& error) {
            Logger::Error("Failed providing library data for GRK '{}' Error: {}", key.str(), error.what());
        }
        report(key, release, passedOn, listener);
    }
}

// Both inner pullers report under this class's type, so the listener sees one responding puller
// whichever route filled a piece.
LibraryPiecesPuller::LibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                         PullerEnvironmentInterface& environment)
    : m_multi(abortSignal, environment, typeid(LibraryPiecesPuller)),
      m_single(abortSignal, environment, typeid(LibraryPiecesPuller))
{
}

// Example: three releases asked for all nine library types make 27 pieces and are read singly,
// while four make 36 and start the walk. The limit itself, 31, already walks. It counts pieces,
// not releases, and only after the other types have been taken out.
void LibraryPiecesPuller::pull(GamePiecesPullerRequest& request)
{
    const std::type_index self(typeid(*this));
    GamePiecesCollection others = request.collection.extract(
        [](const std::unique_ptr<GamePiece>& piece) { return !libraryPieceTypes().contains(piece->identifier()); });
    if (!request.collection.empty()) {
        if (request.collection.size() < multiPullThreshold) {
            m_single.fill(request.collection, others, request.listener);
        } else {
            try {
                m_multi.fill(request.collection, others, request.listener);
            } catch (const std::exception& error) {
                // Pieces already filled but still in the collection are reported first, so the
                // single requests cover just the rest. Entries the walk cached before it failed
                // can then be answered from the single-release cache, unless the source forces a
                // refresh.
                GamePiecesCollection filled = request.collection.extractFilled();
                // Counted before the listener gets the collection by mutable reference, because
                // the log line below needs the number.
                const std::size_t filledCount = filled.size();
                if (!filled.empty()) {
                    request.listener.onProcessingDone(filled, self);
                }
                Logger::Warning("Multi pull from Library failed due to error: '{}'.Game pieces filled: {}.Game pieces "
                                "falling back to one by one requests: {}.",
                                error.what(), filledCount, request.collection.size());
                m_single.fill(request.collection, others, request.listener);
            }
        }
    }
    // The other pieces of releases the library was not asked about.
    if (!others.empty()) {
        // Both routes have removed the shares they reported, so no release handled above appears
        // here again. A request without library pieces arrives here with everything it held.
        request.listener.onProcessingDone(others, self);
    }
}

// The work happens in pull(), which needs the split between library and other pieces; a direct
// call fills nothing and reports nothing.
void LibraryPiecesPuller::getDataFor(GamePiecesCollection& /*collection*/, GamePiecesPullerListener& /*listener*/) {}

// Both must agree, because one request can start with the walk and end with single requests.
void LibraryPiecesPuller::setShouldSynthesizeDataPieces(bool shouldSynthesize)
{
    m_multi.setShouldSynthesizeDataPieces(shouldSynthesize);
    m_single.setShouldSynthesizeDataPieces(shouldSynthesize);
}

NotOwnedReleasesLibraryPiecesPuller::NotOwnedReleasesLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                                         PullerEnvironmentInterface& environment)
    : m_abortSignal(abortSignal), m_environment(environment)
{
}

// Processing dispatches each piece to the visit overload of its type. The whole collection is
// reported in one go, including pieces of types not handled below.
void NotOwnedReleasesLibraryPiecesPuller::getDataFor(GamePiecesCollection& collection,
                                                     GamePiecesPullerListener& listener)
{
    collection.foreachPiece(m_abortSignal, [this](std::unique_ptr<GamePiece>& piece) {
        if (piece) {
            GamePieceVisitorInterface::process(*piece);
        }
    });
    listener.onProcessingDone(collection, std::type_index(typeid(*this)));
}

// Hidden gets a definite false, while rating and tags below are set to an empty optional, meaning
// there is no value. The user id is set along with each, as these values belong to a user.
void NotOwnedReleasesLibraryPiecesPuller::visit(MyIsHiddenGamePiece& piece)
{
    piece.setUserId(m_environment.userIdProvider()());
    piece.setValue(fundamentals::Optional<bool>(false));
}

void NotOwnedReleasesLibraryPiecesPuller::visit(MyRatingGamePiece& piece)
{
    piece.setUserId(m_environment.userIdProvider()());
    piece.setValue(fundamentals::Optional<std::uint8_t>());
}

void NotOwnedReleasesLibraryPiecesPuller::visit(MyTagsGamePiece& piece)
{
    piece.setUserId(m_environment.userIdProvider()());
    piece.setValue(fundamentals::Optional<std::vector<std::string>>());
}

}  // namespace tolvan::user_library::internals
