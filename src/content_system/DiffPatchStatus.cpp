/*
 * Converts DiffPatchStatus from and to text through its name table, refusing unknown names.
 */
#include "content_system/DiffPatchStatus.h"

#include <ostream>

namespace tolvan::content_system {

DiffPatchStatus toDiffPatchStatus(const std::string& text)
{
    const auto status = fundamentals::enum_traits::EnumTraits<DiffPatchStatus>::tryFromValueName(text);
    if (!status) {
        // Must throw: the dereference below relies on `status` holding a value.
        fundamentals::enum_traits::throwUnrecognisedText<DiffPatchStatus>(text);
    }
    return *status;
}

std::ostream& operator<<(std::ostream& stream, const DiffPatchStatus& status)
{
    return fundamentals::enum_traits::writeTo(stream, status);
}

}  // namespace tolvan::content_system
