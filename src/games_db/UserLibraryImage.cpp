/*
 * Turns an image's URL template into the concrete picture URLs the pages use, keyed by frontend
 * name. frontendImages looks up the names for the image's kind, then fills the template from two
 * per-name tables, formatter and extension. The free functions build on it: one adds the case of
 * no image, the other merges an object's background, vertical cover and square icon, read through
 * virtual getters so that a release can supply its game's pictures.
 */
#include "games_db/UserLibraryImage.h"

#include "fundamentals/ContainerAlgorithms.h"
#include "games_db/FrontendImageTypes.h"
#include "games_db/GamesDbObject.h"

#include <ostream>
#include <string_view>

namespace tolvan::games_db {

namespace {

// Every occurrence of the placeholder in one left-to-right pass; a replacement is never searched
// again, so a value holding a placeholder's text stays as it is.
std::string replacedPlaceholder(const std::string& text, std::string_view placeholder, std::string_view value)
{
    std::string result;
    std::size_t from = 0;
    for (std::size_t found = text.find(placeholder); found != std::string::npos; found = text.find(placeholder, from)) {
        result.append(text, from, found - from);
        result.append(value);
        from = found + placeholder.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

}  // namespace

std::map<std::string, std::string> UserLibraryImage::frontendImages() const
{
    std::map<std::string, std::string> images;
    // An unknown kind gives an empty range, so the loop and its `at` lookups, which throw for a
    // name missing from either table, are skipped.
    const auto [first, last] = gamesDbToFrontendImageType.equal_range(m_imageType);
    for (auto entry = first; entry != last; ++entry) {
        const std::string& frontendType = entry->second;
        // The service's template is never a format text: only the two placeholders are replaced.
        images.emplace(frontendType,
                       replacedPlaceholder(replacedPlaceholder(m_urlFormat, "{formatter}",
                                                               frontendImageTypeToFormatter.at(frontendType)),
                                           "{ext}", frontendImageTypeToExtension.at(frontendType)));
    }
    return images;
}

std::map<std::string, std::string> frontendImagesOf(const fundamentals::Optional<UserLibraryImage>& image)
{
    return image.hasValue() ? image->frontendImages() : std::map<std::string, std::string>();
}

std::map<std::string, std::string> frontendImagesOfGamesDbObject(const GamesDbObject& object)
{
    // The merge order decides a clash of names: background before vertical cover before square
    // icon.
    std::map<std::string, std::string> images = frontendImagesOf(object.background());
    fundamentals::container_algorithms::mergeMap(images, frontendImagesOf(object.verticalCover()));
    fundamentals::container_algorithms::mergeMap(images, frontendImagesOf(object.squareIcon()));
    return images;
}

std::ostream& operator<<(std::ostream& stream, const UserLibraryImage& image)
{
    return stream << "Image of type: " << image.imageType() << ", with url format '" << image.urlFormat() << "'.";
}

}  // namespace tolvan::games_db
