/*
 * Turns the typed inputs of the game pieces into JSON texts. A setter converts its input with the
 * helpers of the unnamed namespace, puts the results into a json::Object and passes it to
 * storeJsonText, which hands the text to the piece. Absent optional inputs are written as null
 * members, so that readers find the same members each time; the text lists of
 * OriginalMetaGamePiece are left out instead. FriendsOwningGamePiece and
 * MyFriendsActivityGamePiece get finished text and store it directly.
 */
#include "data_pieces/DataPieceValue.h"
#include "product_management/AvailableOperations.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductOperationResults.h"
#include "product_modification/ProductInstallationState.h"
#include "product_modification/ProductOperationState.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "user_library/internals/JsonGamePieceInputs.h"
#include "user_library/internals/JsonGamePieces.h"
#include "json/Object.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

// The texts of the pieces whose value is ready-made JSON: each setter builds the whole text anew.
namespace tolvan::user_library::internals {
namespace {

using fundamentals::Optional;
using fundamentals::language::Language;

// The common last step of the setters that build an object: the piece keeps only the text, so
// later changes to the object do not reach it.
void storeJsonText(GamePiece& piece, const json::Object& object)
{
    piece.storeValue(std::make_unique<data_pieces::UniversalPieceValue>(object.stringify()));
}

Optional<std::string> jsonKeyText(const Optional<fundamentals::GameReleaseKey>& key)
{
    if (!key.hasValue()) {
        return fundamentals::nullOpt;
    }
    return key->str();
}

// Keeps "not known" apart from "none": an empty optional gives null, an empty vector gives an
// empty array. The order of the keys is kept.
Optional<std::vector<std::string>> jsonKeyTexts(const Optional<std::vector<fundamentals::GameReleaseKey>>& keys)
{
    if (!keys.hasValue()) {
        return fundamentals::nullOpt;
    }
    std::vector<std::string> texts;
    texts.reserve(keys->size());
    for (const auto& key : *keys) {
        texts.push_back(key.str());
    }
    return texts;
}

Optional<std::int64_t> jsonSeconds(const Optional<client_base::Achievement::TimePoint>& time)
{
    if (!time.hasValue()) {
        return fundamentals::nullOpt;
    }
    // The raw tick count, with no duration_cast: the unit is that of the TimePoint type, and a
    // change of its duration would change the stored numbers.
    return static_cast<std::int64_t>(time->time_since_epoch().count());
}

// Used for the available operations and for the possible operations of errors, so that both spell
// an operation the same way.
json::Array<std::string> jsonOperationNames(const product_management::AvailableOperations& operations)
{
    return product_management::toJsonArray(operations);
}

// One layout for MediaGamePiece and StoreMediaGamePiece; a member added here shows up in both
// texts.
json::Object jsonMediaObject(const MediaValue& media)
{
    json::Array<json::Object> videos;
    for (const auto& video : media.videos) {
        videos.add(json::Object()
                       .set("name", video.name)
                       .set("provider", video.provider)
                       .set("thumbnailId", video.thumbnailId)
                       .set("videoId", video.videoId));
    }
    json::Object object;
    object.set("artworks", media.artworks)
        .set("isFromProductsApi", media.isFromProductsApi)
        .set("screenshots", media.screenshots)
        .set("videos", std::move(videos));
    return object;
}

// Shared by the two OS compatibility pieces, of which only OsCompatibilityGamePiece asks for
// versions. An unknown set gives null under "supported", a known but empty one an empty array. The
// entries follow the order of the std::set, not that in which the systems were found.
json::Object jsonOsObject(const Optional<std::set<client_base::SupportedOperatingSystem>>& systems, bool withVersions)
{
    json::Object object;
    if (!systems.hasValue()) {
        object.set("supported", fundamentals::nullOpt);
        return object;
    }
    json::Array<json::Object> supported;
    for (const auto& system : *systems) {
        json::Object entry;
        entry.set("name", system.name).set("slug", system.slug);
        if (withVersions) {
            entry.set("versions", system.versions);
        }
        supported.add(std::move(entry));
    }
    object.set("supported", std::move(supported));
    return object;
}

// Takes plain pairs so that features and tags, which are different types, can share it. Order and
// duplicates are kept.
json::Array<json::Object> jsonNamedItems(const std::vector<std::pair<std::string, std::string>>& items)
{
    json::Array<json::Object> array;
    for (const auto& item : items) {
        array.add(json::Object().set("id", item.first).set("name", item.second));
    }
    return array;
}

// Works for an element type whose id and name can make strings; both are copied, so the pairs do
// not depend on the items afterwards.
template <typename Item>
std::vector<std::pair<std::string, std::string>> jsonIdsAndNames(const std::vector<Item>& items)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(items.size());
    for (const auto& item : items) {
        pairs.emplace_back(item.id, item.name);
    }
    return pairs;
}

}  // namespace

