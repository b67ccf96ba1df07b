#pragma once

#include <functional>

namespace tolvan::data_pieces {

// Fills the piece types of one data source. Lives on its puller thread and is called only there.
// Every piece it is given goes back, filled or not, through the listener's onProcessingDone with
// the puller's own dynamic type, in as many reports as it likes; a piece it keeps is lost to the
// request.
template <typename RequestType>
class DataPiecesPuller {
public:
    using Request = RequestType;
    using Collection = typename Request::Collection;
    using Listener = typename Request::Listener;

    DataPiecesPuller() = default;
    DataPiecesPuller(const DataPiecesPuller&) = delete;
    DataPiecesPuller& operator=(const DataPiecesPuller&) = delete;
    virtual ~DataPiecesPuller() = default;

    virtual void pull(Request& request) { getDataFor(request.collection, request.listener); }
    // Called on every turn of the thread, between requests.
    virtual void processData() {}
    // True while processData() has work to go on with (requests held, answers awaited): the thread
    // then turns at least every 100 ms. A puller whose processData() does nothing keeps false, and
    // its idle thread sleeps until a request, its wake-up call or the stop comes.
    virtual bool anythingToProcess() const { return false; }
    virtual void getDataFor(Collection& collection, Listener& listener) = 0;
    // The thread hands over, once the puller exists, the call that ends its wait for the next
    // request, for a puller that learns of work on other threads (answers of its backend requests)
    // and would otherwise see it only at the thread's next time-out. The call stays valid while
    // the puller lives.
    virtual void setWakeUpCall(std::function<void()> /*wakeUp*/) {}
};

// A puller whose answers come after pull() has returned, during later processData() calls.
template <typename RequestType>
class AsyncDataPiecesPuller : public DataPiecesPuller<RequestType> {
public:
    // True while requests are held or answers awaited.
    bool anythingToProcess() const override = 0;
};

}  // namespace tolvan::data_pieces
