#pragma once

#include "data_pieces/DataPiecesPuller.h"
#include "data_pieces/DataPiecesPullerListener.h"
#include "data_pieces/DataPiecesPullerRequest.h"
#include "user_library/internals/GamePiecesCollection.h"

namespace tolvan::user_library::internals {

using GamePiecesPullerListener = data_pieces::DataPiecesPullerListener<GamePiecesCollection>;
using GamePiecesPullerRequest = data_pieces::DataPiecesPullerRequest<GamePiecesPullerListener>;
using GamePiecesPuller = data_pieces::DataPiecesPuller<GamePiecesPullerRequest>;

}  // namespace tolvan::user_library::internals
