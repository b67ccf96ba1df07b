#pragma once

#include "test_support/HttpsStandIn.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace tolvan::test_support {

// The remote configuration service on a stand-in: the client document at
// "/components/tolvan_client" and the product documents below "/components/tolvan_client/clients/",
// each answering in the variant the test chose. Thread-safe.
class RemoteConfigRoutes {
public:
    enum class ClientDocument {
        Changing,   // every answer a new revision of the document
        Same,       // every answer the same text
        Sound,      // every answer the same text, with only valid experiments (a store's own)
        NotFound,   // 404
        Empty,      // 200 without a body
        NotJson,    // 200 with text that does not parse
        NoContent,  // an object without "content"
    };
    enum class ProductDocument {
        Full,         // both platforms and installation rules
        NotFound,     // 404
        OnlyWindows,  // "content" without "MacOS"
        Empty,        // 200 without a body
        ServerError,  // 500
        MacOverlay,   // both platforms with an overlay
    };

    static constexpr const char* clientPath = "/components/tolvan_client";
    static constexpr const char* productPathPrefix = "/components/tolvan_client/clients/";

    explicit RemoteConfigRoutes(HttpsStandIn& standIn);
    ~RemoteConfigRoutes();
    RemoteConfigRoutes(const RemoteConfigRoutes&) = delete;
    RemoteConfigRoutes& operator=(const RemoteConfigRoutes&) = delete;

    void setClientDocument(ClientDocument variant);
    void setProductDocument(ProductDocument variant);

    // While held, client document requests wait before they are answered (a fetch in flight).
    void holdClientAnswers();
    void releaseClientAnswers();
    // Blocks until a held client request has arrived; false after 20 s.
    bool waitForHeldClientRequest();
    // Blocks until the client document was answered `count` times in all; false after 20 s.
    bool waitForClientAnswers(std::size_t count);

    // The client document of a revision: two delays for 24 hours (the first says 2), one for 168,
    // two valid experiments ("valid" of 3, "decided" of 2 with final variant 1) among three
    // invalid ones (count 1, final variant equal to the count, no id).
    static std::string clientDocumentText(std::size_t revision);
    // The same delays with only the two valid experiments, as the store serves to clients.
    static std::string soundClientDocumentText();
    // The product document with both platforms (Windows with an overlay, macOS without) and
    // installation rules.
    static std::string productDocumentText();

private:
    ScriptedResponse answerClient();
    ScriptedResponse answerProduct();

    HttpsStandIn& m_standIn;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    ClientDocument m_client = ClientDocument::Changing;
    ProductDocument m_product = ProductDocument::Full;
    std::size_t m_revision = 0;
    bool m_held = false;
    std::size_t m_heldRequests = 0;
    std::size_t m_clientAnswers = 0;
    bool m_closing = false;
};

}  // namespace tolvan::test_support
