#pragma once

#include "data_pieces/DataPiecesFiller.h"
#include "user_library/internals/QueryPiecesPullerTypes.h"

#include <QObject>

namespace tolvan::user_library::internals {

using QueryPiecesDataFiller = data_pieces::DataPiecesFiller<QueryPiecesPullerRequest>;

}  // namespace tolvan::user_library::internals

Q_DECLARE_INTERFACE(tolvan::user_library::internals::QueryPiecesDataFiller,
                    "data_pieces::DataPiecesFiller<QueryPiecesPullerRequest>")

namespace tolvan::user_library::internals {

// The query-piece filler: pieces no puller is left for leave through its signal, emitted on the
// thread that found them unfillable (connect it directly, with a thread-safe slot).
class QueryPiecesFiller : public QObject, public QueryPiecesDataFiller {
    Q_OBJECT
    Q_INTERFACES(tolvan::user_library::internals::QueryPiecesDataFiller)

public:
    QueryPiecesFiller(CacherQueue& cacherQueue, Dependencies dependencies);

    void onFailedToFillDataPieces(QueryPiecesCollection& collection) override;
    bool isDataPieceUnknown(const QueryPiece& piece) const override;

signals:
    void failedToFillQueryPieces(tolvan::user_library::internals::QueryPiecesCollection& collection);
};

}  // namespace tolvan::user_library::internals
