#pragma once

#include "data_pieces/DataPieceQuerySource.h"
#include "data_pieces/DataPieceValue.h"
#include "fundamentals/ChronoAlgorithms.h"

#include <cstdint>
#include <memory>

namespace tolvan::data_pieces {

// What every piece of data has: its value object (none while nobody has answered for it), who
// asked for it, how urgently, whether the client made it up itself, when it was made and its
// serial number. Not synchronised: a piece belongs to one request and one thread at a time.
class AbstractDataPiece {
public:
    AbstractDataPiece();
    explicit AbstractDataPiece(std::unique_ptr<DataPieceValue> value);
    AbstractDataPiece(const AbstractDataPiece&) = delete;
    AbstractDataPiece& operator=(const AbstractDataPiece&) = delete;
    virtual ~AbstractDataPiece();

    // Whether a value object is held.
    virtual bool hasValue() const;
    // The held value, or null. Not virtual: pieces of a typed value give that type under the same
    // name, and whoever holds a piece by its base still gets whatever value it holds.
    DataPieceValue* value() const;
    // Holds the given value from now on; the one held before is destroyed.
    void storeValue(std::unique_ptr<DataPieceValue> value);

    PieceResponsePriority responsePriority() const { return m_responsePriority; }
    void setResponsePriority(PieceResponsePriority priority) { m_responsePriority = priority; }
    DataPieceQuerySource querySource() const { return m_querySource; }
    void setQuerySource(DataPieceQuerySource source) { m_querySource = source; }
    bool isSynthesized() const { return m_isSynthesized; }
    void setSynthesized(bool synthesized) { m_isSynthesized = synthesized; }
    const fundamentals::chrono_algorithms::EpochSeconds& creationTime() const { return m_creationTime; }
    std::uint64_t serialNumber() const { return m_serialNumber; }
    void setSerialNumber(std::uint64_t number) { m_serialNumber = number; }

private:
    std::unique_ptr<DataPieceValue> m_value;
    PieceResponsePriority m_responsePriority = PieceResponsePriority::Normal;
    DataPieceQuerySource m_querySource = DataPieceQuerySource::Unknown;
    bool m_isSynthesized = false;
    fundamentals::chrono_algorithms::EpochSeconds m_creationTime;
    std::uint64_t m_serialNumber = 0;
};

}  // namespace tolvan::data_pieces
