#pragma once

#include "data_pieces/DataPieceQuerySource.h"
#include "fundamentals/GameReleaseKey.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <set>
#include <string>
#include <typeindex>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

// The piece types the library service answers.
const std::set<std::string>& libraryPieceTypes();

// What the two ways of reading the library share: the abort signal, the type its results are
// reported under, the environment and the synthesis switch.
class LibraryInnerPuller : public data_pieces::AsyncDataPiecesPuller<GamePiecesPullerRequest> {
public:
    LibraryInnerPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                       std::type_index respondingPuller);

    // Nothing is left pending once getDataFor returns.
    bool anythingToProcess() const override { return false; }
    // Only a signed-in user who is online has a library to read.
    bool hasDataFor(const fundamentals::GameReleaseKey& key) const;
    void setShouldSynthesizeDataPieces(bool shouldSynthesize) { m_shouldSynthesizeDataPieces = shouldSynthesize; }

    // As getDataFor, with pieces of the same releases that the library does not answer: each
    // release's share of them goes along with the report of its own pieces, so that the pullers
    // after this one get each release once. What is left of them when the request is done goes
    // back in one report.
    virtual void fill(GamePiecesCollection& collection, GamePiecesCollection& passedOn,
                      GamePiecesPullerListener& listener) = 0;
    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;

protected:
    // Reports the release's pieces with its share of the pieces passed on.
    void report(const fundamentals::GameReleaseKey& key, GamePiecesCollection& release, GamePiecesCollection& passedOn,
                GamePiecesPullerListener& listener);
    void synthesize(const fundamentals::GameReleaseKey& key, data_pieces::DataPieceQuerySource source,
                    GamePiecesCollection& collection);

    const fundamentals::AbortSignal& m_abortSignal;
    PullerEnvironmentInterface& m_environment;
    std::type_index m_respondingPuller;
    bool m_shouldSynthesizeDataPieces = false;
};

// Reads the whole library in one paged walk of the owned-releases collection and fills every
// release asked for; a release the library does not hold is filled as one without library data.
// Every library entry it meets also goes to the single-release cache. Throws what the walk throws.
class MultiLibraryPiecesPuller final : public LibraryInnerPuller {
public:
    MultiLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment,
                             std::type_index respondingPuller);
    MultiLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);

    using LibraryInnerPuller::getDataFor;
    void fill(GamePiecesCollection& collection, GamePiecesCollection& passedOn,
              GamePiecesPullerListener& listener) override;
};

// Reads the library entry of each release on its own, from the single-release cache when it holds
// it. The errors of one release are logged and leave only its pieces unfilled.
class SingleEntryLibraryPiecesPuller final : public LibraryInnerPuller {
public:
    SingleEntryLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                   PullerEnvironmentInterface& environment, std::type_index respondingPuller);
    SingleEntryLibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal,
                                   PullerEnvironmentInterface& environment);

    using LibraryInnerPuller::getDataFor;
    void fill(GamePiecesCollection& collection, GamePiecesCollection& passedOn,
              GamePiecesPullerListener& listener) override;
};

// Fills the library pieces of the user's releases from the library service: a large request by one
// walk over the whole library, falling back to single requests when the walk fails; a small one
// release by release. Answers synchronously.
class LibraryPiecesPuller final : public GamePiecesPuller {
public:
    // From this many library pieces on, one walk over the library is cheaper than single requests.
    static constexpr std::size_t multiPullThreshold = 31;

    LibraryPiecesPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);

    void pull(GamePiecesPullerRequest& request) override;
    void processData() override {}
    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override;
    void setShouldSynthesizeDataPieces(bool shouldSynthesize);

private:
    MultiLibraryPiecesPuller m_multi;
    SingleEntryLibraryPiecesPuller m_single;
};

}  // namespace tolvan::user_library::internals
