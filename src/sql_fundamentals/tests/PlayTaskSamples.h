/*
 * Builds sample play tasks for tests, with a fixed executable and no command line arguments, so
 * that a test spells out only what matters to it.
 */
#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "sql_fundamentals/PlayTask.h"

#include <string>

namespace tolvan::sql_fundamentals::testing_support {

// The default key of task(); inline gives all including sources one object.
inline const fundamentals::GameReleaseKey game("qov_1");

// A task launching "game.exe" in the given slot.
inline PlayTask task(fundamentals::Optional<unsigned long long> userId, unsigned int order, PlayTaskType type,
                     fundamentals::Optional<std::string> label = fundamentals::nullOpt, bool isPrimary = false,
                     const fundamentals::GameReleaseKey& key = game)
{
    return PlayTask(key, userId, order, fundamentals::Optional<std::string>("game.exe"), fundamentals::nullOpt,
                    std::move(label), type, isPrimary);
}

}  // namespace tolvan::sql_fundamentals::testing_support
