#pragma once

#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GamePiecesPullerTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <utility>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::user_library {
class PullerEnvironmentInterface;
}

namespace tolvan::user_library::internals {

class GamePieceVisitorInterface;

// The bulk pass of a puller for large requests: each group of piece types is read with one load
// for all releases, its pieces are filled from the rows in memory, and the group's part goes back
// through the completion callback at once, so that cheap groups reach the pages first. Lives for
// one request on its puller's thread.
class BatchPiecesRetriever {
public:
    using CompletionCallback = std::function<void(GamePiecesCollection&)>;

    BatchPiecesRetriever(CompletionCallback completion, const fundamentals::AbortSignal& abortSignal,
                         sql_fundamentals::DatabaseSession& session, PullerEnvironmentInterface& environment);
    BatchPiecesRetriever(const BatchPiecesRetriever&) = delete;
    BatchPiecesRetriever& operator=(const BatchPiecesRetriever&) = delete;
    virtual ~BatchPiecesRetriever();

    // Moves the pieces of the covered types out of the request; each part served is handed to the
    // completion callback exactly once. Pieces of other types stay in the request.
    virtual void retrieveBatch(GamePiecesCollection& request) const = 0;

    // Lets every piece of the part accept the visitor, in collection order, until the abort signal
    // is raised; a piece that then has a value leaves first (High). A piece whose visit throws is
    // logged and left as it was, for the next puller; the others are still filled.
    void fillUsingVisitor(GamePieceVisitorInterface& visitor, GamePiecesCollection& part) const;

protected:
    // How one group is served: its sample, its error line ("{}" takes the error) and whether the line
    // carries the error's full text rather than its message.
    struct Group {
        const char* sampleName;
        const char* errorText;
        bool fullErrorText = false;
    };
    using VisitorLoader = std::function<std::unique_ptr<GamePieceVisitorInterface>()>;

    // Moves the group's pieces out of the request; with none, nothing is loaded, timed or reported.
    // Otherwise loads (timed, with the environment calls), fills and reports the part; a database
    // failure of the load logs the group's line and reports the part unfilled.
    void retrieveGroup(GamePiecesCollection& request, const std::set<std::string>& types, const Group& group,
                       const VisitorLoader& load) const;

    sql_fundamentals::DatabaseSession& session() const { return m_session; }
    PullerEnvironmentInterface& environment() const { return m_environment; }
    unsigned long long currentUserId() const;

private:
    CompletionCallback m_completion;
    const fundamentals::AbortSignal& m_abortSignal;
    sql_fundamentals::DatabaseSession& m_session;
    PullerEnvironmentInterface& m_environment;
};

// The piece-by-piece read of the local pullers: every piece accepts the puller until the abort
// signal is raised. A database failure is the "not found in local DB." line, any other failure of
// one piece a line naming the puller; either leaves that piece as it was and the request goes on.
// A piece that then has a value leaves first (High).
void visitPiecesOneByOne(GamePiecesCollection& collection, GamePieceVisitorInterface& puller,
                         const fundamentals::AbortSignal& abortSignal);

// Requests of more pieces than this are first served by the puller's bulk pass.
inline constexpr std::size_t largestPieceByPieceRequest = 50;

// The request of a local puller: a large one through its bulk pass first, whose parts are reported
// as soon as they are filled, then the rest piece by piece, reported at the end (also after an
// abort), all under the puller's class. What the bulk parts left unfilled goes on with that rest,
// in one report: the pullers that depend on this one then get one request for all of it, rather
// than one per part, each of which would have them read (and report) the same releases again.
template <typename Retriever>
void pullWithBulkPassFirst(GamePiecesCollection& collection, GamePiecesPullerListener& listener,
                           GamePieceVisitorInterface& puller, const std::type_index& pullerType,
                           const fundamentals::AbortSignal& abortSignal, sql_fundamentals::DatabaseSession& session,
                           PullerEnvironmentInterface& environment)
{
    GamePiecesCollection unfilled;
    if (collection.size() > largestPieceByPieceRequest) {
        const Retriever retriever(
            [&listener, &pullerType, &unfilled](GamePiecesCollection& part) {
                // The listener hears of every part as it is read, with its filled pieces only.
                GamePiecesCollection filled = part.extractFilled();
                listener.onProcessingDone(filled, pullerType);
                unfilled.mergeIntoSelf(std::move(part));
                part = GamePiecesCollection();
            },
            abortSignal, session, environment);
        retriever.retrieveBatch(collection);
    }
    visitPiecesOneByOne(collection, puller, abortSignal);
    // The bulk pass moved its parts out of the request: no piece is in both.
    collection.mergeIntoSelf(std::move(unfilled));
    listener.onProcessingDone(collection, pullerType);
}

}  // namespace tolvan::user_library::internals
