#include "user_library/internals/CompositeGamePieceValues.h"

#include "games_db/FrontendImageTypes.h"
#include "json/FieldHelpers.h"
#include "json/Object.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSONString.h>

#include <string>
#include <utility>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::Optional;

bool compositeListIsKnown(const MetaGamePieceValue::Texts& texts)
{
    return texts.hasValue() && !texts->empty();
}

void compositeFillList(MetaGamePieceValue::Texts& held, const MetaGamePieceValue::Texts& other)
{
    if (!compositeListIsKnown(held)) {
        held = other;
    }
}

// A member of the meta text after the first one, as the JSON object writes it: its text list
// when known, nothing when not.
void compositeAppendList(std::string& text, const char* name, const MetaGamePieceValue::Texts& texts)
{
    if (!texts.hasValue()) {
        return;
    }
    text += ",\"";
    text += name;
    text += "\":[";
    bool first = true;
    for (const auto& element : *texts) {
        if (!first) {
            text += ',';
        }
        first = false;
        text += Poco::toJSON(element, Poco::JSON_WRAP_STRINGS);
    }
    text += ']';
}

bool isExpectedImageType(const std::string& type)
{
    return games_db::expectedFrontendImageTypes.count(type) != 0;
}

}  // namespace

const std::map<AvailableFeatures, std::string>& availableFeatureNames()
{
    static const std::map<AvailableFeatures, std::string> names{
        {AvailableFeatures::CloudSaves, "cloudSaves"},
        {AvailableFeatures::Overlay, "overlay"},
        {AvailableFeatures::CloudStorageBackupDownload, "cloudStorageBackupDownload"},
        {AvailableFeatures::ChangeBuild, "changeBuild"},
        {AvailableFeatures::ChangeDlcs, "changeDlcs"},
        {AvailableFeatures::ChangeBranch, "changeBranch"},
        {AvailableFeatures::ChangeLanguage, "changeLanguage"},
        {AvailableFeatures::ShowInstallationFolder, "showInstallationFolder"},
        {AvailableFeatures::ImportFolder, "importFolder"},
        {AvailableFeatures::Verify, "verify"},
        {AvailableFeatures::LinkExecutable, "linkExecutable"},
        {AvailableFeatures::UnlinkExecutable, "unlinkExecutable"},
        {AvailableFeatures::ShowScreenshotsFolder, "showScreenshotsFolder"},
        {AvailableFeatures::DownloadGoodies, "downloadGoodies"},
    };
    return names;
}

MetaGamePieceValue::MetaGamePieceValue(Optional<float> criticsScore, Texts genres, Texts themes, Texts developers,
                                       Texts publishers,
                                       Optional<fundamentals::chrono_algorithms::EpochTimePoint> firstReleaseDate)
    : m_criticsScore(std::move(criticsScore)), m_genres(std::move(genres)), m_themes(std::move(themes)),
      m_developers(std::move(developers)), m_publishers(std::move(publishers)),
      m_firstReleaseDate(std::move(firstReleaseDate))
{
}

void MetaGamePieceValue::mergeIntoSelf(const MetaGamePieceValue& other)
{
    if (&other == this) {
        return;
    }
    if (!m_criticsScore.hasValue()) {
        m_criticsScore = other.m_criticsScore;
    }
    compositeFillList(m_developers, other.m_developers);
    compositeFillList(m_themes, other.m_themes);
    compositeFillList(m_publishers, other.m_publishers);
    compositeFillList(m_genres, other.m_genres);
    if (!m_firstReleaseDate.hasValue()) {
        m_firstReleaseDate = other.m_firstReleaseDate;
    }
}

bool MetaGamePieceValue::isFullOrSealed() const
{
    return m_sealed || (m_criticsScore.hasValue() && compositeListIsKnown(m_genres) && compositeListIsKnown(m_themes) &&
                        compositeListIsKnown(m_developers) && compositeListIsKnown(m_publishers));
}

