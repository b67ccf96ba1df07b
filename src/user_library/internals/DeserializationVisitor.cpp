#include "user_library/internals/DeserializationVisitor.h"

#include "data_pieces/DataPieceValue.h"
#include "error_handling/TracedError.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/FlatJsonObject.h"
#include "user_library/internals/GamePieceDeserializationFailure.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/MyAchievementsGamePiece.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "json/FieldHelpers.h"
#include "json/JsonSerializer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace tolvan::user_library::internals {
namespace {

using error_handling::TracedError;
using fundamentals::Optional;
using fundamentals::chrono_algorithms::EpochTimePoint;
using Failure = GamePieceDeserializationFailure;

void keepText(GamePiece& piece, const std::string& text)
{
    piece.storeValue(std::make_unique<data_pieces::UniversalPieceValue>(text));
}

// Reads the text as a JSON object and hands it to the reader, whose result becomes the piece's
// value. Whatever fails below the reader reaches the caller as one of the client's own errors, so
// that a damaged stored text never escapes as a library exception.
template <typename Piece, typename Reader>
void readTyped(Piece& piece, const std::string& text, Reader reader)
{
    Poco::JSON::Object::Ptr object;
    if (!json::JsonSerializer::readFromBuffer(object, text) || object.isNull()) {
        throw Failure(fmt::format("Failed to parse '{}' as JSON to set value of '{}' for product '{}'.", text,
                                  piece.identifier(), piece.key().str()));
    }
    try {
        reader(*object);
    } catch (const TracedError&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure(fmt::format("Failed to read '{}' as the value of '{}' for product '{}'.", text,
                                  piece.identifier(), piece.key().str()),
                      e);
    }
}

Optional<EpochTimePoint> readerSeconds(const Optional<std::uint32_t>& seconds)
{
    if (!seconds.hasValue()) {
        return fundamentals::nullOpt;
    }
    return EpochTimePoint(std::chrono::seconds(*seconds));
}

bool readerHoldsNull(const Poco::JSON::Object& object, const std::string& field)
{
    return object.has(field) && object.isNull(field);
}

// The optional text of a member of a flat stored text, read as the full parser's conversion
// would; nothing where only that conversion can say (a member that is not a string nor null).
std::optional<Optional<std::string>> flatOptionalString(const FlatJsonObject& object, std::string_view name)
{
    const FlatJsonObject::Member* member = object.find(name);
    if (member == nullptr || member->kind == FlatJsonObject::Kind::Null) {
        return Optional<std::string>();
    }
    if (member->kind != FlatJsonObject::Kind::String) {
        return std::nullopt;
    }
    return Optional<std::string>(FlatJsonObject::text(*member));
}

// As flatOptionalString, for a flag.
std::optional<Optional<bool>> flatOptionalBool(const FlatJsonObject& object, std::string_view name)
{
    const FlatJsonObject::Member* member = object.find(name);
    if (member == nullptr || member->kind == FlatJsonObject::Kind::Null) {
        return Optional<bool>();
    }
    if (member->kind == FlatJsonObject::Kind::String) {
        return std::nullopt;
    }
    return Optional<bool>(member->kind == FlatJsonObject::Kind::True);
}

}  // namespace

DeserializationVisitor::DeserializationVisitor(std::string text) : m_ownText(std::move(text)), m_text(m_ownText) {}

DeserializationVisitor::DeserializationVisitor(BorrowedText text) : m_text(text.text) {}

void DeserializationVisitor::visit(TitleGamePiece& piece)
{
    if (const auto flat = FlatJsonObject::read(m_text)) {
        if (auto title = flatOptionalString(*flat, "title")) {
            piece.setValue(std::move(*title));
            return;
        }
    }
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        piece.setValue(
            json::extractOptionalField<std::string, TracedError>("deserializing title game piece", object, "title"));
    });
}

void DeserializationVisitor::visit(SummaryGamePiece& piece)
{
    if (const auto flat = FlatJsonObject::read(m_text)) {
        if (auto summary = flatOptionalString(*flat, "summary")) {
            piece.setValue(std::move(*summary));
            return;
        }
    }
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        piece.setValue(json::extractOptionalField<std::string, TracedError>("deserializing summary game piece", object,
                                                                            "summary"));
    });
}

void DeserializationVisitor::visit(SortingTitleGamePiece& piece)
{
    if (const auto flat = FlatJsonObject::read(m_text)) {
        auto title = flatOptionalString(*flat, "title");
        const auto modified = flatOptionalBool(*flat, "isModifiedByUser");
        if (title && modified) {
            piece.setValue(SortingTitleGamePieceValue(std::move(*title), modified->hasValue() ? **modified : true));
            return;
        }
    }
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        constexpr std::string_view context = "deserializing sorting title game piece";
        auto title = json::extractOptionalField<std::string, TracedError>(context, object, "title");
        // A title that does not say who set it counts as the user's own.
        const auto modified = json::extractOptionalField<bool, TracedError>(context, object, "isModifiedByUser");
        piece.setValue(SortingTitleGamePieceValue(std::move(title), modified.hasValue() ? *modified : true));
    });
}