json::Object createLocalizationsObject(const Optional<std::map<Language, std::set<std::string>>>& localizations)
{
    json::Object object;
    if (!localizations.hasValue()) {
        object.set("localizations", fundamentals::nullOpt);
        return object;
    }
    json::Array<json::Object> list;
    // One entry for each language, in the map's order. A language with no scopes still gets its
    // entry, with an empty "scopes".
    for (const auto& [language, scopes] : *localizations) {
        list.add(json::Object().set("language", language.code()).set("scopes", scopes));
    }
    object.set("localizations", std::move(list));
    return object;
}

AvailableFeatures featuresFromProductConfiguration(const product_management::ProductConfiguration& configuration)
{
    // The flags are independent and joined by the | operator: a configuration with cloud saves and
    // overlay but no backup download gives CloudSaves | Overlay, and one with none of the three
    // stays None.
    AvailableFeatures features = AvailableFeatures::None;
    if (configuration.isCloudSavesSupported()) {
        features = features | AvailableFeatures::CloudSaves;
    }
    if (configuration.isOverlaySupported()) {
        features = features | AvailableFeatures::Overlay;
    }
    if (configuration.isCloudStorageBackupDownloadEnabled()) {
        features = features | AvailableFeatures::CloudStorageBackupDownload;
    }
    return features;
}

// The parameters bear the members' names: inside the parentheses of each initializer the name
// means the parameter. After the moves the parameters are spent, so code added to the body would
// have to use this-> to reach the values.
FeatureSettingsGamePiece::Value::Value(Optional<std::uint64_t> selectedBuildId, Optional<std::string> selectedBranch,
                                       Optional<std::string> branchPassword, bool playTasksEnabled,
                                       bool autoUpdateEnabled, bool cloudStorageEnabled, bool overlayEnabled,
                                       bool desktopShortcut, std::unordered_set<sql_fundamentals::PlayTask> playTasks)
    : selectedBuildId(std::move(selectedBuildId)), selectedBranch(std::move(selectedBranch)),
      branchPassword(std::move(branchPassword)), playTasksEnabled(playTasksEnabled),
      autoUpdateEnabled(autoUpdateEnabled), cloudStorageEnabled(cloudStorageEnabled), overlayEnabled(overlayEnabled),
      desktopShortcut(desktopShortcut), playTasks(std::move(playTasks))
{
}

void AchievementsRankGamePiece::updateValue(const std::map<std::string, double>& ranks)
{
    json::Object object;
    // Each achievement name becomes a member at the top level of the object, with no list around
    // them; an empty map gives an empty object.
    for (const auto& [name, rank] : ranks) {
        object.set(name, rank);
    }
    storeJsonText(*this, object);
}

void AllGameReleasesGamePiece::setValue(const Optional<std::vector<fundamentals::GameReleaseKey>>& releases)
{
    storeJsonText(*this, json::Object().set("releases", jsonKeyTexts(releases)));
}

void AvailableOperationsGamePiece::setValue(const Operations& operations)
{
    // The two halves have different shapes: the available operations are an array of names, the
    // unavailable ones an object whose member names are the operations and whose values are the
    // reasons. With nothing unavailable the object is empty, not null.
    json::Object unavailable;
    for (const auto& [operation, reason] : operations.second) {
        unavailable.set(fmt::format("{}", operation), fmt::format("{}", reason));
    }
    storeJsonText(*this, json::Object()
                             .set("availableOperations", jsonOperationNames(operations.first))
                             .set("unavailableOperations", std::move(unavailable)));
}

void ChangelogGamePiece::setValue(const Optional<std::string>& changelog)
{
    storeJsonText(*this, json::Object().set("changelog", changelog));
}

void CurrentGameSessionGamePiece::setValue(const Optional<std::chrono::minutes>& playTime)
{
    // Stays empty, and so null, without a session time; a session of zero minutes is written as 0,
    // so readers can tell the two apart.
    Optional<std::int64_t> minutes;
    if (playTime.hasValue()) {
        minutes = static_cast<std::int64_t>(playTime->count());
    }
    storeJsonText(*this, json::Object().set("playTimeMinutes", minutes));
}

