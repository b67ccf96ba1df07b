#pragma once

#include "data_pieces/DataPiecesFiller.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <QObject>

namespace tolvan::user_library::internals {

using GamePiecesDataFiller = data_pieces::DataPiecesFiller<GamePiecesPullerRequest>;

}  // namespace tolvan::user_library::internals

Q_DECLARE_INTERFACE(tolvan::user_library::internals::GamePiecesDataFiller,
                    "data_pieces::DataPiecesFiller<GamePiecesPullerRequest>")

namespace tolvan::user_library::internals {

// The game-piece filler: pieces no puller is left for leave through its signal, emitted on the
// thread that found them unfillable (connect it directly, with a thread-safe slot).
class GamePiecesFiller : public QObject, public GamePiecesDataFiller {
    Q_OBJECT
    Q_INTERFACES(tolvan::user_library::internals::GamePiecesDataFiller)

public:
    GamePiecesFiller(CacherQueue& cacherQueue, Dependencies dependencies);

    void onFailedToFillDataPieces(GamePiecesCollection& collection) override;
    bool isDataPieceUnknown(const GamePiece& piece) const override;

signals:
    void failedToFillGamePieces(tolvan::user_library::internals::GamePiecesCollection& collection);
};

}  // namespace tolvan::user_library::internals
