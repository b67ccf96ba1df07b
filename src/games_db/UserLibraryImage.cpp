#include "games_db/UserLibraryImage.h"

#include <ostream>
#include <string_view>

namespace tolvan::games_db {

namespace {

struct UserLibraryImageRendition {
    std::string_view gamesDbType;
    std::string_view frontendType;
    std::string_view formatter;
    std::string_view extension;
};

constexpr UserLibraryImageRendition userLibraryImageRenditions[] = {
    {"background", "background", "_tnv_bg_top_padding_7", "webp"},
    {"vertical_cover", "verticalCover", "_tnv_vertical_cover", "webp"},
    {"square_icon", "squareIcon", "_tnv_square_icon_v2", "webp"},
};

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
    for (const UserLibraryImageRendition& rendition : userLibraryImageRenditions) {
        if (rendition.gamesDbType == m_imageType) {
            images.emplace(rendition.frontendType,
                           replacedPlaceholder(replacedPlaceholder(m_urlFormat, "{formatter}", rendition.formatter),
                                               "{ext}", rendition.extension));
        }
    }
    return images;
}

std::ostream& operator<<(std::ostream& stream, const UserLibraryImage& image)
{
    return stream << "Image of type: " << image.imageType() << ", with url format '" << image.urlFormat() << "'.";
}

}  // namespace tolvan::games_db
