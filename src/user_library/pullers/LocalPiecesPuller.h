#pragma once

#include "user_library/internals/GamePiecesPullerTypes.h"
#include "user_library/pullers/UnfilledPiecesPuller.h"

namespace tolvan::user_library::internals {

// Reports every game piece it is given as not filled until its data source is connected.
class LocalPiecesPuller final : public UnfilledPiecesPuller<GamePiecesPuller> {};

}  // namespace tolvan::user_library::internals
