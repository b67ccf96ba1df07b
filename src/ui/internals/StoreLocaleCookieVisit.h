#pragma once

#include "fundamentals/Optional.h"
#include "http/RequestHeaders.h"
#include "website_data/StoreLocale.h"

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <vector>

namespace tolvan::ui::internals {

using StoreLocaleResult = fundamentals::Optional<website_data::StoreLocale>;

// The answer of one step of finding the store locale: given once; an owner that goes without
// giving it gives none, so that a dropped visit or request ends the wait.
class StoreLocalePromise {
public:
    ~StoreLocalePromise() { set(fundamentals::nullOpt); }
    void set(const StoreLocaleResult& result)
    {
        if (!m_done.exchange(true)) {
            m_promise.set_value(result);
        }
    }
    std::future<StoreLocaleResult> future() { return m_promise.get_future(); }

private:
    std::promise<StoreLocaleResult> m_promise;
    std::atomic<bool> m_done{false};
};

// Visits the store's cookies for "qov_lc": "<country>_<currency>_<language>".
class StoreLocaleRetriever {
public:
    explicit StoreLocaleRetriever(std::shared_ptr<StoreLocalePromise> promise) : m_promise(std::move(promise)) {}
    ~StoreLocaleRetriever() { finish(); }
    StoreLocaleRetriever(const StoreLocaleRetriever&) = delete;
    StoreLocaleRetriever& operator=(const StoreLocaleRetriever&) = delete;

    // False: the visit stops.
    bool Visit(const http::Cookie& cookie, std::size_t count, std::size_t total);
    // Gives no locale unless one was found, once.
    void finish();

private:
    std::shared_ptr<StoreLocalePromise> m_promise;
    bool m_seen = false;
    bool m_channelKnown = false;
    bool m_channelEnabled = false;
};

// The visit over a mirror of the store's cookies, in order, until the retriever stops it.
void visitStoreLocaleCookies(const std::vector<http::Cookie>& cookies, std::shared_ptr<StoreLocalePromise> promise);

}  // namespace tolvan::ui::internals
