#include "test_support/RemoteConfigRoutes.h"

#include <chrono>

namespace tolvan::test_support {

RemoteConfigRoutes::RemoteConfigRoutes(HttpsStandIn& standIn) : m_standIn(standIn)
{
    m_standIn.on(clientPath, [this](const RecordedRequest&) { return answerClient(); });
    m_standIn.onPrefix(productPathPrefix, [this](const RecordedRequest&) { return answerProduct(); });
}

RemoteConfigRoutes::~RemoteConfigRoutes()
{
    {
        const std::lock_guard lock(m_mutex);
        // Ends the wait in answerClient() even while answers are still held; without it a held
        // handler would wait for a release that no longer comes.
        m_closing = true;
    }
    m_changed.notify_all();
    // Later requests get the stand-in's plain 404.
    m_standIn.on(clientPath, [](const RecordedRequest&) { return ScriptedResponse::text(404, ""); });
    m_standIn.onPrefix(productPathPrefix, [](const RecordedRequest&) { return ScriptedResponse::text(404, ""); });
}

void RemoteConfigRoutes::setClientDocument(ClientDocument variant)
{
    const std::lock_guard lock(m_mutex);
    m_client = variant;
}

void RemoteConfigRoutes::setProductDocument(ProductDocument variant)
{
    const std::lock_guard lock(m_mutex);
    m_product = variant;
}

void RemoteConfigRoutes::holdClientAnswers()
{
    // Catches the requests that reach answerClient() from now on; one already past its check is
    // answered as usual, and product requests are never held.
    const std::lock_guard lock(m_mutex);
    m_held = true;
}

void RemoteConfigRoutes::releaseClientAnswers()
{
    {
        const std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

bool RemoteConfigRoutes::waitForHeldClientRequest()
{
    std::unique_lock lock(m_mutex);
    // Counts the requests held at this moment, not those held earlier: after a release the count
    // falls back, so a call made too late waits for another held request.
    return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_heldRequests > 0; });
}

bool RemoteConfigRoutes::waitForClientAnswers(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    // The count runs from construction and takes in every variant, 404 and empty answers too. A
    // count already reached, or 0, returns at once.
    return m_changed.wait_for(lock, std::chrono::seconds(20), [this, count] { return m_clientAnswers >= count; });
}

std::string RemoteConfigRoutes::clientDocumentText(std::size_t revision)
{
    return R"({"content": {"autoUpdates": {"schedulingDelays": [{"hoursSinceLastPlayed": 24, "delayByHours": 2}, )"
           R"({"hoursSinceLastPlayed": 168, "delayByHours": 12}, {"hoursSinceLastPlayed": 24, "delayByHours": 9}]}, )"
           R"("experiments": [{"id": "valid", "variantCount": 3}, {"id": "single", "variantCount": 1}, )"
           R"({"id": "decided", "variantCount": 2, "finalVariant": 1}, {"id": "over", "variantCount": 2, )"
           R"("finalVariant": 2}, {"variantCount": 2}]}, "disabled_features": [], "revision": )" +
           std::to_string(revision) + "}";
}

std::string RemoteConfigRoutes::soundClientDocumentText()
{
    return R"({"content": {"autoUpdates": {"schedulingDelays": [{"hoursSinceLastPlayed": 24, "delayByHours": 2}, )"
           R"({"hoursSinceLastPlayed": 168, "delayByHours": 12}, {"hoursSinceLastPlayed": 24, "delayByHours": 9}]}, )"
           R"("experiments": [{"id": "valid", "variantCount": 3}, {"id": "decided", "variantCount": 2, "finalVariant": )"
           R"(1}]}, "disabled_features": [], "revision": 0})";
}

std::string RemoteConfigRoutes::productDocumentText()
{
    return R"({"content": {"Windows": {"overlay": {"supported": true}}, "MacOS": {"overlay": {"supported": false}}, )"
           R"("installation": {"installDlcsWithBaseGame": true, "dlcs": []}}})";
}

ScriptedResponse RemoteConfigRoutes::answerClient()
{
    std::unique_lock lock(m_mutex);
    if (m_held) {
        ++m_heldRequests;
        m_changed.notify_all();
        // The wait gives up the mutex, so the setters and the release can get in while a request
        // is held.
        m_changed.wait(lock, [this] { return !m_held || m_closing; });
        --m_heldRequests;
    }
    // Counted before the response is handed back, so a waiter may wake before the client has
    // received the answer.
    ++m_clientAnswers;
    m_changed.notify_all();
    // The variant is read after the wait: one set while a request is held decides that request's
    // answer.
    switch (m_client) {
    case ClientDocument::Changing:
        // Raised before use, so the first changing document has revision 1 and none repeats the
        // revision 0 of the unchanging one.
        return ScriptedResponse::json(200, clientDocumentText(++m_revision));
    case ClientDocument::Same:
        return ScriptedResponse::json(200, clientDocumentText(0));
    case ClientDocument::Sound:
        return ScriptedResponse::json(200, soundClientDocumentText());
    case ClientDocument::NotFound:
        return ScriptedResponse::json(404, R"({"error": "not found"})");
    case ClientDocument::Empty:
        return ScriptedResponse::json(200, "");
    case ClientDocument::NotJson:
        return ScriptedResponse::text(200, "<html>maintenance</html>");
    case ClientDocument::NoContent:
        return ScriptedResponse::json(200, R"({"experiments": []})");
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return ScriptedResponse::text(500, "");
}

ScriptedResponse RemoteConfigRoutes::answerProduct()
{
    const std::lock_guard lock(m_mutex);
    switch (m_product) {
    case ProductDocument::Full:
        return ScriptedResponse::json(200, productDocumentText());
    case ProductDocument::NotFound:
        return ScriptedResponse::json(404, R"({"error": "not found"})");
    case ProductDocument::OnlyWindows:
        return ScriptedResponse::json(200, R"({"content": {"Windows": {"overlay": {"supported": true}}}})");
    case ProductDocument::Empty:
        return ScriptedResponse::json(200, "");
    case ProductDocument::ServerError:
        return ScriptedResponse::text(500, "internal failure");
    case ProductDocument::MacOverlay:
        return ScriptedResponse::json(200, R"({"content": {"Windows": {"overlay": {"supported": true}}, "MacOS": )"
                                           R"({"overlay": {"supported": true}}}})");
    }
    return ScriptedResponse::text(500, "");
}

}  // namespace tolvan::test_support
