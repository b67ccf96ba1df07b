#include "user_library/pullers/GamePlayPiecesPuller.h"

#include "authentication/UserOnlineState.h"
#include "backend_apis/AchievementsTrackingApi.h"
#include "backend_apis/ExternalUsersApi.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "backend_apis/PaginatedCachedItemsProvider.h"
#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/ResponseFetcher.h"
#include "service_library/Logger.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceSynthesizer.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamesDb.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/NullifyGamePiecesVisitor.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/WholeLibraryAnswers.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace tolvan::user_library::internals {

namespace {

using GameTimeVisitor =
    MovedUserValueVisitor<MyPlayTimeGamePiece, MyPlayTimeGamePieceValue, fundamentals::Optional<std::chrono::minutes>>;

using AchievementCountsProvider =
    backend_apis::PaginatedCachedItemsProvider<fundamentals::GameReleaseKey, backend_apis::AchievementCountEntry>;

}  // namespace

GamePlayPiecesPuller::GamePlayPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                           PullerEnvironmentInterface& environment,
                                           sql_fundamentals::DatabaseSession& database)
    : m_abortSignal(abortSignal), m_environment(environment), m_database(database)
{
}

void GamePlayPiecesPuller::getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    GamePiecesCollection friendsActivity = collection.extractTypes({myFriendsActivityGamePieceName});
    pullMyFriendsActivity(friendsActivity, listener);
    GamePiecesCollection playTimes = collection.extractTypes({myPlayTimeGamePieceName});
    pullGameTimes(playTimes, listener);
    GamePiecesCollection generic = collection.extract([](const std::unique_ptr<GamePiece>& piece) {
        return piece->key().platform() == fundamentals::known_platform::Generic;
    });
    if (!generic.empty()) {
        pullGenericPieces(generic, listener);
    }
    GamePiecesCollection counts = collection.extractTypes({myAchievementsCountGamePieceName});
    pullAchievementCounts(counts, listener);
}

void GamePlayPiecesPuller::logOffline() const
{
    service_library::Logger::Info("Client is offline. GamePlayPiecesPuller won't try to download data");
}

void GamePlayPiecesPuller::pullReleasesWhileOnline(GamePiecesCollection& collection, GamePiecesPullerListener& listener,
                                                   const ReleasePull& pull)
{
    const std::type_index self(typeid(*this));
    for (auto& [key, release] : collection.allKeyProcessors()) {
        if (m_abortSignal) {
            return;
        }
        if (m_environment.onlineState().isOffline()) {
            logOffline();
            listener.onProcessingDone(collection, self);
            return;
        }
        pull(key, release);
        GamePiecesCollection done = release.extract();
        listener.onProcessingDone(done, self);
    }
}

void GamePlayPiecesPuller::pullMyFriendsActivity(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    if (collection.empty()) {
        return;
    }
    pullReleasesWhileOnline(collection, listener,
                            [this](const fundamentals::GameReleaseKey& key, ReleasePieces& release) {
                                release.foreachPiece(m_abortSignal, [this, &key](std::unique_ptr<GamePiece>& piece) {
                                    auto* activity = dynamic_cast<MyFriendsActivityGamePiece*>(piece.get());
                                    if (activity == nullptr) {
                                        return;
                                    }
                                    try {
                                        const auto gameId = gameIdOf(key);
                                        if (!gameId.hasValue()) {
                                            return;
                                        }
                                        activity->setUserId(m_environment.userIdProvider()());
                                        backend_apis::FriendsActivityApi api(m_abortSignal, m_environment.sender());
                                        activity->setValue(api.friendsActivity(*gameId));
                                    } catch (const std::exception& error) {
                                        service_library::Logger::Error(
                                            "{} piece for GRK {} failed to download from GamePlayBackend, error: {}",
                                            piece->identifier(), key.str(), error_handling::shortErrorMessage(error));
                                    }
                                });
                            });
}

void GamePlayPiecesPuller::pullGameTimes(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    if (collection.empty()) {
        return;
    }
    const std::size_t releases = collection.allKeys().size();
    if (releases < allGameTimesThreshold) {
        service_library::Logger::Debug("Pulling Single GameTime, because collection has {} element.", releases);
        pullGameTimesOneByOne(collection, listener);
    } else {
        service_library::Logger::Debug("Pulling All GameTimes, because collection has {} elements.", releases);
        pullAllGameTimes(collection, listener);
    }
}

void GamePlayPiecesPuller::pullGameTimesOneByOne(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    pullReleasesWhileOnline(
        collection, listener, [this](const fundamentals::GameReleaseKey& key, ReleasePieces& release) {
            try {
                const std::uint64_t userId = m_environment.userIdProvider()();
                backend_apis::GameTimeTrackingApi api(m_abortSignal, m_environment.sender());
                const backend_apis::GameTimeTrackingEntry entry = api.totalPlayTime(key);
                release.foreachPiece(m_abortSignal, [userId, &entry](std::unique_ptr<GamePiece>& piece) {
                    GameTimeVisitor visitor(userId, entry.totalTime);
                    piece->accept(visitor);
                });
            } catch (const std::exception& error) {
                service_library::Logger::Error("Failed to fetch game time for game '{}': {}", key.str(),
                                               error_handling::shortErrorMessage(error));
            }
        });
}

