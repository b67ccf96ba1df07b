#include "user_library/pullers/GamesDbPiecesPullerByRelease.h"

#include "authentication/UserOnlineState.h"
#include "backend_apis/GamesDbRequests.h"
#include "backend_apis/LibraryCertificateStorage.h"
#include "data_pieces/internals/CollectingListener.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "games_db/UserLibraryImage.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GamesDbApi.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/AnswerJson.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using games_db::GamesDbRelease;
using service_library::Logger;

namespace {

GamesDbRelease gamesDbReleaseOfText(const GameReleaseKey& key, const std::string& text,
                                    const fundamentals::AbortSignal& abortSignal,
                                    PullerEnvironmentInterface& environment)
{
    const AnswerJsonRoot root = readAnswerJsonRoot(text);
    if (root.kind == AnswerJsonRoot::Kind::Null) {
        throw error_handling::TracedError("Failed to deserialize response data from ZidavAV (root object is null).");
    }
    if (root.kind != AnswerJsonRoot::Kind::Object) {
        throw error_handling::TracedError("Failed to deserialize response data from ZidavAV.");
    }
    return GamesDbRelease::fromJson(key, *root.object, fundamentals::language::Language::NeutralLanguage, abortSignal,
                                    environment.subSystemController().paused());
}

// One entry per expected image type: the release's image, or none.
std::map<std::string, Optional<std::string>> gamesDbCompletedImages(const GamesDbRelease& release)
{
    return addEmptyImages(games_db::frontendImagesOfGamesDbObject(release));
}

std::vector<std::string> gamesDbUrlTemplates(const games_db::GamesDbObject::Images& images)
{
    std::vector<std::string> templates;
    templates.reserve(images.size());
    for (const games_db::UserLibraryImage& image : images) {
        templates.push_back(image.urlFormat());
    }
    return templates;
}

}  // namespace

GamesDbPiecesVisitor::GamesDbPiecesVisitor(GamesDbRelease release, const fundamentals::AbortSignal& abortSignal,
                                           PullerEnvironmentInterface& environment,
                                           sql_fundamentals::DatabaseSession& session)
    : m_release(std::move(release)), m_abortSignal(abortSignal), m_environment(environment), m_session(session)
{
}

GamesDbPiecesVisitor::GamesDbPiecesVisitor(const GameReleaseKey& key, const std::string& text,
                                           const fundamentals::AbortSignal& abortSignal,
                                           PullerEnvironmentInterface& environment,
                                           sql_fundamentals::DatabaseSession& session)
    : GamesDbPiecesVisitor(gamesDbReleaseOfText(key, text, abortSignal, environment), abortSignal, environment, session)
{
}

GamesDbPiecesVisitor::~GamesDbPiecesVisitor() = default;

void GamesDbPiecesVisitor::process(GamePiecesCollection& collection)
{
    collection.foreachPiece(m_abortSignal, [this](std::unique_ptr<GamePiece>& piece) {
        if (piece) {
            GamePieceVisitorInterface::process(*piece);
        }
    });
}

unsigned long long GamesDbPiecesVisitor::userId() const
{
    return m_environment.userIdProvider()();
}

void GamesDbPiecesVisitor::visit(AllGameReleasesGamePiece& piece)
{
    piece.setValue(Optional<std::vector<GameReleaseKey>>(m_release.game().releases()));
}

void GamesDbPiecesVisitor::visit(DlcsGamePiece& piece)
{
    piece.setValue(m_release.dlcs());
}

void GamesDbPiecesVisitor::visit(ImagesGamePiece& piece)
{
    piece.setUserId(userId());
    // Pictures another source set first (the user's own) stay.
    piece.setImagesIfNotDefinedAlready(gamesDbCompletedImages(m_release));
}

void GamesDbPiecesVisitor::visit(IsDlcGamePiece& piece)
{
    piece.setValue(games_db::isDlc(m_release));
}

void GamesDbPiecesVisitor::visit(IsVisibleInLibraryGamePiece& piece)
{
    piece.setValue(m_release.isVisibleInLibrary());
}

void GamesDbPiecesVisitor::visit(MediaGamePiece& piece)
{
    piece.setUserId(userId());
    MediaValue media;
    media.screenshots = gamesDbUrlTemplates(m_release.screenshots());
    media.artworks = gamesDbUrlTemplates(m_release.artworks());
    media.videos = m_release.videos();
    piece.setValue(media);
}

