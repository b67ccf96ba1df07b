#pragma once

#include "data_pieces/DataPieceValue.h"
#include "fundamentals/EpochTimePoint.h"
#include "fundamentals/Optional.h"
#include "user_library/internals/AvailableFeatures.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The values of the game pieces that several sources fill in turn: each source adds what it knows
// and the value counts as complete only when every part is known or a source sealed it. Plain
// values; the sealed state is not part of the text.
namespace tolvan::user_library::internals {

// Critics score, genres, themes, developers, publishers and first release date. An empty list
// counts as unknown for merging and completeness; the text still tells it from an absent one.
class MetaGamePieceValue : public data_pieces::DataPieceValue {
public:
    using Texts = fundamentals::Optional<std::vector<std::string>>;

    MetaGamePieceValue(fundamentals::Optional<float> criticsScore, Texts genres, Texts themes, Texts developers,
                       Texts publishers,
                       fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> firstReleaseDate);

    const fundamentals::Optional<float>& criticsScore() const { return m_criticsScore; }
    const Texts& genres() const { return m_genres; }
    const Texts& themes() const { return m_themes; }
    const Texts& developers() const { return m_developers; }
    const Texts& publishers() const { return m_publishers; }
    const fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint>& firstReleaseDate() const
    {
        return m_firstReleaseDate;
    }

    // Fills the fields not known yet from the other value; the first source to know one wins.
    void mergeIntoSelf(const MetaGamePieceValue& other);
    void seal() { m_sealed = true; }
    bool isSealed() const { return m_sealed; }
    // Sealed, or the score and all four lists are known (the release date takes no part).
    bool isFullOrSealed() const;
    // The score or one of the four lists is known.
    bool hasAnyValue() const;
    std::string serialized() const override;

private:
    fundamentals::Optional<float> m_criticsScore;
    Texts m_genres;
    Texts m_themes;
    Texts m_developers;
    Texts m_publishers;
    fundamentals::Optional<fundamentals::chrono_algorithms::EpochTimePoint> m_firstReleaseDate;
    bool m_sealed = false;
};

// One picture address per image type; an entry without an address says that the type is known to
// have no picture. Only the types the pages expect take part in completeness and the text.
class ImagesGamePieceValue : public data_pieces::DataPieceValue {
public:
    using Images = std::map<std::string, fundamentals::Optional<std::string>>;

    ImagesGamePieceValue() = default;
    explicit ImagesGamePieceValue(Images images);

    const Images& images() const { return m_images; }
    void updateImage(const std::string& type, const fundamentals::Optional<std::string>& address);
    bool hasImage(const std::string& type) const;
    bool hasAnyImage() const;
    bool hasAllRequiredImages() const;
    std::string serialized() const override;

    // Every member becomes an entry, null as an entry without an address. A text that is no JSON
    // object, or a member that is neither text nor null, throws json::JsonError.
    static std::unique_ptr<ImagesGamePieceValue> deserialize(const std::string& text);

private:
    Images m_images;
};

class AvailableFeaturesGamePieceValue : public data_pieces::DataPieceValue {
public:
    explicit AvailableFeaturesGamePieceValue(AvailableFeatures features);

    AvailableFeatures features() const { return m_features; }
    void addFeatures(AvailableFeatures features);
    void seal() { m_sealed = true; }
    bool isSealed() const { return m_sealed; }
    std::string serialized() const override;

private:
    AvailableFeatures m_features;
    bool m_sealed = false;
};

// The entries that have an address.
std::map<std::string, std::string>
withoutEmptyImages(const std::map<std::string, fundamentals::Optional<std::string>>& images);
// One entry per image type the pages expect: the given address, or none; other types are dropped.
std::map<std::string, fundamentals::Optional<std::string>>
addEmptyImages(const std::map<std::string, std::string>& images);

}  // namespace tolvan::user_library::internals
