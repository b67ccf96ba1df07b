/*
 * Downloads compressed manifests, checks and parses them, and can hand out a depot's items while
 * the text is still being parsed. The fetching function runs the whole path, and its hash, inflate
 * and parse steps can also be called alone. When a reader is given, a parse handler builds the
 * document as the library does, but offers each closed item to the reader and blanks the ones it
 * takes. No state outlives a call.
 */
#include "content_system/internals/generation2/ManifestFiles.h"

#include "compression/Compression.h"
#include "compression/FailedDecompressionError.h"
#include "content_system/ManifestRequests.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/DepotManifestSignature.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EscapedText.h"
#include "hashing/Hashing.h"
#include "security/Signature.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/ParseHandler.h>
#include <fmt/format.h>

#include <vector>

namespace tolvan::content_system::internals::generation2 {

namespace {

// The library's document builder, which also hands each object of the root's "depot"/"items"
// list to a reader as soon as it is closed and drops it from its list when the reader took it.
// The containers open are followed by their kind and the member name they were opened under.
class DepotItemsParseHandler : public Poco::JSON::ParseHandler {
public:
    // The reader is held by reference and must outlive the parse. The false passed to the base
    // class means that the order of keys is not preserved.
    explicit DepotItemsParseHandler(const DepotItemReader& reader) : Poco::JSON::ParseHandler(false), m_reader(reader)
    {
    }

    void key(const std::string& name) override
    {
        // Noted before the value arrives, because it names the container that may open next.
        m_key = name;
        Poco::JSON::ParseHandler::key(name);
    }
    void startObject() override
    {
        open(true);
        Poco::JSON::ParseHandler::startObject();
    }
    void endObject() override
    {
        Poco::JSON::ParseHandler::endObject();
        // Asked while the object is still on the stack, as isItem() looks at the innermost
        // container; after the pop the test would see the list instead.
        const bool item = isItem();
        m_open.pop_back();
        if (item) {
            handItem();
        }
    }
    void startArray() override
    {
        // Opened before the test below, which expects the new array on top of the stack.
        open(false);
        Poco::JSON::ParseHandler::startArray();
        if (isItemList()) {
            // The cached pointers belong to an earlier list, if there was one. Cleared here, they
            // are looked up again at the first item of the new list.
            m_items = nullptr;
            m_depot = nullptr;
            m_reader.restart();
        }
    }
    void endArray() override
    {
        Poco::JSON::ParseHandler::endArray();
        m_open.pop_back();
    }

private:
    struct Open {
        bool object;
        std::string name;
    };

    void open(bool object)
    {
        // m_key is the last key read at any depth, so inside an array it belongs to something else
        // and the name stays empty. At an item the stack reads: object "", object "depot", array
        // "items", object "".
        const bool member = !m_open.empty() && m_open.back().object;
        m_open.push_back({object, member ? m_key : std::string()});
    }
    // The root object's "depot" object's "items" list is the innermost container open.
    bool isItemList() const
    {
        return m_open.size() == 3 && m_open[0].object && m_open[1].object && m_open[1].name == "depot" &&
               !m_open[2].object && m_open[2].name == "items";
    }
    // The innermost container open is an object of that list.
    bool isItem() const
    {
        return m_open.size() == 4 && m_open[3].object && m_open[0].object && m_open[1].object &&
               m_open[1].name == "depot" && !m_open[2].object && m_open[2].name == "items";
    }
    void handItem()
    {
        // Looked up once per list and then reused for its other items. The root can be reached
        // during the parse because the base class attaches a container to its parent when it
        // opens.
        if (m_items.isNull()) {
            const Poco::Dynamic::Var root = asVar();
            m_depot = root.extract<Poco::JSON::Object::Ptr>()->getObject("depot");
            m_items = m_depot->getArray("items");
        }
        // The object just closed is the last element of the list, so the list is not empty here
        // and the subtraction cannot wrap.
        const auto last = static_cast<unsigned int>(m_items->size() - 1);
        const Poco::JSON::Object::Ptr item = m_items->getObject(last);
        if (!item.isNull() && m_reader.take(*m_depot, last, *item)) {
            // Replaced by an empty value and not removed, so that later items keep their index:
            // after three items taken, the fourth is still number 3.
            m_items->set(last, Poco::Dynamic::Var());
        }
    }

    const DepotItemReader& m_reader;
    std::vector<Open> m_open;
    std::string m_key;
    Poco::JSON::Object::Ptr m_depot;
    Poco::JSON::Array::Ptr m_items;
};

}  // namespace

fundamentals::Optional<FetchedManifestFile> fetchDecompressVerifyAndDeserializeManifestFile(
    http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
    const fundamentals::PauseSignal& pauseSignal, const std::string& url, const std::string& expectedHash,
    const fundamentals::Optional<security::Signature>& signature, const DepotItemReader* reader)
{
    std::string bytes = downloadSingleRepository(sender, abortSignal, pauseSignal, url);
    if (abortSignal) {
        return fundamentals::nullOpt;
    }
    // Nothing is decompressed before the bytes are known to be the ones asked for.
    verifyManifestHash(bytes, expectedHash);
    if (signature && !content_system_base::verifyDepotManifest(bytes, *signature)) {
        throw content_system_base::ManifestParsingError(
            fmt::format("Depot manifest '{}' has invalid signature!", expectedHash));
    }
    const Poco::SharedPtr<Poco::JSON::Object> manifest =
        inflateAndDeserializeManifest(bytes, fmt::format("The manifest '{}'", expectedHash), reader);
    // The raw bytes go along with the parsed manifest because productManifestAddDependencies
    // stores them with the dependency.
    return FetchedManifestFile{*manifest, std::move(bytes)};
}

void verifyManifestHash(const std::string& bytes, const std::string& expectedHash)
{
    const std::string actualHash = hashing::md5StringHasher(bytes);
    // A comparison of texts: the same digest written in capitals does not match.
    if (actualHash != expectedHash) {
        throw content_system_base::ManifestHashError(fmt::format(
            "Manifest hash did not match expected hash. Expected: {} Actual: {}", expectedHash, actualHash));
    }
}

Poco::SharedPtr<Poco::JSON::Object> deserializeManifestContent(const std::string& text, std::string_view answer,
                                                               const DepotItemReader* reader)
{
    Poco::SharedPtr<Poco::JSON::Object> object = parseManifestJson(
        text, answer, manifestTextBounds, reader == nullptr ? nullptr : new DepotItemsParseHandler(*reader));
    if (object.isNull()) {
        throw content_system_base::ManifestDeserializationError(
            fmt::format("Failed to deserialize the depot JSON. Manifest: {}",
                        fundamentals::string_algorithms::quoteOutsideText(text)));
    }
    return object;
}

Poco::SharedPtr<Poco::JSON::Object> inflateAndDeserializeManifest(const std::string& bytes, std::string_view answer,
                                                                  const DepotItemReader* reader)
{
    std::string text;
    try {
        text = compression::decompressBounded(bytes, manifestInflatedBound);
    } catch (const compression::FailedDecompressionError& error) {
        // The bound stands in the message for a broken stream as well; the decompressor's own
        // message at the end tells the cause.
        throw content_system_base::ManifestParsingError(
            fmt::format("{} did not inflate within {} bytes: {}", answer, manifestInflatedBound, error.message()));
    }
    return deserializeManifestContent(text, answer, reader);
}

}  // namespace tolvan::content_system::internals::generation2
