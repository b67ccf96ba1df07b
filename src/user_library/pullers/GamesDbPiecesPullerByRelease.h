#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db/GamesDbRelease.h"
#include "games_db/GamesDbReleaseProvider.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/pullers/BackendPuller.h"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace tolvan::http {
class HttpResponse;
}

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// Fills the descriptive pieces of one release (titles, summary, images, media, meta data, DLCs,
// parent, systems and the links to its game) from its games-database release. Built, used and
// dropped on one puller thread.
class GamesDbPiecesVisitor : public GamePieceVisitor {
public:
    GamesDbPiecesVisitor(games_db::GamesDbRelease release, const fundamentals::AbortSignal& abortSignal,
                         PullerEnvironmentInterface& environment, sql_fundamentals::DatabaseSession& session);
    // Reads the games database's answer for the release. Throws TracedError for a text that is no
    // JSON object and the release's own parse errors.
    GamesDbPiecesVisitor(const fundamentals::GameReleaseKey& key, const std::string& text,
                         const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                         sql_fundamentals::DatabaseSession& session);
    ~GamesDbPiecesVisitor() override;

    void process(GamePiecesCollection& collection);
    const games_db::GamesDbRelease& release() const { return m_release; }
    sql_fundamentals::DatabaseSession& session() const { return m_session; }

    void visit(AllGameReleasesGamePiece& piece) override;
    void visit(DlcsGamePiece& piece) override;
    void visit(ImagesGamePiece& piece) override;
    void visit(IsDlcGamePiece& piece) override;
    void visit(IsVisibleInLibraryGamePiece& piece) override;
    void visit(MediaGamePiece& piece) override;
    void visit(MetaGamePiece& piece) override;
    void visit(OriginalGameLinkGamePiece& piece) override;
    void visit(OriginalImagesGamePiece& piece) override;
    void visit(OriginalMetaGamePiece& piece) override;
    void visit(OriginalSortingTitleGamePiece& piece) override;
    void visit(OriginalTitleGamePiece& piece) override;
    void visit(OsCompatibilityGamePiece& piece) override;
    void visit(ParentGamePiece& piece) override;
    void visit(SortingTitleGamePiece& piece) override;
    void visit(SummaryGamePiece& piece) override;
    void visit(TitleGamePiece& piece) override;

private:
    unsigned long long userId() const;

    games_db::GamesDbRelease m_release;
    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
    sql_fundamentals::DatabaseSession& m_session;
};

// Fills the descriptive pieces of each release from the games database, one request per release
// with the user's library certificate of it. Releases the shared games-database collection holds
// are answered from memory, without a request; fetched releases are added to it.
class GamesDbPiecesPullerByRelease final : public BackendPuller {
public:
    GamesDbPiecesPullerByRelease(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                                 sql_fundamentals::DatabaseSession& session);
    ~GamesDbPiecesPullerByRelease() override;

    // The visitor of an answer; none when the pieces stay unfilled. Only an answer made up from the
    // collection counts as the release held in memory: a 304 that came over the network is an
    // error like any other status.
    fundamentals::Optional<GamesDbPiecesVisitor> createVisitor(const fundamentals::GameReleaseKey& key,
                                                               const http::HttpResponse& response,
                                                               bool answeredFromCache = false);

    // The answers made up from memory that were not read yet, by release.
    std::size_t pendingCachedReleases(const fundamentals::GameReleaseKey& key) const;

protected:
    bool hasDataFor(const fundamentals::GameReleaseKey& key) const override;
    http::HttpRequest createRequest(GamePiecesCollection& collection) override;
    void sendRequestImpl(http::HttpRequest& request, std::shared_ptr<http::ResponseListener> listener,
                         const fundamentals::GameReleaseKey& key, data_pieces::DataPieceQuerySource source) override;
    bool parseResponse(ResponseWithRequestDetails& answer) override;

private:
    struct PendingCachedRelease {
        games_db::GamesDbRelease release;
        std::size_t uses = 0;
    };

    // The shared collection, looked up until it is registered; null before.
    games_db::GamesDbReleaseProvider* provider();

    PullerEnvironmentInterface& m_environment;
    sql_fundamentals::DatabaseSession& m_session;
    games_db::GamesDbReleaseProvider* m_provider = nullptr;
    std::unordered_map<fundamentals::GameReleaseKey, PendingCachedRelease> m_pendingCachedReleases;
};

}  // namespace tolvan::user_library::internals
