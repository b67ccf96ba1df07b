/*
 * Lists the reasons for a game-data change and the text for each of them. The enum and the name
 * table are kept in step by hand, so a new reason needs an entry in both. GameDataChangedEvent
 * carries these values in a std::set, where duplicates collapse and iteration follows the numbers
 * below rather than the order of insertion.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::client_base {

// Why data about a game changed; carried to the library's game-data observer.
enum class GameDataChangedReason : std::int32_t {
    // The numbers are explicit and run from 0 to 30 without gaps, so moving a line changes no
    // value and the next free number is 31. They also decide the order in a set: GamePlay (7)
    // comes before Achievement (9).
    AvailableOperationsChanged = 0,
    WebCacheDownloaded = 1,
    WebCacheVerificationFailed = 2,
    LibraryReleaseDataChanged = 3,
    LocalLibraryReleaseDataChanged = 4,
    GamesDbBackend = 5,
    GameTimeTracking = 6,
    GamePlay = 7,
    Language = 8,
    // Shares its name with the Achievement struct of this namespace; the scoped enum keeps the two
    // apart.
    Achievement = 9,
    CloudSaves = 10,
    ExternalPlatform = 11,
    PeriodicInvalidation = 12,
    GenericGameChange = 13,
    GamesDbInvalidation = 14,
    ProductOperationResultsChanged = 15,
    NonGamesDbCacheInvalidation = 16,
    ProductSettingsChanged = 17,
    ProductChanged = 18,
    OwnershipChanged = 19,
    ExternalGameCompatibilityChanged = 20,
    SubscriptionsChanged = 21,
    LocalSizeChanged = 22,
    ExistingExternalProductStored = 23,
    GameTouchChanged = 24,
    UpdateDelayChanged = 25,
    CacheInvalidationHack = 26,
    ProductApiChanged = 27,
    GameSessionStarted = 28,
    GameSessionFinished = 29,
    GameClosed = 30,
};

}  // namespace tolvan::client_base

namespace tolvan::fundamentals::enum_traits {

// The specialisation must be declared before anything instantiates the traits for this enum, which
// is why it sits beside the enum.
template <>
struct EnumTraits<client_base::GameDataChangedReason> : ValueNameTable<client_base::GameDataChangedReason> {
    using E = client_base::GameDataChangedReason;
    static constexpr std::string_view typeName = "GameDataChangedReason";
    // Each text repeats its enumerator's spelling, unlike the lower-case texts of FocusState. The
    // array takes its size from the rows, so a forgotten reason still compiles here.
    static constexpr ValueName<E> valueNames[] = {
        {E::AvailableOperationsChanged, "AvailableOperationsChanged"},
        {E::WebCacheDownloaded, "WebCacheDownloaded"},
        {E::WebCacheVerificationFailed, "WebCacheVerificationFailed"},
        {E::LibraryReleaseDataChanged, "LibraryReleaseDataChanged"},
        {E::LocalLibraryReleaseDataChanged, "LocalLibraryReleaseDataChanged"},
        {E::GamesDbBackend, "GamesDbBackend"},
        {E::GameTimeTracking, "GameTimeTracking"},
        {E::GamePlay, "GamePlay"},
        {E::Language, "Language"},
        {E::Achievement, "Achievement"},
        {E::CloudSaves, "CloudSaves"},
        {E::ExternalPlatform, "ExternalPlatform"},
        {E::PeriodicInvalidation, "PeriodicInvalidation"},
        {E::GenericGameChange, "GenericGameChange"},
        {E::GamesDbInvalidation, "GamesDbInvalidation"},
        {E::ProductOperationResultsChanged, "ProductOperationResultsChanged"},
        {E::NonGamesDbCacheInvalidation, "NonGamesDbCacheInvalidation"},
        {E::ProductSettingsChanged, "ProductSettingsChanged"},
        {E::ProductChanged, "ProductChanged"},
        {E::OwnershipChanged, "OwnershipChanged"},
        {E::ExternalGameCompatibilityChanged, "ExternalGameCompatibilityChanged"},
        {E::SubscriptionsChanged, "SubscriptionsChanged"},
        {E::LocalSizeChanged, "LocalSizeChanged"},
        {E::ExistingExternalProductStored, "ExistingExternalProductStored"},
        {E::GameTouchChanged, "GameTouchChanged"},
        {E::UpdateDelayChanged, "UpdateDelayChanged"},
        {E::CacheInvalidationHack, "CacheInvalidationHack"},
        {E::ProductApiChanged, "ProductApiChanged"},
        {E::GameSessionStarted, "GameSessionStarted"},
        {E::GameSessionFinished, "GameSessionFinished"},
        {E::GameClosed, "GameClosed"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

// Stream output: the "{}" text of the formatter.
namespace tolvan::client_base {

// Declared in the enum's own namespace so that argument-dependent lookup finds it from any other
// namespace.
std::ostream& operator<<(std::ostream& stream, const GameDataChangedReason& reason);

}  // namespace tolvan::client_base
