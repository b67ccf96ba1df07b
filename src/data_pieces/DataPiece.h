#pragma once

#include "data_pieces/AbstractDataPiece.h"

#include <memory>
#include <string>
#include <utility>

namespace tolvan::data_pieces {

// A piece of data about one thing, named by its key; the concrete piece says what it is.
template <typename Key>
class DataPiece : public AbstractDataPiece {
public:
    using KeyType = Key;

    explicit DataPiece(Key key) : m_key(std::move(key)) {}
    DataPiece(Key key, std::unique_ptr<DataPieceValue> value)
        : AbstractDataPiece(std::move(value)), m_key(std::move(key))
    {
    }

    const Key& key() const { return m_key; }
    virtual const std::string& identifier() const = 0;

private:
    Key m_key;
};

}  // namespace tolvan::data_pieces
