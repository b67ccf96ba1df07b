#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "user_library/GamePiecesRequests.h"
#include "user_library/internals/OverridableImage.h"

#include <QObject>

#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library::internals {

class GamePiecesCollection;

// Writes the user's own values of pieces to the library service: per release what is to be set
// and what is to be cleared goes into one release information, sent as one update per release (or
// one update for a whole group of releases), and the custom images the user cleared are deleted.
// Every outcome is reported through the signals and the log, never by exception. Lives for one
// push on the thread that pushes (the "gamePieces" sub-system's); the sender and the abort signal
// must outlive it, and the signal may be raised from any thread.
class GamePiecesPusher : public QObject {
    Q_OBJECT

public:
    GamePiecesPusher(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal);
    ~GamePiecesPusher() override;

    // With `releaseKeys` empty each release of the pieces and of the values to clear is pushed on
    // its own; otherwise everything goes to the whole group at once.
    void push(GamePiecesCollection& pieces, const std::vector<fundamentals::GameReleaseKey>& releaseKeys,
              const GamePiecesPushRequest::ValuesToClear& valuesToClear);

signals:
    void releasesDataUpdateFailure(const std::vector<fundamentals::GameReleaseKey>& releaseKeys);
    void releasesDataUpdateSuccess(const std::vector<fundamentals::GameReleaseKey>& releaseKeys);
    void imagesUpdateFailure(const std::vector<fundamentals::GameReleaseKey>& releaseKeys,
                             const OverridableImage& image);
    void imagesUpdateSuccess(const std::vector<fundamentals::GameReleaseKey>& releaseKeys,
                             const OverridableImage& image);

private:
    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::AbortSignal& m_abortSignal;
};

}  // namespace tolvan::user_library::internals