void DeserializationVisitor::visit(MyTagsGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        // The writer gives an absent list as null.
        if (readerHoldsNull(object, "tags")) {
            piece.setValue(fundamentals::nullOpt);
            return;
        }
        piece.setValue(json::extractStrings(object, "tags"));
    });
}

void DeserializationVisitor::visit(MyIsHiddenGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        json::verifyFieldExists<Failure>("myIsHidden", object, "isHidden");
        // The writer gives an absent flag as null.
        if (object.isNull("isHidden")) {
            piece.setValue(fundamentals::nullOpt);
            return;
        }
        piece.setValue(json::extractField<bool, Failure>("myIsHidden", object, "isHidden"));
    });
}

void DeserializationVisitor::visit(MyRatingGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        json::verifyFieldExists<Failure>("myRating", object, "myRating");
        piece.setValue(json::extractOptionalField<std::uint8_t, Failure>("myRating", object, "myRating"));
    });
}

void DeserializationVisitor::visit(MyPlayTimeGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        const auto minutes = json::extractField<std::uint32_t, Failure>("raw my play time", object, "myPlayTime");
        // Reading replaces: a stored time is the whole truth, not one source among several.
        piece.storeValue(std::make_unique<MyPlayTimeGamePieceValue>(std::chrono::minutes(minutes)));
    });
}

void DeserializationVisitor::visit(MyLastPlayedDateGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        const auto seconds = json::extractOptionalField<std::uint32_t, Failure>("myLastPlayedDate deserialization",
                                                                                object, "myLastPlayedDate");
        piece.storeValue(std::make_unique<MyLastPlayedDateGamePieceValue>(readerSeconds(seconds)));
    });
}

void DeserializationVisitor::visit(DiskSizeGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        auto size = json::extractOptionalField<std::uint64_t, Failure>("disk size deserialization", object, "diskSize");
        auto drive =
            json::extractOptionalField<std::string, Failure>("disk drive deserialization", object, "diskDrive");
        // A stored size is one the import finished with, whatever state was written beside it.
        piece.setValue(DiskSizeGamePieceValue(DiskSizeImportState::Success, std::move(size), std::move(drive)));
    });
}

void DeserializationVisitor::visit(AddedToLibraryDatesGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        const auto purchase =
            json::extractOptionalField<std::uint32_t, Failure>("addedToLibraryDates", object, "purchaseTimestamp");
        const auto added =
            json::extractOptionalField<std::uint32_t, Failure>("addedToLibraryDates", object, "addedTimestamp");
        piece.setValue(readerSeconds(purchase), readerSeconds(added));
    });
}

void DeserializationVisitor::visit(SubscriptionsGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        const Poco::JSON::Array::Ptr array = object.getArray("subscriptions");
        if (array.isNull()) {
            throw Failure(
                fmt::format("The subscriptions of product '{}' are not an array: {}", piece.key().str(), m_text));
        }
        std::set<external_platforms_fundamentals::SubscriptionName> names;
        for (unsigned index = 0; index < array->size(); ++index) {
            const Poco::JSON::Object::Ptr element = array->getObject(index);
            if (element.isNull()) {
                throw Failure(
                    fmt::format("A subscription of product '{}' is not an object: {}", piece.key().str(), m_text));
            }
            names.emplace(json::extractField<std::string, Failure>("subscriptions", *element, "name"));
        }
        piece.setValue(names);
    });
}

void DeserializationVisitor::visit(OriginalGameLinkGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        constexpr std::string_view context = "deserializing original game link piece";
        json::verifyFieldExists<TracedError>(context, object, "target");
        // The writer gives a release without a link as null.
        if (object.isNull("target")) {
            piece.setValue(fundamentals::nullOpt);
            return;
        }
        piece.setValue(games_db_data::GameId(json::extractField<std::string, TracedError>(context, object, "target")));
    });
}

void DeserializationVisitor::visit(MetaGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        const auto score =
            json::extractOptionalField<float, Failure>("deserialising meta criticsScore", object, "criticsScore");
        const auto list = [&](const std::string& field) -> MetaGamePieceValue::Texts {
            if (!object.has(field)) {
                return fundamentals::nullOpt;
            }
            return json::extractStrings(object, field);
        };
        auto genres = list("genres");
        auto themes = list("themes");
        auto developers = list("developers");
        auto publishers = list("publishers");
        const auto releaseDate =
            json::extractOptionalField<std::int32_t, Failure>("deserialising meta game piece", object, "releaseDate");
        Optional<EpochTimePoint> firstReleaseDate;
        if (releaseDate.hasValue()) {
            firstReleaseDate = EpochTimePoint(std::chrono::seconds(*releaseDate));
        }
        auto value =
            std::make_unique<MetaGamePieceValue>(score, std::move(genres), std::move(themes), std::move(developers),
                                                 std::move(publishers), std::move(firstReleaseDate));
        // Only complete meta is ever written, so what is read back is complete.
        value->seal();
        piece.storeValue(std::move(value));
    });
}

