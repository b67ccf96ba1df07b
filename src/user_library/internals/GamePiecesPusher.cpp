/*
 * Turns edited game pieces and a list of values to clear into update and delete requests, in two
 * phases. The first phase makes no request: a visitor copies piece values into one record per
 * release, then clear handlers, looked up by piece identifier, mark fields as unset or note images
 * to delete. The second phase sends what was gathered, either release by release or once for a
 * whole group. Values are gathered before clears, and field updates are sent before image
 * deletions. Each request has its own error handling, so one failure is logged and signalled while
 * the remaining requests still go out.
 */
#include "user_library/internals/GamePiecesPusher.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Join.h"
#include "service_library/Logger.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/GamePieceNames.h"
#include "user_library/internals/GamePieceVisitor.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GameReleaseInformation.h"
#include "user_library/internals/SimpleGamePieceValues.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/internals/TolvanLibraryApi.h"

#include <fmt/format.h>

#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace tolvan::user_library::internals {

namespace {

using fundamentals::GameReleaseKey;
using service_library::Logger;
using Action = GameReleaseInformation::Action;

using PusherImages = std::set<OverridableImage>;

// Value and action are written together, because a stored value alone would not mark the field as
// one to be set.
template <typename T>
void pusherSet(GameReleaseInformation::Value<T>& field, T value)
{
    field.value = std::move(value);
    field.action = Action::Set;
}

// Marks a field for clearing. This differs from leaving it alone: an untouched field keeps the
// action it was constructed with, while this one carries Unset and no value.
template <typename T>
void pusherUnset(GameReleaseInformation::Value<T>& field)
{
    field.value = fundamentals::nullOpt;
    field.action = Action::Unset;
}

// Copies the values of the seven piece kinds the library service keeps into the release's
// information; other kinds are ignored. A piece without a value sets nothing.
class GamePiecesPusherVisitor : public GamePieceVisitor {
public:
    // Keeps a reference, so the information must stay in place for as long as the visitor is used.
    explicit GamePiecesPusherVisitor(GameReleaseInformation& information) : m_information(information) {}

    using GamePieceVisitor::visit;

    // Two things can be absent: the piece may have no value object at all, or the object may hold
    // no title. Either way the field stays untouched instead of being overwritten with nothing.
    void visit(TitleGamePiece& piece) override
    {
        if (const auto* value = piece.value(); value != nullptr && value->title().hasValue()) {
            pusherSet(m_information.title, *value->title());
        }
    }
    void visit(SortingTitleGamePiece& piece) override
    {
        if (const auto* value = piece.value(); value != nullptr && value->title().hasValue()) {
            pusherSet(m_information.sortingTitle, *value->title());
        }
    }
    void visit(SummaryGamePiece& piece) override
    {
        if (const auto* value = piece.value(); value != nullptr && value->summary().hasValue()) {
            pusherSet(m_information.summary, *value->summary());
        }
    }
    void visit(MyTagsGamePiece& piece) override
    {
        if (const auto* value = piece.value(); value != nullptr && value->tags().hasValue()) {
            pusherSet(m_information.tags, *value->tags());
        }
    }
    void visit(MyRatingGamePiece& piece) override
    {
        if (const auto* value = piece.value(); value != nullptr && value->myRating().hasValue()) {
            pusherSet(m_information.myRating, *value->myRating());
        }
    }
    void visit(MyIsHiddenGamePiece& piece) override
    {
        // The test is for presence, not truth: a stored false passes it and is sent as Set with
        // false, which is how a game is made visible again.
        if (const auto* value = piece.value(); value != nullptr && value->myIsHidden().hasValue()) {
            pusherSet(m_information.hidden, *value->myIsHidden());
        }
    }
    // Each part is tested on its own, so a piece that carries just genres sets that field and
    // leaves developers, publishers, themes and the release date untouched.
    void visit(MetaGamePiece& piece) override
    {
        const auto* value = piece.value();
        if (value == nullptr) {
            return;
        }
        if (value->developers().hasValue()) {
            pusherSet(m_information.developers, *value->developers());
        }
        if (value->publishers().hasValue()) {
            pusherSet(m_information.publishers, *value->publishers());
        }
        if (value->themes().hasValue()) {
            pusherSet(m_information.themes, *value->themes());
        }
        if (value->genres().hasValue()) {
            pusherSet(m_information.genres, *value->genres());
        }
        if (value->firstReleaseDate().hasValue()) {
            pusherSet(m_information.releaseDate, GameReleaseInformation::TimePoint(*value->firstReleaseDate()));
        }
    }

private:
    GameReleaseInformation& m_information;
};

// What one push collects: the information of each release that has anything to set or clear, and
// apart from it the images to delete per release.
struct PusherCollected {
    std::map<GameReleaseKey, GameReleaseInformation> informations;
    // Kept apart from the informations because images are removed by their own delete requests,
    // not as fields of an update.
    std::map<GameReleaseKey, PusherImages> images;

