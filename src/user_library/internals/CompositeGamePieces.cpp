#include "user_library/internals/CompositeGamePieces.h"

#include "games_db/FrontendImageTypes.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceVisitor.h"

#include <memory>
#include <utility>

namespace tolvan::user_library::internals {
namespace {

template <typename Address>
void compositeAddImages(ImagesGamePieceValue& held, const std::map<std::string, Address>& images)
{
    for (const auto& [type, address] : images) {
        if (games_db::expectedFrontendImageTypes.count(type) != 0 && !held.hasImage(type)) {
            held.updateImage(type, address);
        }
    }
}

// The piece holds its images value from construction on; anything else is a broken contract.
ImagesGamePieceValue& compositeHeldImages(ImagesGamePieceValue* held)
{
    if (held == nullptr) {
        fundamentals::internals::throwBadCast(typeid(data_pieces::DataPieceValue), typeid(ImagesGamePieceValue));
    }
    return *held;
}

}  // namespace

MetaGamePiece::MetaGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId)
{
}

const std::string& MetaGamePiece::identifier() const
{
    return metaGamePieceName;
}

void MetaGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

bool MetaGamePiece::hasValue() const
{
    return UserGamePiece::hasValue() && value()->isFullOrSealed();
}

MetaGamePieceValue* MetaGamePiece::value() const
{
    return typedValue<MetaGamePieceValue>();
}

bool MetaGamePiece::isPartiallyFilled() const
{
    return AbstractDataPiece::value() != nullptr;
}

void MetaGamePiece::setValue(const MetaGamePieceValue& given)
{
    if (MetaGamePieceValue* held = value()) {
        held->mergeIntoSelf(given);
        return;
    }
    storeValue(std::make_unique<MetaGamePieceValue>(given));
}

ImagesGamePiece::ImagesGamePiece(fundamentals::GameReleaseKey key, std::uint64_t userId)
    : UserGamePiece(std::move(key), userId, std::make_unique<ImagesGamePieceValue>())
{
}

const std::string& ImagesGamePiece::identifier() const
{
    return imagesGamePieceName;
}

void ImagesGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

bool ImagesGamePiece::hasValue() const
{
    if (!UserGamePiece::hasValue()) {
        return false;
    }
    return value()->hasAllRequiredImages();
}

ImagesGamePieceValue* ImagesGamePiece::value() const
{
    return typedValue<ImagesGamePieceValue>();
}

bool ImagesGamePiece::isPartiallyFilled() const
{
    return AbstractDataPiece::value() != nullptr;
}

void ImagesGamePiece::setImagesIfNotDefinedAlready(
    const std::map<std::string, fundamentals::Optional<std::string>>& images)
{
    compositeAddImages(compositeHeldImages(value()), images);
}

void ImagesGamePiece::setImagesIfNotDefinedAlready(const std::map<std::string, std::string>& images)
{
    compositeAddImages(compositeHeldImages(value()), images);
}

AvailableFeaturesGamePiece::AvailableFeaturesGamePiece(fundamentals::GameReleaseKey key) : GamePiece(std::move(key)) {}

const std::string& AvailableFeaturesGamePiece::identifier() const
{
    return availableFeaturesGamePieceName;
}

void AvailableFeaturesGamePiece::accept(GamePieceVisitorInterface& visitor)
{
    visitor.visit(*this);
}

bool AvailableFeaturesGamePiece::hasValue() const
{
    if (!GamePiece::hasValue()) {
        return false;
    }
    const auto* held = dynamic_cast<const AvailableFeaturesGamePieceValue*>(AbstractDataPiece::value());
    return held == nullptr || held->isSealed();
}

AvailableFeaturesGamePieceValue* AvailableFeaturesGamePiece::value() const
{
    return typedValue<AvailableFeaturesGamePieceValue>();
}

bool AvailableFeaturesGamePiece::isPartiallyFilled() const
{
    return AbstractDataPiece::value() != nullptr;
}

void AvailableFeaturesGamePiece::setValue(AvailableFeatures features)
{
    storeValue(std::make_unique<AvailableFeaturesGamePieceValue>(features));
}

}  // namespace tolvan::user_library::internals
