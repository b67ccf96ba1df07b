/*
 * Carries the shared mechanics of the bulk and the piece-by-piece reads. retrieveGroup() takes a
 * group's pieces out of the request, loads a visitor, lets fillUsingVisitor() apply it and passes
 * the part to the completion callback. visitPiecesOneByOne() does the same walk with the puller
 * itself as visitor, so each piece may cause its own read. Standard exceptions are caught per
 * group while loading and per piece while filling, so neither kind ends the request.
 */
#include "user_library/pullers/BatchPiecesRetriever.h"

#include "analytics/Analytics.h"
#include "data_pieces/DataPiecesPullerThread.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/TypeName.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "user_library/PullerEnvironmentInterface.h"
#include "user_library/internals/GamePieceVisitor.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <typeindex>
#include <utility>

namespace tolvan::user_library::internals {

// Only the callback is owned. The signal, session and environment are kept by reference and must
// outlive the retriever.
BatchPiecesRetriever::BatchPiecesRetriever(CompletionCallback completion, const fundamentals::AbortSignal& abortSignal,
                                           sql_fundamentals::DatabaseSession& session,
                                           PullerEnvironmentInterface& environment)
    : m_completion(std::move(completion)), m_abortSignal(abortSignal), m_session(session), m_environment(environment)
{
}

BatchPiecesRetriever::~BatchPiecesRetriever() = default;

unsigned long long BatchPiecesRetriever::currentUserId() const
{
    return m_environment.userIdProvider()();
}

void BatchPiecesRetriever::fillUsingVisitor(GamePieceVisitorInterface& visitor, GamePiecesCollection& part) const
{
    part.foreachPiece(m_abortSignal, [&visitor](std::unique_ptr<GamePiece>& piece) {
        try {
            piece->accept(visitor);
        } catch (const std::exception& error) {
            // One unreadable row must not cost the other pieces of the part their answers.
            service_library::Logger::Error("{} could not fill the {} piece of '{}': {}",
                                           fundamentals::typeName(typeid(visitor)), piece->identifier(),
                                           piece->key().str(), error.what());
            // Ends the visit of this piece only; the walk continues with the next one.
            return;
        }
        // A visit can succeed without finding anything, so the value decides, not the absence of
        // an error.
        if (piece->hasValue()) {
            piece->setResponsePriority(data_pieces::PieceResponsePriority::High);
        }
    });
}

void BatchPiecesRetriever::retrieveGroup(GamePiecesCollection& request, const std::set<std::string>& types,
                                         const Group& group, const VisitorLoader& load) const
{
    // From here on the pieces exist only in the part, so each later path has to hand it to the
    // callback or they would be lost.
    GamePiecesCollection part = request.extractTypes(types);
    if (part.empty()) {
        return;
    }
    const auto start = std::chrono::system_clock::now();
    std::unique_ptr<GamePieceVisitorInterface> visitor;
    try {
        visitor = load();
    } catch (const std::exception& error) {
        // Also the database library's own errors, such as a database locked past the time-out:
        // the group's pieces go on to the next pullers, and the other groups still run.
        const auto* traced = dynamic_cast<const error_handling::TracedError*>(&error);
        // Only a traced error has message(); the null test comes first so that other errors fall
        // back to what().
        const std::string detail =
            group.fullErrorText || traced == nullptr ? std::string(error.what()) : traced->message();
        // The group's text is known only at run time, hence fmt::runtime. The finished line goes
        // through "{}" so that braces in an error text are not taken for placeholders.
        service_library::Logger::Error("{}", fmt::format(fmt::runtime(group.errorText), detail));
        m_completion(part);
        // There is no visitor to fill with, and a failed load leaves no timing sample.
        return;
    }
    // Taken before filling, so the sample measures the load alone.
    analytics::registerSample<long long>(group.sampleName, data_pieces::internals::millisecondsSince(start), {});
    fillUsingVisitor(*visitor, part);
    m_completion(part);
}

void visitPiecesOneByOne(GamePiecesCollection& collection, GamePieceVisitorInterface& puller,
                         const fundamentals::AbortSignal& abortSignal)
{
    collection.foreachPiece(abortSignal, [&puller](std::unique_ptr<GamePiece>& piece) {
        try {
            piece->accept(puller);
        } catch (const sql_fundamentals::GeneralDatabaseError&) {
            // Must stay ahead of the general handler, which would otherwise log database errors in
            // its own wording.
            service_library::Logger::Error("{} piece for GRK {} not found in local DB.", piece->identifier(),
                                           piece->key().str());
            return;
        } catch (const std::exception& error) {
            service_library::Logger::Error("{} could not fill the {} piece of '{}': {}",
                                           fundamentals::typeName(typeid(puller)), piece->identifier(),
                                           piece->key().str(), error.what());
            return;
        }
        if (piece->hasValue()) {
            piece->setResponsePriority(data_pieces::PieceResponsePriority::High);
        }
    });
}

}  // namespace tolvan::user_library::internals