void CurrentVersionGamePiece::setValue(const Optional<unsigned long long>& buildId,
                                       const Optional<std::string>& versionName, const Optional<Language>& language)
{
    Optional<std::string> buildText;
    if (buildId.hasValue()) {
        // Written as text, not as a number: a reader that holds JSON numbers as doubles is exact
        // only up to 9007199254740992 and could change the last digits of a larger id.
        buildText = std::to_string(*buildId);
    }
    Optional<std::string> code;
    if (language.hasValue()) {
        code = language->code();
    }
    storeJsonText(*this,
                  json::Object().set("buildId", buildText).set("language", code).set("versionName", versionName));
}

void DelayedUpdateGamePiece::setValue(const Optional<product_update_delaying::DelayedAutoUpdate>& update)
{
    // As in jsonSeconds, the count is taken in the clock's own unit without conversion; null says
    // that no update is delayed.
    Optional<std::int64_t> seconds;
    if (update.hasValue()) {
        seconds = static_cast<std::int64_t>(update->runAfter().time_since_epoch().count());
    }
    storeJsonText(*this, json::Object().set("timestamp", seconds));
}

void DlcsGamePiece::setValue(const Optional<std::vector<fundamentals::GameReleaseKey>>& dlcs)
{
    storeJsonText(*this, json::Object().set("dlcs", jsonKeyTexts(dlcs)));
}

// Writes one entry for each error in the given order, repeated errors included. The operations are
// not part of the input: they are looked up by error in the table of the product management.
void ErrorsGamePiece::setValue(const std::vector<ErrorValue>& errors)
{
    const auto& possible = product_management::possibleOperationsForErrors();
    json::Array<json::Object> list;
    for (const auto& entry : errors) {
        json::Object data;
        for (const auto& [name, value] : entry.errorData) {
            // The Poco value is handed over as it is, without being made into text first.
            data.set(name, value);
        }
        const auto row = possible.find(entry.error);
        json::Array<std::string> operations;
        // An error without a row in the table gets an empty array, so "possibleOperations" is an
        // array for every error.
        if (row != possible.end()) {
            operations = jsonOperationNames(row->second);
        }
        list.add(json::Object()
                     .set("error", fmt::format("{}", entry.error))
                     .set("errorData", std::move(data))
                     .set("possibleOperations", std::move(operations)));
    }
    storeJsonText(*this, json::Object().set("errors", std::move(list)));
}

void FeatureSettingsGamePiece::setValue(const Value& settings)
{
    // Written in (order, id) order rather than the set's, so that equal settings give equal texts.
    std::vector<const sql_fundamentals::PlayTask*> tasks;
    // Pointers into the set, to sort without copying the tasks; they stay valid because the
    // settings are const here and outlive the loop.
    tasks.reserve(settings.playTasks.size());
    for (const auto& task : settings.playTasks) {
        tasks.push_back(&task);
    }
    std::sort(tasks.begin(), tasks.end(),
              [](const sql_fundamentals::PlayTask* left, const sql_fundamentals::PlayTask* right) {
                  // The order decides first and the id only between equal orders: a task of order
                  // 1 comes before one of order 2 whatever their ids.
                  return std::make_tuple(left->order(), left->id()) < std::make_tuple(right->order(), right->id());
              });
    json::Array<json::Object> playTasks;
    for (const auto* task : tasks) {
        // The order number itself is not written; readers get it only as the position in the
        // array.
        playTasks.add(json::Object()
                          .set("commandLineArguments", task->commandLineArgs())
                          .set("executablePath", task->executablePath())
                          .set("id", task->id())
                          .set("isPrimary", task->isPrimary())
                          .set("label", task->label())
                          .set("type", fmt::format("{}", task->type())));
    }
    // As text, for the same reason as the build id of CurrentVersionGamePiece; null when no build
    // is selected.
    Optional<std::string> buildText;
    if (settings.selectedBuildId.hasValue()) {
        buildText = std::to_string(*settings.selectedBuildId);
    }
    storeJsonText(*this, json::Object()
                             .set("autoUpdateEnabled", settings.autoUpdateEnabled)
                             .set("branchPassword", settings.branchPassword)
                             .set("cloudStorageEnabled", settings.cloudStorageEnabled)
                             .set("desktopShortcut", settings.desktopShortcut)
                             .set("overlayEnabled", settings.overlayEnabled)
                             .set("playTasks", std::move(playTasks))
                             .set("playTasksEnabled", settings.playTasksEnabled)
                             .set("selectedBranch", settings.selectedBranch)
                             .set("selectedBuildId", buildText));
}