    // Created with every field untouched when first asked for.
    GameReleaseInformation& informationOf(const GameReleaseKey& key)
    {
        // An existing entry is returned unchanged, so values and clears of the same release meet
        // in one record. References into a std::map also survive later insertions, so a caller may
        // hold on to the result while other releases are added.
        return informations.try_emplace(key, key).first->second;
    }
};

using PusherClearHandler =
    std::function<void(PusherCollected&, const GameReleaseKey&, const std::set<std::string>& unsetKeys)>;

// Builds the handler for a piece that maps to a single field. Naming the piece is enough to clear
// it, so the set of unset keys is ignored.
template <typename T>
PusherClearHandler pusherClearing(GameReleaseInformation::Value<T> GameReleaseInformation::*field)
{
    return [field](PusherCollected& collected, const GameReleaseKey& key, const std::set<std::string>&) {
        pusherUnset(collected.informationOf(key).*field);
    };
}

// Clears just the named parts of the meta piece. With the keys "genres" and "other", genres
// becomes Unset and "other" is passed over without a log entry.
void pusherClearMeta(PusherCollected& collected, const GameReleaseKey& key, const std::set<std::string>& unsetKeys)
{
    const std::pair<const char*, std::function<void(GameReleaseInformation&)>> parts[] = {
        {"developers", [](GameReleaseInformation& information) { pusherUnset(information.developers); }},
        {"publishers", [](GameReleaseInformation& information) { pusherUnset(information.publishers); }},
        {"genres", [](GameReleaseInformation& information) { pusherUnset(information.genres); }},
        {"themes", [](GameReleaseInformation& information) { pusherUnset(information.themes); }},
        {"releaseDate", [](GameReleaseInformation& information) { pusherUnset(information.releaseDate); }},
    };
    for (const auto& [name, clear] : parts) {
        if (unsetKeys.count(name) != 0) {
            // The record is asked for inside the match, so keys that name no part do not create an
            // entry that would then be sent.
            clear(collected.informationOf(key));
        }
    }
}

void pusherClearImages(PusherCollected& collected, const GameReleaseKey& key, const std::set<std::string>& unsetKeys)
{
    // The logo has no key here: the pages cannot clear it.
    const std::pair<const char*, OverridableImage> images[] = {
        {"background", OverridableImage::Background},
        {"verticalCover", OverridableImage::VerticalCover},
        {"squareIcon", OverridableImage::SquareIcon},
    };
    for (const auto& [name, image] : images) {
        if (unsetKeys.count(name) != 0) {
            // As with the meta parts, the entry for the release appears on the first match, so an
            // entry in this map has at least one image.
            collected.images[key].insert(image);
        }
    }
}

// Maps a piece identifier to the way it is cleared. The table is built on the first call and
// shared afterwards; a new clearable piece kind needs an entry here, or its clears are skipped
// with a warning.
const std::unordered_map<std::string, PusherClearHandler>& pusherClearHandlers()
{
    static const std::unordered_map<std::string, PusherClearHandler> handlers = {
        {titleGamePieceName, pusherClearing(&GameReleaseInformation::title)},
        {sortingTitleGamePieceName, pusherClearing(&GameReleaseInformation::sortingTitle)},
        {summaryGamePieceName, pusherClearing(&GameReleaseInformation::summary)},
        {myTagsGamePieceName, pusherClearing(&GameReleaseInformation::tags)},
        {myRatingGamePieceName, pusherClearing(&GameReleaseInformation::myRating)},
        {myIsHiddenGamePieceName, pusherClearing(&GameReleaseInformation::hidden)},
        {metaGamePieceName, pusherClearMeta},
        {imagesGamePieceName, pusherClearImages},
    };
    return handlers;
}

// The outer quotes come from the log message: keys a and b join to a', 'b, which a '{}'
// placeholder turns into 'a', 'b'.
std::string pusherKeysText(const std::vector<GameReleaseKey>& keys)
{
    return fundamentals::string_algorithms::join(keys.begin(), keys.end(), "', '",
                                                 [](const GameReleaseKey& key) { return key.str(); });
}

std::string pusherImageName(OverridableImage image)
{
    return fmt::format("{}", image);
}

}  // namespace

GamePiecesPusher::GamePiecesPusher(http::AuthenticatedRequestSender& sender,
                                   const fundamentals::AbortSignal& abortSignal)
    : m_sender(sender), m_abortSignal(abortSignal)
{
}

GamePiecesPusher::~GamePiecesPusher() = default;

