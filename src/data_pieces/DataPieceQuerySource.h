#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::data_pieces {

// Who asked for a piece: a page, the client itself, or a cache refresh.
enum class DataPieceQuerySource : std::int32_t {
    FrontendQuery = 0,
    FrontendRefresh = 1,
    InternalQuery = 2,
    InternalRefresh = 3,
    CacheInvalidation = 4,
    ExternalCacheUpdate = 5,
    Unknown = 6,
};

// Whether cached values must not be trusted for a request of this source: the asker wants the
// data fetched anew.
constexpr bool isInvalidateSource(DataPieceQuerySource source)
{
    return source == DataPieceQuerySource::FrontendRefresh || source == DataPieceQuerySource::InternalRefresh ||
           source == DataPieceQuerySource::CacheInvalidation;
}

// How soon the answer for a piece is wanted.
enum class PieceResponsePriority : std::int32_t {
    None = 0,
    Low = 1,
    Normal = 2,
    High = 3,
};

}  // namespace tolvan::data_pieces

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::data_pieces::DataPieceQuerySource>
    : ValueNameTable<tolvan::data_pieces::DataPieceQuerySource> {
    using E = tolvan::data_pieces::DataPieceQuerySource;
    static constexpr std::string_view typeName = "DataPieceQuerySource";
    static constexpr ValueName<E> valueNames[] = {
        {E::FrontendQuery, "FrontendQuery"},
        {E::FrontendRefresh, "FrontendRefresh"},
        {E::InternalQuery, "InternalQuery"},
        {E::InternalRefresh, "InternalRefresh"},
        {E::CacheInvalidation, "CacheInvalidation"},
        {E::ExternalCacheUpdate, "ExternalCacheUpdate"},
        {E::Unknown, "Unknown"},
    };
};

template <>
struct EnumTraits<tolvan::data_pieces::PieceResponsePriority>
    : ValueNameTable<tolvan::data_pieces::PieceResponsePriority> {
    using E = tolvan::data_pieces::PieceResponsePriority;
    static constexpr std::string_view typeName = "PieceResponsePriority";
    static constexpr ValueName<E> valueNames[] = {
        {E::None, "None"},
        {E::Low, "Low"},
        {E::Normal, "Normal"},
        {E::High, "High"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::data_pieces {

inline std::ostream& operator<<(std::ostream& stream, const DataPieceQuerySource& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

inline std::ostream& operator<<(std::ostream& stream, const PieceResponsePriority& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::data_pieces
