#include "data_pieces/DataPieceValue.h"

#include "error_handling/TracedError.h"

#include <utility>

namespace tolvan::data_pieces {

DataPieceValue::~DataPieceValue() = default;

UniversalPieceValue& DataPieceValue::asUniversalValue()
{
    throw error_handling::TracedError("This DataPieceValue is not an UniversalValue.");
}

const UniversalPieceValue& DataPieceValue::asUniversalValue() const
{
    throw error_handling::TracedError("This DataPieceValue is not an UniversalValue.");
}

UniversalPieceValue::UniversalPieceValue(std::string text) : m_text(std::move(text)) {}

std::string UniversalPieceValue::serialized() const
{
    return m_text;
}

UniversalPieceValue& UniversalPieceValue::asUniversalValue()
{
    return *this;
}

const UniversalPieceValue& UniversalPieceValue::asUniversalValue() const
{
    return *this;
}

}  // namespace tolvan::data_pieces