void GamePlayPiecesPuller::pullAllGameTimes(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    const std::type_index self(typeid(*this));
    if (m_environment.onlineState().isOffline()) {
        logOffline();
        listener.onProcessingDone(collection, self);
        return;
    }
    std::unordered_map<fundamentals::GameReleaseKey, backend_apis::GameTimeTrackingEntry> entries;
    try {
        backend_apis::GameTimeTrackingApi api(m_abortSignal, m_environment.sender());
        entries = api.totalPlayTimes(cachedItemsPolicyFor(collection.firstPieceSource()));
    } catch (const std::exception& error) {
        service_library::Logger::Info("Error while downloading game times: {}", backendFailureText(error));
        listener.onProcessingDone(collection, self);
        return;
    }
    const std::uint64_t userId = m_environment.userIdProvider()();
    // A requested release the answer does not name was never played: present, zero.
    const auto fill = [this, userId](GamePiecesCollection& release, const backend_apis::GameTimeTrackingEntry* entry) {
        const auto minutes =
            entry != nullptr ? entry->totalTime : fundamentals::Optional<std::chrono::minutes>(std::chrono::minutes(0));
        release.foreachPiece(m_abortSignal, [userId, &minutes](std::unique_ptr<GamePiece>& piece) {
            GameTimeVisitor visitor(userId, minutes);
            piece->accept(visitor);
        });
    };
    reportWholeLibraryAnswer(m_abortSignal, m_environment.gamePieceSynthesizer(), self, collection, entries, fill,
                             listener);
}

void GamePlayPiecesPuller::pullGenericPieces(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    NullifyGamePiecesVisitor(m_environment.userIdProvider()()).process(m_abortSignal, collection);
    listener.onProcessingDone(collection, std::type_index(typeid(*this)));
}

void GamePlayPiecesPuller::pullAchievementCounts(GamePiecesCollection& collection, GamePiecesPullerListener& listener)
{
    if (collection.empty()) {
        return;
    }
    const std::type_index self(typeid(*this));
    if (m_environment.onlineState().isOffline()) {
        service_library::Logger::Info(
            "Client is offline. GamePlayPiecesPuller won't try to download achievement counts.");
        listener.onProcessingDone(collection, self);
        return;
    }
    AchievementCountsProvider* provider = nullptr;
    try {
        provider = &backend_apis::CachedItemsProviders::Instance().provider<AchievementCountsProvider>(
            backend_apis::CachedItemsProviders::RequestIdentifier::AchievementsCounts);
    } catch (const std::exception& error) {
        // A provider that was never registered: the pieces go on unfilled instead of the error
        // ending the whole request on this thread.
        collection.foreachPiece(
            fundamentals::AbortSignal::nonAbortable_, [&error](const std::unique_ptr<GamePiece>& piece) {
                service_library::Logger::Error("Failure pulling '{}' key '{}'. {}", piece->identifier(),
                                               piece->key().str(), error_handling::shortErrorMessage(error));
            });
        listener.onProcessingDone(collection, self);
        return;
    }
    try {
        if (data_pieces::isInvalidateSource(collection.firstPieceSource())) {
            provider->invalidate(m_abortSignal);
        }
    } catch (const std::exception& error) {
        service_library::Logger::Info("Error while downloading achievements statistics: {}", backendFailureText(error));
        listener.onProcessingDone(collection, self);
        return;
    }
    const std::uint64_t userId = m_environment.userIdProvider()();
    collection.foreachPiece(m_abortSignal, [this, provider, userId](std::unique_ptr<GamePiece>& piece) {
        auto* count = dynamic_cast<MyAchievementsCountGamePiece*>(piece.get());
        if (count == nullptr) {
            return;
        }
        count->setUserId(userId);
        try {
            if (provider->hasItem(m_abortSignal, piece->key())) {
                const backend_apis::AchievementCountEntry entry = provider->item(m_abortSignal, piece->key());
                count->setValue(static_cast<unsigned int>(entry.unlocked), static_cast<unsigned int>(entry.all));
            }
        } catch (const std::exception& error) {
            service_library::Logger::Warning("Failure pulling '{}' key '{}'. {}", piece->identifier(),
                                             piece->key().str(), error_handling::shortErrorMessage(error));
        }
    });
    listener.onProcessingDone(collection, self);
}

fundamentals::Optional<games_db_data::GameId> GamePlayPiecesPuller::gameIdOf(const fundamentals::GameReleaseKey& key)
{
    return gamesdb::gameId(m_abortSignal, key, m_database, m_environment.sender());
}

}  // namespace tolvan::user_library::internals
