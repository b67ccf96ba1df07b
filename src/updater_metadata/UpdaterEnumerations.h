#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace tolvan::updater_metadata {

// What the updater is asked to do; handed to it by name in the option "updateStrategy".
enum class UpdateStrategy : std::int32_t {
    Abandon = 0,
    BackgroundNormal = 1,
    BackgroundPrefetch = 2,
    DisplayError = 3,
    Move = 4,
    Normal = 5,
    Prefetch = 6,
    Ready = 7,
    Rollback = 8,
};

// The state of a downloaded update as its state file records it.
enum class UpdateState : std::int32_t {
    Downloaded = 0,
    InProgress = 1,
};

// How fetching the published update metadata ended.
enum class MetadataRetrievalResult : std::int32_t {
    Unknown = 0,
    Ok = 1,
    Timeout = 2,
    ParsingError = 3,
    OtherError = 4,
    FirewallSuspected = 5,
    InvalidManifestSignature = 6,
};

}  // namespace tolvan::updater_metadata

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::updater_metadata::UpdateStrategy> : ValueNameTable<tolvan::updater_metadata::UpdateStrategy> {
    using E = tolvan::updater_metadata::UpdateStrategy;
    static constexpr std::string_view typeName = "UpdateStrategy";
    static constexpr ValueName<E> valueNames[] = {
        {E::Abandon, "Abandon"},
        {E::BackgroundNormal, "BackgroundNormal"},
        {E::BackgroundPrefetch, "BackgroundPrefetch"},
        {E::DisplayError, "DisplayError"},
        {E::Move, "Move"},
        {E::Normal, "Normal"},
        {E::Prefetch, "Prefetch"},
        {E::Ready, "Ready"},
        {E::Rollback, "Rollback"},
    };
};

template <>
struct EnumTraits<tolvan::updater_metadata::UpdateState> : ValueNameTable<tolvan::updater_metadata::UpdateState> {
    using E = tolvan::updater_metadata::UpdateState;
    static constexpr std::string_view typeName = "UpdateState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Downloaded, "Downloaded"},
        {E::InProgress, "InProgress"},
    };
};

template <>
struct EnumTraits<tolvan::updater_metadata::MetadataRetrievalResult>
    : ValueNameTable<tolvan::updater_metadata::MetadataRetrievalResult> {
    using E = tolvan::updater_metadata::MetadataRetrievalResult;
    static constexpr std::string_view typeName = "MetadataRetrievalResult";
    static constexpr ValueName<E> valueNames[] = {
        {E::Unknown, "Unknown"},
        {E::Ok, "Ok"},
        {E::Timeout, "Timeout"},
        {E::ParsingError, "ParsingError"},
        {E::OtherError, "OtherError"},
        {E::FirewallSuspected, "FirewallSuspected"},
        {E::InvalidManifestSignature, "InvalidManifestSignature"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::updater_metadata {

// "Downloaded" or "InProgress", compared exactly; std::logic_error "Unrecognized UpdateState
// value: <text>" for any other text.
UpdateState toUpdateState(std::string_view text);

std::ostream& operator<<(std::ostream& stream, const UpdateStrategy& value);
std::ostream& operator<<(std::ostream& stream, const UpdateState& value);
std::ostream& operator<<(std::ostream& stream, const MetadataRetrievalResult& value);

}  // namespace tolvan::updater_metadata