// The text is stored without being parsed or checked, so the caller must pass complete JSON.
void FriendsOwningGamePiece::setValue(const std::string& text)
{
    storeValue(std::make_unique<data_pieces::UniversalPieceValue>(text));
}

void InstallationDateGamePiece::setValue(const Optional<client_base::Achievement::TimePoint>& installedAt)
{
    storeJsonText(*this, json::Object().set("timestamp", jsonSeconds(installedAt)));
}

void LocalStateGamePiece::setValue(product_modification::ProductInstallationState installation,
                                   product_modification::ProductOperationState operation)
{
    using fundamentals::enum_traits::EnumTraits;
    // The states are written by their value names, not their numbers, so readers of the text
    // depend on the names the traits give.
    storeJsonText(*this, json::Object()
                             .set("productInstallationState",
                                  EnumTraits<product_modification::ProductInstallationState>::toValueName(installation))
                             .set("productOperationState",
                                  EnumTraits<product_modification::ProductOperationState>::toValueName(operation)));
}

// The map turns into a filled optional on the call, so this piece never has null here: no
// localizations give an empty array.
void LocalizationsGamePiece::setValue(const std::map<Language, std::set<std::string>>& localizations)
{
    storeJsonText(*this, createLocalizationsObject(localizations));
}

void MediaGamePiece::setValue(const Value& media)
{
    storeJsonText(*this, jsonMediaObject(media));
}

// Either count can be missing without the other: 0 unlocked of an unknown total gives "unlocked" 0
// and "all" null.
void MyAchievementsCountGamePiece::setValue(const Optional<unsigned int>& unlocked, const Optional<unsigned int>& all)
{
    storeJsonText(*this, json::Object().set("all", all).set("unlocked", unlocked));
}

// Ready JSON from the caller, stored as it is, like that of FriendsOwningGamePiece.
void MyFriendsActivityGamePiece::setValue(const std::string& text)
{
    storeValue(std::make_unique<data_pieces::UniversalPieceValue>(text));
}

void OriginalImagesGamePiece::updateValue(const std::map<std::string, Optional<std::string>>& images)
{
    json::Object object;
    // The text always has exactly these three members. A map with only "squareIcon" gives null for
    // the other two, and an image type not named here is dropped; a new type has to be added to
    // this list to be stored.
    for (const char* type : {"background", "squareIcon", "verticalCover"}) {
        const auto found = images.find(type);
        object.set(type, found != images.end() ? found->second : Optional<std::string>());
    }
    storeJsonText(*this, object);
}

void OriginalMetaGamePiece::setValue(const Optional<float>& criticsScore,
                                     const Optional<client_base::Achievement::TimePoint>& releaseDate,
                                     const Texts& genres, const Texts& themes, const Texts& developers,
                                     const Texts& publishers)
{
    json::Object object;
    // Widened for the JSON number; each float has an exact double, so no rounding is added here.
    Optional<double> score;
    if (criticsScore.hasValue()) {
        score = static_cast<double>(*criticsScore);
    }
    object.set("criticsScore", score).set("releaseDate", jsonSeconds(releaseDate));
    const std::pair<const char*, const Texts*> lists[] = {
        {"developers", &developers}, {"genres", &genres}, {"publishers", &publishers}, {"themes", &themes}};
    for (const auto& list : lists) {
        // Unlike the score and the date above, an absent list leaves its member out rather than
        // writing null; a list that is present but empty is still written. In the next line the
        // first star follows the pointer and the second opens the optional, which needs this check
        // before it.
        if (list.second->hasValue()) {
            object.set(list.first, **list.second);
        }
    }
    storeJsonText(*this, object);
}

void OriginalSortingTitleGamePiece::setValue(const Optional<std::string>& title)
{
    storeJsonText(*this, json::Object().set("title", title));
}

void OriginalTitleGamePiece::setValue(const Optional<std::string>& title)
{
    storeJsonText(*this, json::Object().set("title", title));
}

void OsCompatibilityGamePiece::setValue(const Optional<std::set<client_base::SupportedOperatingSystem>>& systems)
{
    storeJsonText(*this, jsonOsObject(systems, true));
}

void OsCompatibilityGamePiece::setValue(const fundamentals::OsCompatibility& families)
{
    // Goes through the other overload so that both inputs give the same layout. The optional is
    // always filled on this path, so "supported" is an array here, not null.
    setValue(Optional<std::set<client_base::SupportedOperatingSystem>>(
        client_base::SupportedOperatingSystem::fromOsCompatibility(families)));
}

