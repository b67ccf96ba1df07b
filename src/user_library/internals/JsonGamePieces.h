/*
 * Declares the typed pieces of data that can be held about one game release, each with a setter
 * that takes the client's own types. A piece is built with its release key, then given a value
 * through setValue or updateValue, and later handled through GamePiece by name or by visitor.
 * Pieces that depend on who is signed in derive from UserGamePiece and add a user id, while those
 * that depend on a language also inherit WithLocalization. UnknownGamePiece stands for the
 * remaining kinds and declares no setter of its own. Several input types are only forward
 * declared, so code that calls those setters must include their full definitions.
 */
#pragma once

#include "client_base/Achievement.h"
#include "client_base/ProductVideo.h"
#include "client_base/SupportedOperatingSystem.h"
#include "fundamentals/OsCompatibility.h"
#include "product_management/AvailableOperations.h"
#include "user_library/internals/GamePiece.h"
#include "user_library/internals/UnavailableOperationReason.h"
#include "website_data/ProductDetails.h"
#include "website_data/StoreLocale.h"
#include "website_data/StoreProductState.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::website_data_legacy {
// Not the same type as website_data::ProductDetails, whose header is included because its nested
// Feature and Tag types are named below, which needs the full definition. This one appears only
// behind a const reference to an Optional, so a declaration is enough.
struct ProductDetails;
}

// The pieces whose value is a ready-made JSON text, held as a generic text value: what was written
// or read back is served unchanged.
namespace tolvan::product_modification {
// The fixed underlying type is what lets these enums be passed by value without their lists of
// values. It must match the type in the full definition, or the program does not compile where
// both are seen.
enum class ProductInstallationState : std::int32_t;
enum class ProductOperationState : std::int32_t;
}  // namespace tolvan::product_modification

namespace tolvan::product_update_delaying {
// Declaring a setter that takes a const reference to an Optional of this class does not need its
// definition, but calling that setter with a value does.
class DelayedAutoUpdate;
}

