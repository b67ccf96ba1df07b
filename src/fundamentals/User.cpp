#include "fundamentals/User.h"

#include <ostream>

namespace tolvan::fundamentals {

std::ostream& operator<<(std::ostream& stream, const User& user)
{
    return stream << user.id;
}

}  // namespace tolvan::fundamentals
