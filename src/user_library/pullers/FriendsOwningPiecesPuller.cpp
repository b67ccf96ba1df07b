#include "user_library/pullers/FriendsOwningPiecesPuller.h"

#include "authentication/UserOnlineState.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "games_db_data/GamesDbIds.h"
#include "service_library/Logger.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamesDb.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/TolvanLibraryApi.h"

#include <exception>
#include <set>
#include <typeindex>
#include <typeinfo>

namespace tolvan::user_library::internals {

FriendsOwningPiecesPuller::FriendsOwningPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                                     PullerEnvironmentInterface& environment,
                                                     sql_fundamentals::DatabaseSession& session)
    : m_abortSignal(abortSignal), m_environment(environment), m_session(session),
      m_library(std::make_unique<TolvanLibraryApi>(environment.sender(), abortSignal))
{
}

FriendsOwningPiecesPuller::~FriendsOwningPiecesPuller() = default;

void FriendsOwningPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    std::set<fundamentals::GameReleaseKey> keys;
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                            [&keys](const std::unique_ptr<GamePiece>& piece) { keys.insert(piece->key()); });
    for (const auto& key : keys) {
        if (m_abortSignal) {
            return;
        }
        if (!m_environment.onlineState().isUserLoggedInAndOnline()) {
            service_library::Logger::Info("Client is offline and/or user is not logged in. FriendsOwningPiecesPuller "
                                          "won't try to download data.");
            listener.onPiecesNotFilled(collection, std::type_index(typeid(*this)));
            return;
        }
        GamePiecesCollection release =
            collection.extract([&key](const std::unique_ptr<GamePiece>& piece) { return piece->key() == key; });
        release.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                             [this](std::unique_ptr<GamePiece>& piece) { fill(*piece); });
        listener.onProcessingDone(release, std::type_index(typeid(*this)));
    }
}

void FriendsOwningPiecesPuller::fill(GamePiece& piece)
{
    auto* friendsOwning = dynamic_cast<FriendsOwningGamePiece*>(&piece);
    if (friendsOwning == nullptr) {
        return;
    }
    try {
        const auto game = gamesdb::gameId(m_abortSignal, piece.key(), m_session, m_environment.sender());
        if (!game.hasValue()) {
            return;
        }
        friendsOwning->setUserId(m_environment.userIdProvider()());
        friendsOwning->setValue(m_library->fetchFriendsOwning(*game));
    } catch (const std::exception& error) {
        service_library::Logger::Error("{} piece for GRK {} failed to download from LibraryBackend, error: {}",
                                       piece.identifier(), piece.key().str(), error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::user_library::internals
