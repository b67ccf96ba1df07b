/*
 * Turns text into a folder type by exact match, so "Screenshots" with a capital throws.
 */
#include "client_base/FolderType.h"

namespace tolvan::client_base {

FolderType toFolderType(const std::string& text)
{
    if (text == "installation") {
        return FolderType::Installation;
    }
    if (text == "screenshots") {
        return FolderType::Screenshots;
    }
    // This call throws, so no return follows.
    fundamentals::enum_traits::throwUnrecognisedText<FolderType>(text);
}

}  // namespace tolvan::client_base