bool MetaGamePieceValue::hasAnyValue() const
{
    return m_criticsScore.hasValue() || compositeListIsKnown(m_genres) || compositeListIsKnown(m_themes) ||
           compositeListIsKnown(m_developers) || compositeListIsKnown(m_publishers);
}

// The compact JSON object of the members in the byte order of their names, each value written by
// the same conversions the JSON object uses, without building one: the cacher writes this text for
// every meta piece of a library refresh.
std::string MetaGamePieceValue::serialized() const
{
    std::string text = "{\"criticsScore\":";
    text += m_criticsScore.hasValue() ? Poco::Dynamic::Var(*m_criticsScore).convert<std::string>() : "null";
    compositeAppendList(text, "developers", m_developers);
    compositeAppendList(text, "genres", m_genres);
    compositeAppendList(text, "publishers", m_publishers);
    text += ",\"releaseDate\":";
    text += m_firstReleaseDate.hasValue()
                ? std::to_string(static_cast<std::int64_t>(m_firstReleaseDate->time_since_epoch().count()))
                : "null";
    compositeAppendList(text, "themes", m_themes);
    text += '}';
    return text;
}

ImagesGamePieceValue::ImagesGamePieceValue(Images images) : m_images(std::move(images)) {}

void ImagesGamePieceValue::updateImage(const std::string& type, const Optional<std::string>& address)
{
    m_images[type] = address;
}

bool ImagesGamePieceValue::hasImage(const std::string& type) const
{
    return m_images.count(type) != 0;
}

bool ImagesGamePieceValue::hasAnyImage() const
{
    for (const auto& type : games_db::expectedFrontendImageTypes) {
        if (hasImage(type)) {
            return true;
        }
    }
    return false;
}

bool ImagesGamePieceValue::hasAllRequiredImages() const
{
    for (const auto& type : games_db::expectedFrontendImageTypes) {
        if (!hasImage(type)) {
            return false;
        }
    }
    return true;
}

std::string ImagesGamePieceValue::serialized() const
{
    json::Object object;
    for (const auto& [type, address] : m_images) {
        if (isExpectedImageType(type)) {
            object.set(type, address);
        }
    }
    return object.stringify();
}

std::unique_ptr<ImagesGamePieceValue> ImagesGamePieceValue::deserialize(const std::string& text)
{
    const Optional<json::Object> object = json::Object::parse(text);
    if (!object.hasValue()) {
        throw json::JsonError("The images game piece value is not a JSON object.");
    }
    auto value = std::make_unique<ImagesGamePieceValue>();
    for (const auto& type : object->keys()) {
        // A null entry is what the writer gives a type known to have no picture.
        value->updateImage(type, object->get<Optional<std::string>, json::JsonError>(type, "Images game piece value"));
    }
    return value;
}

AvailableFeaturesGamePieceValue::AvailableFeaturesGamePieceValue(AvailableFeatures features) : m_features(features) {}

void AvailableFeaturesGamePieceValue::addFeatures(AvailableFeatures features)
{
    m_features = m_features | features;
}

std::string AvailableFeaturesGamePieceValue::serialized() const
{
    return json::Object().set("availableFeatures", json::toArray(m_features, availableFeatureNames())).stringify();
}

std::map<std::string, std::string> withoutEmptyImages(const std::map<std::string, Optional<std::string>>& images)
{
    std::map<std::string, std::string> result;
    for (const auto& [type, address] : images) {
        if (address.hasValue()) {
            result.emplace(type, *address);
        }
    }
    return result;
}

std::map<std::string, Optional<std::string>> addEmptyImages(const std::map<std::string, std::string>& images)
{
    std::map<std::string, Optional<std::string>> result;
    for (const auto& type : games_db::expectedFrontendImageTypes) {
        const auto found = images.find(type);
        result.emplace(type, found != images.end() ? Optional<std::string>(found->second) : fundamentals::nullOpt);
    }
    return result;
}

}  // namespace tolvan::user_library::internals
