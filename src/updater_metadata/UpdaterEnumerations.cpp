#include "updater_metadata/UpdaterEnumerations.h"

namespace tolvan::updater_metadata {

UpdateState toUpdateState(std::string_view text)
{
    const auto state = fundamentals::enum_traits::EnumTraits<UpdateState>::tryFromValueName(text);
    if (!state.hasValue()) {
        fundamentals::enum_traits::throwUnrecognisedText<UpdateState>(text);
    }
    return *state;
}

std::ostream& operator<<(std::ostream& stream, const UpdateStrategy& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const UpdateState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const MetadataRetrievalResult& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::updater_metadata
