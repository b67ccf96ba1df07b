#pragma once

#include "user_library/internals/GamePiece.h"

#include <cstdint>
#include <string>

// The pieces whose value is a ready-made JSON text, held as a generic text value: what was written
// or read back is served unchanged.
namespace tolvan::user_library::internals {

class AchievementsRankGamePiece : public GamePiece {
public:
    explicit AchievementsRankGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class AllGameReleasesGamePiece : public GamePiece {
public:
    explicit AllGameReleasesGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class AvailableOperationsGamePiece : public GamePiece {
public:
    explicit AvailableOperationsGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class ChangelogGamePiece : public GamePiece {
public:
    explicit ChangelogGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class CurrentGameSessionGamePiece : public GamePiece {
public:
    explicit CurrentGameSessionGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class CurrentVersionGamePiece : public GamePiece {
public:
    explicit CurrentVersionGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class DelayedUpdateGamePiece : public GamePiece {
public:
    explicit DelayedUpdateGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class DlcsGamePiece : public GamePiece {
public:
    explicit DlcsGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class ErrorsGamePiece : public GamePiece {
public:
    explicit ErrorsGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class FeatureSettingsGamePiece : public UserGamePiece {
public:
    explicit FeatureSettingsGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class FriendsOwningGamePiece : public UserGamePiece {
public:
    explicit FriendsOwningGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class GoodiesGamePiece : public GamePiece {
public:
    explicit GoodiesGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class InstallationDateGamePiece : public GamePiece {
public:
    explicit InstallationDateGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class LocalizationsGamePiece : public GamePiece {
public:
    explicit LocalizationsGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class LocalStateGamePiece : public GamePiece {
public:
    explicit LocalStateGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class MediaGamePiece : public UserGamePiece {
public:
    explicit MediaGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    // Filled once a value is held, also while no user is set.
    bool hasValue() const override;
    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class MyAchievementsCountGamePiece : public UserGamePiece {
public:
    explicit MyAchievementsCountGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class MyFriendsActivityGamePiece : public UserGamePiece {
public:
    explicit MyFriendsActivityGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class OriginalImagesGamePiece : public UserGamePiece {
public:
    explicit OriginalImagesGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class OriginalMetaGamePiece : public UserGamePiece {
public:
    explicit OriginalMetaGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class OriginalSortingTitleGamePiece : public UserGamePiece {
public:
    explicit OriginalSortingTitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class OriginalTitleGamePiece : public UserGamePiece {
public:
    explicit OriginalTitleGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId = 0);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class OsCompatibilityGamePiece : public GamePiece {
public:
    explicit OsCompatibilityGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class ParentGamePiece : public GamePiece {
public:
    explicit ParentGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class PlatformGamePiece : public GamePiece {
public:
    explicit PlatformGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class PreferredLocalizationGamePiece : public GamePiece, public addons::WithLocalization {
public:
    PreferredLocalizationGamePiece(fundamentals::GameReleaseKey key, fundamentals::language::Language language);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class PriceGamePiece : public GamePiece {
public:
    explicit PriceGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class ProductLinksGamePiece : public GamePiece {
public:
    explicit ProductLinksGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class ReviewScoreGamePiece : public GamePiece {
public:
    explicit ReviewScoreGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class StoreFeaturesGamePiece : public GamePiece, public addons::WithLocalization {
public:
    StoreFeaturesGamePiece(fundamentals::GameReleaseKey key, fundamentals::language::Language language);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class StoreImagesGamePiece : public GamePiece {
public:
    explicit StoreImagesGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class StoreMediaGamePiece : public GamePiece {
public:
    explicit StoreMediaGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class StoreOsCompatibilityGamePiece : public GamePiece {
public:
    explicit StoreOsCompatibilityGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class StoreProductStateGamePiece : public GamePiece {
public:
    explicit StoreProductStateGamePiece(fundamentals::GameReleaseKey key);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

class StoreTagsGamePiece : public GamePiece, public addons::WithLocalization {
public:
    StoreTagsGamePiece(fundamentals::GameReleaseKey key, fundamentals::language::Language language);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;
};

// A piece of a kind the client does not know; its identifier is the text it was made with.
class UnknownGamePiece : public GamePiece {
public:
    UnknownGamePiece(fundamentals::GameReleaseKey key, std::string identifier);

    const std::string& identifier() const override;
    void accept(GamePieceVisitorInterface& visitor) override;

private:
    std::string m_identifier;
};

}  // namespace tolvan::user_library::internals