void ParentGamePiece::setValue(const Optional<fundamentals::GameReleaseKey>& parent)
{
    storeJsonText(*this, json::Object().set("parentGrk", jsonKeyText(parent)));
}

void PlatformGamePiece::setValue(const std::string& platformId)
{
    storeJsonText(*this, json::Object().set("platformId", platformId));
}

void PreferredLocalizationGamePiece::setValue(const Optional<std::pair<Language, std::set<std::string>>>& localization)
{
    // The single pair is put into a map of one entry, so that the text has the shape of
    // LocalizationsGamePiece: a "localizations" array with one element, or null without a
    // preferred localization.
    Optional<std::map<Language, std::set<std::string>>> map;
    if (localization.hasValue()) {
        map = std::map<Language, std::set<std::string>>{{localization->first, localization->second}};
    }
    storeJsonText(*this, createLocalizationsObject(map));
}

void PriceGamePiece::setValue(const Optional<Data>& data)
{
    // Without data the members are all named with null, so that a reader finds them whether or not
    // the price is known.
    if (!data.hasValue()) {
        storeJsonText(*this, json::Object()
                                 .set("country", fundamentals::nullOpt)
                                 .set("currency", fundamentals::nullOpt)
                                 .set("discount", fundamentals::nullOpt)
                                 .set("lowestPrice", fundamentals::nullOpt)
                                 .set("price", fundamentals::nullOpt));
        return;
    }
    // A deep copy: the price object given must not change with the piece's text.
    auto copied = json::Object::parse(data->price.stringify());
    // The service's own members, such as a discount if it gave one, end up at the top level beside
    // those added below. If the copy cannot be parsed, an empty object takes its place and the
    // text holds only country, currency and lowest price.
    json::Object object = copied.hasValue() ? std::move(*copied) : json::Object();
    object.remove("productId");
    // Set after the copy, so that these values replace members of the same name in the service's
    // object.
    object.set("country", data->country.str())
        .set("currency", data->currency.str())
        .set("lowestPrice", data->lowestPrice);
    storeJsonText(*this, object);
}

void ProductLinksGamePiece::setValue(const ProductLinks& links)
{
    storeJsonText(
        *this,
        json::Object().set("forum", links.forum).set("productCard", links.productCard).set("support", links.support));
}

void ReviewScoreGamePiece::setValue(const Optional<website_data::ReviewScore>& score)
{
    json::Object object;
    if (score.hasValue()) {
        // The value sits one level down, as {"score": {"value": ...}}; a missing score makes
        // "score" itself null, so readers have to check it before going deeper.
        object.set("score", json::Object().set("value", score->value));
    } else {
        object.set("score", fundamentals::nullOpt);
    }
    storeJsonText(*this, object);
}

void StoreFeaturesGamePiece::setValue(const std::vector<website_data::ProductDetails::Feature>& features)
{
    // The features come as a plain vector, so none at all gives an empty array, not null.
    storeJsonText(*this, json::Object().set("features", jsonNamedItems(jsonIdsAndNames(features))));
}

void StoreImagesGamePiece::setValue(const Optional<std::string>& logo, const Optional<std::string>& horizontalCover)
{
    storeJsonText(*this, json::Object().set("horizontalCover", horizontalCover).set("logo", logo));
}

void StoreMediaGamePiece::setValue(const Value& media)
{
    storeJsonText(*this, jsonMediaObject(media));
}

void StoreOsCompatibilityGamePiece::setValue(const Optional<std::set<client_base::SupportedOperatingSystem>>& systems)
{
    // False leaves the "versions" member out of each system; otherwise the text is built as for
    // OsCompatibilityGamePiece.
    storeJsonText(*this, jsonOsObject(systems, false));
}

void StoreOsCompatibilityGamePiece::setValue(const fundamentals::OsCompatibility& families)
{
    setValue(Optional<std::set<client_base::SupportedOperatingSystem>>(
        client_base::SupportedOperatingSystem::fromOsCompatibility(families)));
}

void StoreProductStateGamePiece::setValue(const Optional<website_data::StoreProductState>& state)
{
    // The optional state goes to the JSON object as it is, without the EnumTraits step seen in
    // LocalStateGamePiece.
    storeJsonText(*this, json::Object().set("state", state));
}

void StoreTagsGamePiece::setValue(const std::vector<website_data::ProductDetails::Tag>& tags)
{
    // Tags are reduced to id and name like the store features; other members of a tag would not
    // reach the text.
    storeJsonText(*this, json::Object().set("tags", jsonNamedItems(jsonIdsAndNames(tags))));
}

}  // namespace tolvan::user_library::internals
