#include "fundamentals/StreamingPlatform.h"

namespace tolvan::fundamentals {

std::ostream& operator<<(std::ostream& stream, const StreamingPlatform& platform)
{
    return enum_traits::writeTo(stream, platform);
}

}  // namespace tolvan::fundamentals

tolvan::fundamentals::Optional<tolvan::fundamentals::StreamingPlatform>
tolvan::fundamentals::enum_traits::EnumTraits<tolvan::fundamentals::StreamingPlatform>::tryFromValueName(
    const std::string_view& text)
{
    if (text == "nvidia-geforce-now") {
        return StreamingPlatform::NvidiaGeforceNow;
    }
    if (text == "amazon-luna") {
        return StreamingPlatform::AmazonLuna;
    }
    return ValueNameTable<StreamingPlatform>::tryFromValueName(text);
}
