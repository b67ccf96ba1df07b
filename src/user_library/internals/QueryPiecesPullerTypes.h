#pragma once

#include "data_pieces/DataPiecesPuller.h"
#include "data_pieces/DataPiecesPullerListener.h"
#include "data_pieces/DataPiecesPullerRequest.h"
#include "user_library/internals/QueryPiece.h"

namespace tolvan::user_library::internals {

using QueryPiecesPullerListener = data_pieces::DataPiecesPullerListener<QueryPiecesCollection>;
using QueryPiecesPullerRequest = data_pieces::DataPiecesPullerRequest<QueryPiecesPullerListener>;
using QueryPiecesPuller = data_pieces::DataPiecesPuller<QueryPiecesPullerRequest>;

}  // namespace tolvan::user_library::internals
