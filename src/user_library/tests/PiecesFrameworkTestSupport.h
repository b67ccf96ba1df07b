#pragma once

#include "data_pieces/DataPiecesCacher.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/TypeName.h"
#include "user_library/internals/CompositeGamePieceValues.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/GamePiecesCollection.h"
#include "user_library/internals/GamePiecesPullerTypes.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals::framework_test {

// "title/qov_7" per piece, in the collection's order.
inline std::vector<std::string> pieceNames(const GamePiecesCollection& collection)
{
    std::vector<std::string> names;
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [&](const std::unique_ptr<GamePiece>& piece) {
        names.push_back(piece->identifier() + "/" + piece->key().str());
    });
    return names;
}

inline std::string joinedNames(const GamePiecesCollection& collection)
{
    std::string joined;
    for (const auto& name : pieceNames(collection)) {
        joined += (joined.empty() ? "" : " ") + name;
    }
    return joined;
}

// Fills the titles, summaries and images of the user 5, so that they count as filled.
inline void fillAll(GamePiecesCollection& collection)
{
    collection.foreachPiece(fundamentals::AbortSignal::nonAbortable_, [](std::unique_ptr<GamePiece>& piece) {
        if (auto* user = dynamic_cast<UserGamePiece*>(piece.get())) {
            user->setUserId(5);
        }
        if (auto* title = dynamic_cast<TitleGamePiece*>(piece.get())) {
            title->setValue(std::string("A title"));
        } else if (auto* summary = dynamic_cast<SummaryGamePiece*>(piece.get())) {
            summary->setValue(std::string("A summary"));
        } else if (auto* images = dynamic_cast<ImagesGamePiece*>(piece.get())) {
            images->setImagesIfNotDefinedAlready(addEmptyImages({}));
        }
    });
}

// What happened where, from any thread, in order; the test waits until enough has happened.
class FrameworkEvents {
public:
    void add(std::string event)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(event));
            m_threads.push_back(std::this_thread::get_id());
        }
        m_condition.notify_all();
    }

    // Waits until `count` events have happened; false when they did not within a minute, a bound
    // only for a broken build.
    bool waitForCount(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_condition.wait_for(lock, std::chrono::minutes(1), [&] { return m_events.size() >= count; });
    }

    std::vector<std::string> events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

    // The thread of the first event of that text.
    std::thread::id threadOf(const std::string& event) const
    {
        const std::lock_guard lock(m_mutex);
        for (std::size_t index = 0; index < m_events.size(); ++index) {
            if (m_events[index] == event) {
                return m_threads[index];
            }
        }
        return {};
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_threads;
};

// A puller of its own class per number, doing what the test tells it on its thread.
template <int Number>
class ScriptedTestPuller : public GamePiecesPuller {
public:
    using Script = std::function<void(GamePiecesCollection&, GamePiecesPullerListener&, const std::type_index&)>;

    ScriptedTestPuller(FrameworkEvents& events, Script script) : m_events(events), m_script(std::move(script)) {}

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override
    {
        m_events.add("pull " + std::to_string(Number) + ": " + joinedNames(collection));
        m_script(collection, listener, typeid(*this));
    }

private:
    FrameworkEvents& m_events;
    Script m_script;
};

// Reports everything it was given, filling it first when asked to.
inline auto reportingScript(bool fill)
{
    return [fill](GamePiecesCollection& collection, GamePiecesPullerListener& listener, const std::type_index& self) {
        if (fill) {
            fillAll(collection);
        }
        listener.onProcessingDone(collection, self);
    };
}

// Records what the cacher thread hands it; caches nothing.
class RecordingTestCacher : public data_pieces::DataPiecesCacher<GamePiecesCollection> {
public:
    RecordingTestCacher(sql_fundamentals::DatabaseSession& /*session*/, FrameworkEvents& events) : m_events(events) {}

    void shutdown() override { m_events.add("cacher shut down"); }
    CacheResult cache(GamePiecesCollection collection) override
    {
        return {std::move(collection), GamePiecesCollection(), GamePiecesCollection()};
    }
    void onCachingSkipped(GamePiecesCollection collection) override
    {
        m_events.add("skipped " + m_lastPuller + ": " + joinedNames(collection));
    }
    void onCacheUpdated(GamePiecesCollection collection) override
    {
        m_events.add("updated: " + joinedNames(collection));
    }
    void onCacheUpToDate(GamePiecesCollection collection) override
    {
        m_events.add("up to date: " + joinedNames(collection));
    }
    bool shouldCachePuller(const std::type_index& puller) override
    {
        m_lastPuller = fundamentals::typeName(puller);
        return false;
    }

private:
    FrameworkEvents& m_events;
    std::string m_lastPuller;
};

}  // namespace tolvan::user_library::internals::framework_test
