/*
 * Compares videos by all four fields and prints them, with the stream operator going through the
 * fmt formatter.
 */
#include "client_base/ProductVideo.h"

#include "fundamentals/OptionalFormatter.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::client_base {

bool operator==(const ProductVideo& left, const ProductVideo& right)
{
    return left.provider == right.provider && left.videoId == right.videoId && left.thumbnailId == right.thumbnailId &&
           left.name == right.name;
}

std::ostream& operator<<(std::ostream& stream, const ProductVideo& video)
{
    return stream << fmt::format("{}", video);
}

}  // namespace tolvan::client_base

fmt::format_context::iterator
fmt::formatter<tolvan::client_base::ProductVideo>::format(const tolvan::client_base::ProductVideo& video,
                                                          format_context& context) const
{
    // The quotes belong to the pattern, so an absent name prints as '<NULL>'. Name "Trailer", id
    // "abc" and provider "web" without a thumbnail give: 'Trailer' - abc@web, thumbnailId: <NULL>.
    return fmt::format_to(context.out(), "'{}' - {}@{}, thumbnailId: {}", video.name, video.videoId, video.provider,
                          video.thumbnailId);
}
