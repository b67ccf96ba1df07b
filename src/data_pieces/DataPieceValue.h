#pragma once

#include <string>

namespace tolvan::data_pieces {

class UniversalPieceValue;

// The value of one piece of data: whatever its type, it has one text form, which the pages receive
// and the caches keep. Not synchronised: it belongs to the piece that holds it.
class DataPieceValue {
public:
    DataPieceValue() = default;
    DataPieceValue(const DataPieceValue&) = default;
    DataPieceValue& operator=(const DataPieceValue&) = default;
    virtual ~DataPieceValue();

    virtual std::string serialized() const = 0;
    // Throws TracedError "This DataPieceValue is not an UniversalValue." unless the value is one.
    virtual UniversalPieceValue& asUniversalValue();
    virtual const UniversalPieceValue& asUniversalValue() const;
};

// A value that is its text, held as given, whatever it holds.
class UniversalPieceValue : public DataPieceValue {
public:
    explicit UniversalPieceValue(std::string text);

    std::string serialized() const override;
    UniversalPieceValue& asUniversalValue() override;
    const UniversalPieceValue& asUniversalValue() const override;

private:
    std::string m_text;
};

}  // namespace tolvan::data_pieces