namespace tolvan::user_library::internals {

// The pictures and videos of a release, as the games database or the store give them.
struct MediaValue {
    std::vector<std::string> screenshots;
    std::vector<std::string> artworks;
    std::vector<client_base::ProductVideo> videos;
    // Starts as false, so a caller that fills only the lists describes media that did not come
    // from the products API; the flag has to be set explicitly.
    bool isFromProductsApi = false;
};

// The addresses of a product's pages.
struct ProductLinks {
    // The three links are independent: a product may have a support page and no forum, and an
    // empty Optional says so without resorting to an empty text.
    fundamentals::Optional<std::string> productCard;
    fundamentals::Optional<std::string> support;
    fundamentals::Optional<std::string> forum;
};

class AchievementsRankGamePiece : public GamePiece {
public:
    explicit AchievementsRankGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // The map allows one rank per text key and hands the entries over sorted by key, not in the
    // order they were added.
    void updateValue(const std::map<std::string, double>& ranks);
};

class AllGameReleasesGamePiece : public GamePiece {
public:
    explicit AllGameReleasesGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // An empty Optional and an Optional holding an empty list are different inputs: the first
    // gives no list at all, the second gives a list with no releases in it.
    void setValue(const fundamentals::Optional<std::vector<fundamentals::GameReleaseKey>>& releases);
};

// The one piece that reports both what can be done with a release and why something cannot, which
// is why its value is a pair.
class AvailableOperationsGamePiece : public GamePiece {
public:
    explicit AvailableOperationsGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    using Operations =
        std::pair<product_management::AvailableOperations,
                  std::unordered_map<product_management::AvailableOperations, UnavailableOperationReason>>;
    // The first half carries the available operations and the second maps operations to the reason
    // they are unavailable, with at most one reason per key. The map has no fixed order, so
    // nothing may rely on the sequence of its entries.
    void setValue(const Operations& operations);
};

class ChangelogGamePiece : public GamePiece {
public:
    explicit ChangelogGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    void setValue(const fundamentals::Optional<std::string>& changelog);
};

class CurrentGameSessionGamePiece : public GamePiece {
public:
    explicit CurrentGameSessionGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // The unit is part of the type: two hours arrive as 120 minutes, while a time in seconds has
    // to be cast first and loses its remainder, 90 seconds becoming 1 minute.
    void setValue(const fundamentals::Optional<std::chrono::minutes>& playTime);
};

class CurrentVersionGamePiece : public GamePiece {
public:
    explicit CurrentVersionGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Each part may be absent on its own, for example a known build id without a version name, so
    // callers need not hold back the parts they have.
    void setValue(const fundamentals::Optional<unsigned long long>& buildId,
                  const fundamentals::Optional<std::string>& versionName,
                  const fundamentals::Optional<fundamentals::language::Language>& language);
};

class DelayedUpdateGamePiece : public GamePiece {
public:
    explicit DelayedUpdateGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // "timestamp": the time after which the postponed update may run, in seconds, or null when
    // no update is postponed.
    void setValue(const fundamentals::Optional<product_update_delaying::DelayedAutoUpdate>& update);
};

class DlcsGamePiece : public GamePiece {
public:
    explicit DlcsGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Takes the same type as the setter for all game releases; only the class it is called on says
    // that the keys are DLCs.
    void setValue(const fundamentals::Optional<std::vector<fundamentals::GameReleaseKey>>& dlcs);
};

class ErrorsGamePiece : public GamePiece {
public:
    explicit ErrorsGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // An error of the last operation and its data; defined in JsonGamePieceInputs.h.
    struct ErrorValue;
    // There is no Optional here, so the absence of errors is expressed by an empty vector. The
    // vector keeps the given order and any repeated errors.
    void setValue(const std::vector<ErrorValue>& errors);
};

class FeatureSettingsGamePiece : public UserGamePiece {
public:
    // With the user id defaulted, this can be called with a key alone, so explicit is needed to
    // stop a GameReleaseKey from turning silently into a piece. Leaving the id out gives 0.
    explicit FeatureSettingsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Only declared here, so a caller of setValue needs the full definition to build one, while
    // code that merely holds or visits the piece does not.
    struct Value;
    void setValue(const Value& settings);
};

class FriendsOwningGamePiece : public UserGamePiece {
public:
    explicit FriendsOwningGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Kept as given, unparsed.
    void setValue(const std::string& text);
};

class GoodiesGamePiece : public GamePiece {
public:
    explicit GoodiesGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Never throws: a failure is logged and the held value stays.
    void setValue(const fundamentals::Optional<website_data_legacy::ProductDetails>& details);
};

class InstallationDateGamePiece : public GamePiece {
public:
    explicit InstallationDateGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Uses the time point type of client_base::Achievement, as the release date in
    // OriginalMetaGamePiece does; a time from another clock has to be converted before the call.
    void setValue(const fundamentals::Optional<client_base::Achievement::TimePoint>& installedAt);
};

class LocalizationsGamePiece : public GamePiece {
public:
    explicit LocalizationsGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // One entry per language, each with its own set of texts. The set drops duplicates and sorts,
    // so adding "a", "b", "a" to a language leaves "a" and "b".
    void setValue(const std::map<fundamentals::language::Language, std::set<std::string>>& localizations);
};

class LocalStateGamePiece : public GamePiece {
public:
    explicit LocalStateGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // "productInstallationState" and "productOperationState": the two states' names.
    void setValue(product_modification::ProductInstallationState installation,
                  product_modification::ProductOperationState operation);
};

class MediaGamePiece : public UserGamePiece {
public:
    // A piece built without a user id can still count as filled, because hasValue is overridden
    // below; the other user pieces here declare no such override.
    explicit MediaGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    // Filled once a value is held, also while no user is set.
    bool hasValue() const override;
    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    using Value = MediaValue;
    void setValue(const Value& media);
};

class MyAchievementsCountGamePiece : public UserGamePiece {
public:
    explicit MyAchievementsCountGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Both parameters have the same type, so the compiler cannot catch a swap: the unlocked count
    // comes first, then the total. For 12 of 50 achievements the call passes 12 and then 50.
    void setValue(const fundamentals::Optional<unsigned int>& unlocked,
                  const fundamentals::Optional<unsigned int>& all);
};

class MyFriendsActivityGamePiece : public UserGamePiece {
public:
    explicit MyFriendsActivityGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Kept as given, unparsed.
    void setValue(const std::string& text);
};

class OriginalImagesGamePiece : public UserGamePiece {
public:
    explicit OriginalImagesGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Replaces the whole value: one member per image type the pages expect.
    void updateValue(const std::map<std::string, fundamentals::Optional<std::string>>& images);
};

class OriginalMetaGamePiece : public UserGamePiece {
public:
    explicit OriginalMetaGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    using Texts = fundamentals::Optional<std::vector<std::string>>;
    // The last four arguments share one type and are told apart by position alone: genres, themes,
    // developers, publishers. Each is optional by itself, so an unknown list can be left empty
    // without touching the others.
    void setValue(const fundamentals::Optional<float>& criticsScore,
                  const fundamentals::Optional<client_base::Achievement::TimePoint>& releaseDate, const Texts& genres,
                  const Texts& themes, const Texts& developers, const Texts& publishers);
};

class OriginalSortingTitleGamePiece : public UserGamePiece {
public:
    explicit OriginalSortingTitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Has the same signature as the setter of OriginalTitleGamePiece, so the class chosen by the
    // caller decides which of the two titles is given.
    void setValue(const fundamentals::Optional<std::string>& title);
};

class OriginalTitleGamePiece : public UserGamePiece {
public:
    explicit OriginalTitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    void setValue(const fundamentals::Optional<std::string>& title);
};

class OsCompatibilityGamePiece : public GamePiece {
public:
    explicit OsCompatibilityGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // The two overloads are picked by argument type. This one can also say that nothing is known,
    // through an empty Optional, which differs from a set with no systems in it.
    void setValue(const fundamentals::Optional<std::set<client_base::SupportedOperatingSystem>>& systems);
    // For callers that already hold the families as an OsCompatibility; there is no Optional, so
    // this form cannot express an absent value.
    void setValue(const fundamentals::OsCompatibility& families);
};

class ParentGamePiece : public GamePiece {
public:
    explicit ParentGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // At most one parent: the parameter is a single optional key, where the DLC setter takes a
    // list.
    void setValue(const fundamentals::Optional<fundamentals::GameReleaseKey>& parent);
};

class PlatformGamePiece : public GamePiece {
public:
    explicit PlatformGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    void setValue(const std::string& platformId);
};

class PreferredLocalizationGamePiece : public GamePiece, public addons::WithLocalization {
public:
    // Both arguments are required, so a piece of this kind cannot be built without choosing a
    // language.
    PreferredLocalizationGamePiece(fundamentals::GameReleaseKey key, fundamentals::language::Language language);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // One language with its texts, where LocalizationsGamePiece takes a map of them. The language
    // is repeated in the pair although the piece has one from its constructor, so the pair can
    // name a different language from that one.
    void setValue(
        const fundamentals::Optional<std::pair<fundamentals::language::Language, std::set<std::string>>>& localization);
};

class PriceGamePiece : public GamePiece {
public:
    explicit PriceGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // The price as the pricing service gave it; defined in JsonGamePieceInputs.h.
    struct Data;
    // An Optional lets the caller report that there is no price, which is not the same as a price
    // of zero.
    void setValue(const fundamentals::Optional<Data>& data);
};

class ProductLinksGamePiece : public GamePiece {
public:
    explicit ProductLinksGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    void setValue(const ProductLinks& links);
};

class ReviewScoreGamePiece : public GamePiece {
public:
    explicit ReviewScoreGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    void setValue(const fundamentals::Optional<website_data::ReviewScore>& score);
};

class StoreFeaturesGamePiece : public GamePiece, public addons::WithLocalization {
public:
    StoreFeaturesGamePiece(fundamentals::GameReleaseKey key, fundamentals::language::Language language);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Takes a vector and not a set, so the order of the features is part of the input and
    // duplicates are not removed by the type.
    void setValue(const std::vector<website_data::ProductDetails::Feature>& features);
};

class StoreImagesGamePiece : public GamePiece {
public:
    explicit StoreImagesGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Both images are optional texts of one type, so the order matters: logo first, horizontal
    // cover second.
    void setValue(const fundamentals::Optional<std::string>& logo,
                  const fundamentals::Optional<std::string>& horizontalCover);
};

class StoreMediaGamePiece : public GamePiece {
public:
    explicit StoreMediaGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    using Value = MediaValue;
    // Shares its value type with MediaGamePiece, so a field added to MediaValue reaches both
    // setters. This piece has no user id and keeps the hasValue of GamePiece.
    void setValue(const Value& media);
};

class StoreOsCompatibilityGamePiece : public GamePiece {
public:
    explicit StoreOsCompatibilityGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // Mirrors the overload pair of OsCompatibilityGamePiece for what the store states, so callers
    // can feed either piece from the same types.
    void setValue(const fundamentals::Optional<std::set<client_base::SupportedOperatingSystem>>& systems);
    void setValue(const fundamentals::OsCompatibility& families);
};

class StoreProductStateGamePiece : public GamePiece {
public:
    explicit StoreProductStateGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // The empty Optional lets a caller say that no state is known without needing a special value
    // in StoreProductState.
    void setValue(const fundamentals::Optional<website_data::StoreProductState>& state);
};

class StoreTagsGamePiece : public GamePiece, public addons::WithLocalization {
public:
    StoreTagsGamePiece(fundamentals::GameReleaseKey key, fundamentals::language::Language language);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
    // The tags carry no language argument; the one given to the constructor is what ties them to a
    // locale.
    void setValue(const std::vector<website_data::ProductDetails::Tag>& tags);
};

// A piece of a kind the client does not know; its identifier is the text it was made with.
class UnknownGamePiece : public GamePiece {
public:
    UnknownGamePiece(fundamentals::GameReleaseKey key, std::string identifier);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;

private:
    // Held by the object because there is no shared constant for such a kind. It is set once by
    // the constructor and no method here changes it, so identifier() gives the same text for the
    // life of the piece unless the piece is assigned or moved.
    std::string m_identifier;
};

}  // namespace tolvan::user_library::internals
