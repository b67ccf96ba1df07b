#pragma once

#include "fundamentals/Optional.h"

#include <iosfwd>
#include <map>
#include <string>
#include <utility>

namespace tolvan::games_db {

class GamesDbObject;

// One picture of a game as the library and the games database send it: a URL template (the
// service's "url_format") and the games-database kind it came under ("background",
// "vertical_cover", "square_icon", ...). A plain value; equal when both texts are.
class UserLibraryImage {
public:
    UserLibraryImage() = default;
    UserLibraryImage(std::string urlFormat, std::string imageType)
        : m_urlFormat(std::move(urlFormat)), m_imageType(std::move(imageType))
    {
    }

    const std::string& urlFormat() const { return m_urlFormat; }
    const std::string& imageType() const { return m_imageType; }

    // The URLs the pages use, by frontend picture name ("background", "verticalCover",
    // "squareIcon"): the template with "{formatter}" replaced by the rendition of that name and
    // "{ext}" by its file extension. Only those two placeholders are replaced; any other text of
    // the service, braces included, stays as it was sent. A kind without a frontend name gives
    // nothing.
    std::map<std::string, std::string> frontendImages() const;

    friend bool operator==(const UserLibraryImage&, const UserLibraryImage&) = default;

private:
    std::string m_urlFormat;
    std::string m_imageType;
};

// The image's frontend set; empty without an image.
std::map<std::string, std::string> frontendImagesOf(const fundamentals::Optional<UserLibraryImage>& image);
// The sets of the object's background, vertical cover and square icon, read through its getters
// (a release shows its game's images where it has none); a name keeps its first URL.
std::map<std::string, std::string> frontendImagesOfGamesDbObject(const GamesDbObject& object);

// "Image of type: {type}, with url format '{template}'."
std::ostream& operator<<(std::ostream& stream, const UserLibraryImage& image);

}  // namespace tolvan::games_db