void GamePiecesPusher::push(GamePiecesCollection& pieces, const std::vector<GameReleaseKey>& releaseKeys,
                            const GamePiecesPushRequest::ValuesToClear& valuesToClear)
{
    // Nothing has been gathered or sent yet, so an abort here ends the push without any signal.
    if (m_abortSignal) {
        return;
    }
    PusherCollected collected;
    for (auto& [key, processor] : pieces.allKeyProcessors()) {
        // The visitor writes straight into the record of this release, so there is no merge step
        // after the walk.
        GamePiecesPusherVisitor visitor(collected.informationOf(key));
        processor.foreachPiece(m_abortSignal,
                               [&visitor](std::unique_ptr<GamePiece>& piece) { visitor.process(*piece); });
    }
    // Runs after the pieces on purpose: both write the same fields and the last write wins. A
    // release with a new title and a clear for its title ends up with Unset and no value.
    for (const auto& [key, identifiers] : valuesToClear) {
        if (m_abortSignal) {
            break;
        }
        for (const auto& [identifier, unsetKeys] : identifiers) {
            if (m_abortSignal) {
                break;
            }
            const auto handler = pusherClearHandlers().find(identifier);
            if (handler == pusherClearHandlers().end()) {
                Logger::Warning("Unknown piece id for unsetting overrides: {}.", identifier);
                // An unknown identifier costs only its own entry; the other clears of the release
                // are still gathered.
                continue;
            }
            handler->second(collected, key, unsetKeys);
        }
    }

    TolvanLibraryApi api(m_sender, m_abortSignal);
    // Without a group each release gets its own update and its own outcome signal, carrying a list
    // of one key.
    if (releaseKeys.empty()) {
        for (const auto& [key, information] : collected.informations) {
            if (m_abortSignal) {
                return;
            }
            // The try block sits inside the loop so that a failed release does not keep the
            // following ones from being sent.
            try {
                api.update(information, GameInformationSource::Manual);
                emit releasesDataUpdateSuccess({key});
            } catch (const std::exception& error) {
                Logger::Error("Pushing game pieces for '{}' failed: {}", key.str(),
                              error_handling::shortErrorMessage(error));
                emit releasesDataUpdateFailure({key});
            }
        }
        // Reached whether or not the updates above succeeded. The abort signal is checked between
        // releases, and each image of a release is deleted and reported separately.
        for (const auto& [key, images] : collected.images) {
            if (m_abortSignal) {
                return;
            }
            for (const OverridableImage image : images) {
                try {
                    api.deleteImage(key, image);
                    emit imagesUpdateSuccess({key}, image);
                } catch (const std::exception& error) {
                    Logger::Error("Deleting image '{}' for '{}' failed: {}", pusherImageName(image), key.str(),
                                  error_handling::shortErrorMessage(error));
                    emit imagesUpdateFailure({key}, image);
                }
            }
        }
        return;
    }

    // A group request stores every value under the first key of the list; what was collected for
    // it (or for any other key) goes to the whole group.
    if (!collected.informations.empty()) {
        // The record of the first listed key is preferred; without one the lowest key in map order
        // supplies it. The emptiness test above guarantees that begin() refers to an entry.
        const auto first = collected.informations.find(releaseKeys.front());
        const GameReleaseInformation& information =
            first != collected.informations.end() ? first->second : collected.informations.begin()->second;
        try {
            // Taking the lock inside the try block means that a failure to get it is also reported
            // as a failed update. Ownership then moves into the token, so the local lock must not
            // be used after the call.
            TolvanLibraryWriteLock lock = TolvanLibraryApi::lockForWriting();
            api.update(releaseKeys, information, GameInformationSource::Manual,
                       TolvanLibraryWriteLockToken(std::move(lock)));
            emit releasesDataUpdateSuccess(releaseKeys);
        } catch (const std::exception& error) {
            Logger::Error("Releases ('{}') data uploading failed. Error: {}", pusherKeysText(releaseKeys),
                          error_handling::shortErrorMessage(error));
            emit releasesDataUpdateFailure(releaseKeys);
        }
    }
    // Merges the images of all releases, since each deletion covers the whole group. Background
    // for one key, and background and square icon for another, give two requests, not three.
    PusherImages images;
    for (const auto& [key, releaseImages] : collected.images) {
        images.insert(releaseImages.begin(), releaseImages.end());
    }
    // Independent of the update above: the images are deleted even if that failed, and each one
    // reports its own outcome for the full list of keys.
    for (const OverridableImage image : images) {
        try {
            api.deleteImages(releaseKeys, image);
            emit imagesUpdateSuccess(releaseKeys, image);
        } catch (const std::exception& error) {
            Logger::Error("Deleting images for releases '{}' failed. Error: {}", pusherKeysText(releaseKeys),
                          error_handling::shortErrorMessage(error));
            emit imagesUpdateFailure(releaseKeys, image);
        }
    }
}

}  // namespace tolvan::user_library::internals
