#pragma once

// Every kind of game piece, for code that treats them all.
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/MyAchievementsGamePiece.h"
#include "user_library/internals/SimpleGamePieces.h"