void DeserializationVisitor::visit(ImagesGamePiece& piece)
{
    try {
        piece.storeValue(ImagesGamePieceValue::deserialize(m_text));
    } catch (const TracedError&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure(
            fmt::format("Failed to read '{}' as the value of 'images' for product '{}'.", m_text, piece.key().str()),
            e);
    }
}

// The pieces whose text is their value, and the typed pieces that keep the text they are read from.

void DeserializationVisitor::visit(AchievementsRankGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(AllGameReleasesGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(AvailableOperationsGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(ChangelogGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(CurrentGameSessionGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(CurrentVersionGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(DelayedUpdateGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(DlcsGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(ErrorsGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(FeatureSettingsGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(FriendsOwningGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(GoodiesGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(InstallationDateGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(LocalizationsGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(LocalStateGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(MediaGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(MyAchievementsCountGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(MyFriendsActivityGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(OriginalImagesGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(OriginalMetaGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(OriginalSortingTitleGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(OriginalTitleGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(OsCompatibilityGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(ParentGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(PlatformGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(PreferredLocalizationGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(PriceGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(ProductLinksGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(ReviewScoreGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(StoreFeaturesGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(StoreImagesGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(StoreMediaGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(StoreOsCompatibilityGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(StoreProductStateGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(StoreTagsGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(UnknownGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(MyAchievementsGamePiece& piece)
{
    readTyped(piece, m_text, [&](const Poco::JSON::Object& object) {
        constexpr std::string_view context = "myAchievements";
        const Poco::JSON::Array::Ptr list = object.getArray("achievements");
        if (list.isNull()) {
            throw Failure(fmt::format("Failed to locate JSON field 'achievements'. {}", context));
        }
        MyAchievementsGamePieceValue::Achievements achievements;
        achievements.reserve(list->size());
        for (std::size_t index = 0; index < list->size(); ++index) {
            const Poco::JSON::Object::Ptr element = list->getObject(static_cast<unsigned>(index));
            if (element.isNull()) {
                throw Failure(fmt::format("Element {} of 'achievements' is not an object. {}", index, context));
            }
            const Poco::JSON::Object& entry = *element;
            auto apiKey = json::extractField<std::string, Failure>(context, entry, "apiKey");
            auto name = json::extractField<std::string, Failure>(context, entry, "name");
            auto description = json::extractOptionalField<std::string, Failure>(context, entry, "description");
            const fundamentals::language::Language locale(
                json::extractField<std::string, Failure>(context, entry, "locale"));
            const bool isLocalized = json::extractField<bool, Failure>(context, entry, "isLocalized");
            const auto dateUnlocked =
                json::extractOptionalField<std::uint32_t, Failure>(context, entry, "dateUnlocked");
            auto imageUnlocked = json::extractOptionalField<std::string, Failure>(context, entry, "imageUnlocked");
            auto imageLocked = json::extractOptionalField<std::string, Failure>(context, entry, "imageLocked");
            const bool isUnlocked = json::extractField<bool, Failure>(context, entry, "isUnlocked");
            const bool isVisible = json::extractField<bool, Failure>(context, entry, "isVisible");
            const auto rarity = json::extractOptionalField<double, Failure>(context, entry, "rarity");
            auto raritySlug = json::extractOptionalField<std::string, Failure>(context, entry, "raritySlug");
            auto backendId = json::extractOptionalField<std::string, Failure>(context, entry, "backendId");
            Optional<client_base::Achievement::TimePoint> unlockTime;
            if (dateUnlocked.hasValue()) {
                unlockTime = client_base::Achievement::TimePoint(std::chrono::seconds(*dateUnlocked));
            }
            achievements.emplace_back(std::move(apiKey), std::move(name), std::move(description), locale, isLocalized,
                                      unlockTime, std::move(imageUnlocked), std::move(imageLocked), isUnlocked,
                                      isVisible, rarity, std::move(raritySlug), std::move(backendId));
        }
        piece.setValue(std::move(achievements));
    });
}

void DeserializationVisitor::visit(IsDlcGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(IsVisibleInLibraryGamePiece& piece)
{
    keepText(piece, m_text);
}

void DeserializationVisitor::visit(AvailableFeaturesGamePiece& piece)
{
    keepText(piece, m_text);
}
}  // namespace tolvan::user_library::internals
