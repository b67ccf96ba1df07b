#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db/GamesDbObject.h"
#include "games_db/UserLibraryImage.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvan::games_db::internals {

// The readers of one games-database object's common members, for one call of
// GamesDbObject::fromJson: the caller's key (for texts only) and language; it never waits nor
// looks at an abort. Every malformed member
// throws TracedError, never an error of the JSON library.
class GamesDbObjectBaseJsonParser {
public:
    GamesDbObjectBaseJsonParser(const fundamentals::GameReleaseKey& key,
                                const fundamentals::language::Language& language);

    // The member's text in the language, else its "*" text (required); empty when the member is
    // no object.
    fundamentals::Optional<std::string> extractTranslatedString(const std::string& member,
                                                                const Poco::JSON::Object& object,
                                                                std::string_view context) const;
    // The translated "name" of each item of the array member.
    std::vector<std::string> extractTranslatedNames(const std::string& member, const Poco::JSON::Object& object) const;
    // The plain "name" of each item of the array member.
    std::vector<std::string> extractNames(const std::string& member, const Poco::JSON::Object& object) const;
    std::vector<client_base::ProductVideo> extractVideos(const Poco::JSON::Object& object) const;
    fundamentals::Optional<UserLibraryImage> extractImage(const std::string& member,
                                                          const Poco::JSON::Object& object) const;
    std::vector<UserLibraryImage> extractImages(const std::string& member, const Poco::JSON::Object& object) const;

    GamesDbObject parse(const Poco::JSON::Object& object) const;

private:
    UserLibraryImage extractImageInternal(const std::string& member, const Poco::JSON::Object& image) const;

    const fundamentals::GameReleaseKey& m_key;
    std::string m_languageCode;
};

}  // namespace tolvan::games_db::internals