void GamesDbPiecesVisitor::visit(MetaGamePiece& piece)
{
    piece.setUserId(userId());
    piece.setValue(MetaGamePieceValue(m_release.criticsScore(), m_release.genres(), m_release.themes(),
                                      m_release.developers(), m_release.publishers(),
                                      m_release.firstTimePublishedDate()));
    // The games database is the last source of meta data: what it does not know stays unknown.
    piece.value()->seal();
}

void GamesDbPiecesVisitor::visit(OriginalGameLinkGamePiece& piece)
{
    piece.setValue(m_release.game().backendId());
}

void GamesDbPiecesVisitor::visit(OriginalImagesGamePiece& piece)
{
    piece.setUserId(userId());
    piece.updateValue(gamesDbCompletedImages(m_release));
}

void GamesDbPiecesVisitor::visit(OriginalMetaGamePiece& piece)
{
    piece.setUserId(userId());
    piece.setValue(m_release.criticsScore(), m_release.firstTimePublishedDate(), m_release.genres(), m_release.themes(),
                   m_release.developers(), m_release.publishers());
}

void GamesDbPiecesVisitor::visit(OriginalSortingTitleGamePiece& piece)
{
    piece.setUserId(userId());
    piece.setValue(m_release.sortingTitle());
}

void GamesDbPiecesVisitor::visit(OriginalTitleGamePiece& piece)
{
    piece.setUserId(userId());
    piece.setValue(m_release.title());
}

void GamesDbPiecesVisitor::visit(OsCompatibilityGamePiece& piece)
{
    piece.setValue(m_release.supportedOperatingSystems());
}

void GamesDbPiecesVisitor::visit(ParentGamePiece& piece)
{
    const auto& parent = m_release.parentId();
    if (!parent.id.hasValue()) {
        Logger::Error("Missing parentId for grk: '{}'.", m_release.gameReleaseKey().str());
        return;
    }
    Optional<GamesDbRelease> parentRelease;
    try {
        parentRelease = GamesDbApi(m_environment.sender())
                            .fetchReleaseData(*parent.id, fundamentals::language::Language::NeutralLanguage,
                                              m_abortSignal, fundamentals::PauseSignal::nonPauseable_);
    } catch (const std::exception& error) {
        Logger::Debug("Fetching the parent release '{}' failed: {}", parent.id->str(), error.what());
    }
    if (!parentRelease.hasValue()) {
        Logger::Error("Failed fetching parent GameReleaseKey for releaseId: '{}'.", parent.id->str());
        return;
    }
    piece.setValue(Optional<GameReleaseKey>(parentRelease->gameReleaseKey()));
}

void GamesDbPiecesVisitor::visit(SortingTitleGamePiece& piece)
{
    piece.setUserId(userId());
    piece.setValue(SortingTitleGamePieceValue(m_release.sortingTitle(), false));
}

void GamesDbPiecesVisitor::visit(SummaryGamePiece& piece)
{
    piece.setUserId(userId());
    piece.setValue(m_release.summary());
}

void GamesDbPiecesVisitor::visit(TitleGamePiece& piece)
{
    piece.setUserId(userId());
    piece.setValue(m_release.title());
}

GamesDbPiecesPullerByRelease::GamesDbPiecesPullerByRelease(const fundamentals::AbortSignal& abortSignal,
                                                           PullerEnvironmentInterface& environment,
                                                           sql_fundamentals::DatabaseSession& session)
    : BackendPuller("GamesDbPiecesPullerByRelease", abortSignal, environment), m_environment(environment),
      m_session(session)
{
    provider();
}

GamesDbPiecesPullerByRelease::~GamesDbPiecesPullerByRelease() = default;

games_db::GamesDbReleaseProvider* GamesDbPiecesPullerByRelease::provider()
{
    if (m_provider == nullptr) {
        try {
            m_provider = &games_db::gamesDbReleaseCachedItemProvider();
        } catch (const std::out_of_range&) {
            // Not registered yet: every release is fetched.
        }
    }
    return m_provider;
}

std::size_t GamesDbPiecesPullerByRelease::pendingCachedReleases(const GameReleaseKey& key) const
{
    const auto found = m_pendingCachedReleases.find(key);
    return found == m_pendingCachedReleases.end() ? 0 : found->second.uses;
}

