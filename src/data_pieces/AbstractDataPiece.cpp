/*
 * Keeps the value in a unique pointer, so having a value is a plain null test. Both constructors
 * stamp the creation time, and storing a value later leaves it unchanged.
 */
#include "data_pieces/AbstractDataPiece.h"

#include <utility>

namespace tolvan::data_pieces {

AbstractDataPiece::AbstractDataPiece() : m_creationTime(fundamentals::chrono_algorithms::epochNow()) {}

AbstractDataPiece::AbstractDataPiece(std::unique_ptr<DataPieceValue> value)
    : m_value(std::move(value)), m_creationTime(fundamentals::chrono_algorithms::epochNow())
{
}

AbstractDataPiece::~AbstractDataPiece() = default;

bool AbstractDataPiece::hasValue() const
{
    return m_value != nullptr;
}

DataPieceValue* AbstractDataPiece::value() const
{
    // The piece stays the owner: the pointer is invalid once another value is stored.
    return m_value.get();
}

void AbstractDataPiece::storeValue(std::unique_ptr<DataPieceValue> value)
{
    m_value = std::move(value);
}

}  // namespace tolvan::data_pieces
