/*
 * Gives the start-at-login choice its log text from the flag alone.
 */
#include "preferences/RunAtStartup.h"

namespace tolvan::preferences {

std::string toSettingText(const RunAtStartup& value)
{
    return value.enabled ? "true" : "false";
}

}  // namespace tolvan::preferences
