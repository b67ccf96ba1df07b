/*
 * Holds the pending changes of one release: a new object carries only the key, and a caller marks
 * fields one by one before asking whether there is anything to send.
 */
#include "user_library/internals/GameReleaseInformation.h"

#include <ostream>
#include <utility>

namespace tolvan::user_library::internals {

GameReleaseInformation::GameReleaseInformation(fundamentals::GameReleaseKey grk) : m_grk(std::move(grk)) {}

bool GameReleaseInformation::hasAnyInformation() const
{
    // A field missing from this list would not count when it is the only one changed.
    for (const Action action :
         {title.action, sortingTitle.action, tags.action, myRating.action, comment.action, hidden.action,
          summary.action, developers.action, publishers.action, genres.action, themes.action, releaseDate.action,
          spareText.action, owned.action, subscriptions.action}) {
        if (action != Action::NoChange) {
            return true;
        }
    }
    return false;
}

std::ostream& operator<<(std::ostream& stream, const GameReleaseInformation::Action& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::user_library::internals