bool GamesDbPiecesPullerByRelease::hasDataFor(const GameReleaseKey& /*key*/) const
{
    return !m_environment.onlineState().isOffline();
}

http::HttpRequest GamesDbPiecesPullerByRelease::createRequest(GamePiecesCollection& collection)
{
    const GameReleaseKey key = collection.groups().begin()->second.begin()->first;
    return backend_apis::createGetGamesDbForReleaseRequest(
        key, backend_apis::LibraryCertificateStorage::Instance().certificate(userId(), key));
}

void GamesDbPiecesPullerByRelease::sendRequestImpl(http::HttpRequest& request,
                                                   std::shared_ptr<http::ResponseListener> listener,
                                                   const GameReleaseKey& key, data_pieces::DataPieceQuerySource source)
{
    using Collecting = data_pieces::internals::CollectingListener<GamePiecesPullerRequest, PullerEnvironmentInterface>;
    games_db::GamesDbReleaseProvider* releases = provider();
    const auto collecting = std::dynamic_pointer_cast<Collecting>(listener);
    if (releases != nullptr && collecting != nullptr) {
        if (data_pieces::isInvalidateSource(source)) {
            releases->invalidate(key);
        }
        if (Optional<GamesDbRelease> cached = releases->item(key); cached.hasValue()) {
            Logger::Debug("Using cached value for GamesDbRelease {}", key.str());
            auto [entry, added] = m_pendingCachedReleases.try_emplace(key, PendingCachedRelease{std::move(*cached), 0});
            ++entry->second.uses;
            collecting->onAnsweredFromCache();
            return;
        }
    }
    Logger::Debug("Fetching value for GamesDbRelease {}", key.str());
    m_environment.sender().sendRequest(request, std::move(listener));
}

Optional<GamesDbPiecesVisitor> GamesDbPiecesPullerByRelease::createVisitor(const GameReleaseKey& key,
                                                                           const http::HttpResponse& response,
                                                                           bool answeredFromCache)
{
    if (!response.statusCode.hasValue()) {
        Logger::Warning("GamesDbPiecesPullerByRelease retrieved response code unknown, skipping processing of game "
                        "pieces for game {}.",
                        key.str());
        return fundamentals::nullOpt;
    }
    const http::HttpStatusCode status = *response.statusCode;
    if (status == http::HttpStatusCode::Ok) {
        GamesDbRelease release =
            gamesDbReleaseOfText(key, response.content.toStdString(), abortSignal(), m_environment);
        if (games_db::GamesDbReleaseProvider* releases = provider();
            releases != nullptr && !releases->item(key).hasValue()) {
            releases->cacheItem(key, release);
        }
        return GamesDbPiecesVisitor(std::move(release), abortSignal(), m_environment, m_session);
    }
    if (status == http::HttpStatusCode::NotModified && answeredFromCache) {
        PendingCachedRelease& pending = m_pendingCachedReleases.at(key);
        GamesDbRelease release = pending.release;
        if (--pending.uses == 0) {
            m_pendingCachedReleases.erase(key);
        }
        return GamesDbPiecesVisitor(std::move(release), abortSignal(), m_environment, m_session);
    }
    const int code = static_cast<int>(status);
    problem_reporter::legacy::ProblemReporter::Instance().errorWhileRequestingFromGamesDb(key.str(), code);
    if (status == http::HttpStatusCode::NotFound) {
        Logger::Warning("GamesDbPiecesPullerByRelease retrieved response code '{}', will treat game '{}' pieces as not "
                        "set.",
                        code, key.str());
        GamesDbRelease empty;
        empty.setGameReleaseKey(key);
        return GamesDbPiecesVisitor(std::move(empty), abortSignal(), m_environment, m_session);
    }
    Logger::Warning("GamesDbPiecesPullerByRelease retrieved response code '{}', skipping processing of game pieces for "
                    "game {}.",
                    code, key.str());
    return fundamentals::nullOpt;
}

bool GamesDbPiecesPullerByRelease::parseResponse(ResponseWithRequestDetails& answer)
{
    if (!answer.response.hasValue()) {
        return true;
    }
    Optional<GamesDbPiecesVisitor> visitor = createVisitor(answer.key, *answer.response, answer.isSynthesizedFromCache);
    if (visitor.hasValue()) {
        visitor->process(answer.collection);
    }
    return true;
}

}  // namespace tolvan::user_library::internals
