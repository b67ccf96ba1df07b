/*
 * Turns the downloads texts of a product's details into one JSON object and stores it as the
 * piece's value. GoodiesGamePiece::setValue calls goodiesOf, which runs fillGoodies for the game
 * first and then once for each DLC, all on the same object, so the lists grow from product to
 * product. Broken or missing input is thrown as an exception up to setValue, which logs it and
 * stores nothing.
 */
#include "data_pieces/DataPieceValue.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Language.h"
#include "service_library/Logger.h"
#include "user_library/internals/JsonGamePieces.h"
#include "website_data_legacy/ProductDetails.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// The goodies of a release: the extra downloads of the game and of each of its DLCs, gathered into
// four flat lists.
namespace tolvan::user_library::internals {
namespace {

using error_handling::TracedError;
using fundamentals::Optional;

enum class GoodyKind { Bonus, Installer, LanguagePack, Patch };

// Ties one list of the result to its source: the table drives fillGoodies, and the kind decides in
// goodyItem which members are read and which of them may be absent.
struct GoodiesList {
    // Name of the list in the stored value, such as "bonuses".
    const char* valueMember;
    // Name of the same list in the product's downloads, such as "bonus_content".
    const char* downloadsMember;
    const char* context;
    GoodyKind kind;
};

constexpr GoodiesList goodiesLists[] = {
    {"bonuses", "bonus_content", "bonus", GoodyKind::Bonus},
    {"installers", "installers", "installer", GoodyKind::Installer},
    {"languagePacks", "language_packs", "languagePack", GoodyKind::LanguagePack},
    {"patches", "patches", "patch", GoodyKind::Patch},
};

json::Object goodyItem(const fundamentals::GameReleaseKey& key, const json::Object& element, const GoodiesList& list)
{
    const std::string context = list.context;
    json::Object item;
    item.set("gameReleaseKey", key.str());
    if (list.kind == GoodyKind::Bonus) {
        // Bonus ids come as numbers and the other kinds' as text; a bonus id 42 is written as
        // "42", so that ids are text in all four lists.
        item.set("id", std::to_string(element.get<std::uint32_t>("id", context)));
    } else {
        item.set("id", element.get<std::string>("id", context));
    }
    item.set("name", element.get<std::string>("name", context));
    item.set("size", element.get<Optional<std::uint64_t>>("total_size", context));
    // A bonus ends here: its item has no language, os or version member.
    if (list.kind == GoodyKind::Bonus) {
        return item;
    }
    item.set("language", fundamentals::language::Language(element.get<std::string>("language", context)).code());
    // Only a language pack may come without an os; for an installer or a patch the plain string is
    // required.
    if (list.kind == GoodyKind::LanguagePack) {
        item.set("os", element.get<Optional<std::string>>("os", context));
    } else {
        item.set("os", element.get<std::string>("os", context));
    }
    // The version is required for a patch alone.
    if (list.kind == GoodyKind::Patch) {
        item.set("version", element.get<std::string>("version", context));
    } else {
        item.set("version", element.get<Optional<std::string>>("version", context));
    }
    return item;
}

// Appends one product's downloads to the goodies object; a list no product has so far stays null.
void fillGoodies(const fundamentals::GameReleaseKey& key, const json::Object& downloads, json::Object& goodies)
{
    for (const auto& list : goodiesLists) {
        const auto elements = downloads.get<Optional<json::Array<json::Object>>>(list.downloadsMember, list.context);
        if (!elements.hasValue()) {
            // Null goes in only while the member is missing; otherwise a DLC without patches would
            // wipe those gathered from the game.
            if (!goodies.has(list.valueMember)) {
                goodies.set(list.valueMember, fundamentals::nullOpt);
            }
            continue;
        }
        // Empty for the first product that has this list, even if an earlier one left null here.
        // With two patches of the game and one of a DLC, the list ends with three, the game's
        // first. A list that is present but has no elements turns null into an empty array.
        auto items = goodies.get<Optional<json::Array<json::Object>>>(list.valueMember, "goodies");
        json::Array<json::Object> merged = items.hasValue() ? std::move(*items) : json::Array<json::Object>();
        for (const auto& element : *elements) {
            merged.add(goodyItem(key, element, list));
        }
        goodies.set(list.valueMember, std::move(merged));
    }
}

void fillGoodiesOfDlcs(const std::string& dlcsText, json::Object& goodies)
{
    const auto dlcs = json::Array<json::Object>::parse(dlcsText);
    if (!dlcs.hasValue()) {
        throw TracedError("Failed to extract goodies download DLC game piece data.");
    }
    for (std::size_t index = 0; index < dlcs->size(); ++index) {
        // One unreadable DLC gives up the whole value, with the items already gathered from the
        // game and earlier DLCs.
        try {
            const json::Object dlc = (*dlcs)[index];
            json::Object downloads;
            try {
                downloads = dlc.get<json::Object>("downloads", "dlc");
            } catch (const json::JsonError& e) {
                throw TracedError("Failed to extract goodies download DLC missing downloads.", e);
            }
            // DLC items carry the DLC's own key, which is what tells them from the game's items in
            // the flat lists.
            const fundamentals::GameReleaseKey key(fundamentals::ProductId(dlc.get<std::uint64_t>("id", "dlc")));
            fillGoodies(key, downloads, goodies);
        } catch (const json::JsonError& e) {
            throw TracedError("Failed to extract goodies download DLC game piece data.", e);
        }
    }
}

json::Object goodiesOf(const fundamentals::GameReleaseKey& ownKey,
                       const Optional<website_data_legacy::ProductDetails>& details)
{
    json::Object goodies;
    if (!details.hasValue()) {
        // An empty downloads object has none of the lists, so all four are written as null.
        fillGoodies(ownKey, json::Object(), goodies);
        return goodies;
    }
    if (!details->downloads.hasValue()) {
        throw TracedError("Cannot extract goodies download game piece data when it's missing.");
    }
    const auto downloads = json::Object::parse(*details->downloads);
    if (!downloads.hasValue()) {
        throw TracedError("Failed to extract goodies download game piece data.");
    }
    fillGoodies(fundamentals::GameReleaseKey(details->productId), *downloads, goodies);
    if (details->dlcDownloads.hasValue()) {
        fillGoodiesOfDlcs(*details->dlcDownloads, goodies);
    }
    return goodies;
}

}  // namespace

void GoodiesGamePiece::setValue(const Optional<website_data_legacy::ProductDetails>& details)
{
    try {
        // Storing is the last step, so when the extraction throws, this call leaves the piece's
        // earlier value in place.
        const json::Object goodies = goodiesOf(key(), details);
        storeValue(std::make_unique<data_pieces::UniversalPieceValue>(goodies.stringify()));
    } catch (const std::exception& e) {
        service_library::Logger::Error("Failed to set goodies game piece. {}", e.what());
    }
}

}  // namespace tolvan::user_library::internals
