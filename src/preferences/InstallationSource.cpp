/*
 * Streams an installation source as its bare text, with no quotes added.
 */
#include "preferences/InstallationSource.h"

#include <ostream>

namespace tolvan::preferences {

std::ostream& operator<<(std::ostream& stream, const InstallationSource& source)
{
    return stream << source.str();
}

}  // namespace tolvan::preferences
