#include "content_system/internals/DiffPatchInformationRetrieval.h"

#include "compression/Compression.h"
#include "compression/FailedDecompressionError.h"
#include "content_system/DiffPatchRequests.h"
#include "content_system/ManifestRequests.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system/internals/generation2/DiffPatchContents.h"
#include "content_system/internals/generation2/ManifestFiles.h"
#include "content_system_base/ContentSystemErrors.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpRequest.h"
#include "http/SynchronousRequest.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <string_view>

namespace tolvan::content_system::internals {

using content_system_base::ManifestDeserializationError;
using content_system_base::ManifestParsingError;
using service_library::Logger;

namespace {

std::string diffPatchFailureText(const fundamentals::ProductId& productId, unsigned long long fromBuildId,
                                 unsigned long long toBuildId, const http::HttpResponse& response)
{
    return fmt::format("Could not retrieve diff patch manifest for product '{}', from build {} to build {}: {}",
                       productId, fromBuildId, toBuildId, response.statusCode);
}

// The answer's or the patch manifest's object, read within the bounds of a manifest (a patch
// manifest lists files as a depot manifest does).
Poco::JSON::Object::Ptr diffPatchJsonObject(const std::string& text, std::string_view answer)
{
    const Poco::JSON::Object::Ptr object = parseManifestJson(text, answer);
    if (object.isNull()) {
        throw ManifestDeserializationError(
            fmt::format("Failed to deserialize diff patch response JSON. Contents: '{}'.",
                        fundamentals::string_algorithms::quoteOutsideText(text)));
    }
    return object;
}

}  // namespace

DiffPatchInformationRetrieval::DiffPatchInformationRetrieval(http::RequestSender& sender,
                                                             const fundamentals::AbortSignal& abortSignal,
                                                             const fundamentals::PauseSignal& pauseSignal)
    : m_sender(sender), m_abortSignal(abortSignal), m_pauseSignal(pauseSignal)
{
}

ProductContents
DiffPatchInformationRetrieval::fetch(const fundamentals::ProductId& productId,
                                     const fundamentals::language::Language& language, unsigned long long fromBuildId,
                                     unsigned long long toBuildId,
                                     const fundamentals::Optional<fundamentals::platform::OperatingSystem>& system,
                                     const fundamentals::Optional<fundamentals::platform::OsBitness>& bitness) const
{
    if (productId.empty()) {
        throw error_handling::TracedError("Cannot retrieve diff patch information for empty product ID!");
    }
    if (language.qovLanguage() == fundamentals::language::UnknownQovLanguage) {
        throw error_handling::TracedError("Cannot retrieve diff patch information for unknown language!");
    }
    if (fromBuildId == 0) {
        throw error_handling::TracedError("Cannot retrieve diff patch information for source build ID 0!");
    }
    if (toBuildId == 0) {
        throw error_handling::TracedError("Cannot retrieve diff patch information for target build ID 0!");
    }

    generation2::RawDiffPatchInformation patch(Poco::JSON::Object(), fromBuildId, toBuildId, {});
    std::string link;
    if (!m_abortSignal) {
        http::HttpRequest request = diffPatchManifestRequest(productId, fromBuildId, toBuildId);
        http::HttpResponse response;
        http::synchronous_request::makeRequest(m_sender, request, response,
                                               http::synchronous_request::RetryPolicy::ManyAttempts, m_abortSignal,
                                               m_pauseSignal, fundamentals::stdChronoClock);
        if (response.statusCode && *response.statusCode == http::HttpStatusCode::NotFound) {
            Logger::Debug("No diff patch found for product '{}', from build {} to {}.", productId, fromBuildId,
                          toBuildId);
        } else if (!m_abortSignal) {
            if (!response.isSuccess()) {
                throw error_handling::TracedError(diffPatchFailureText(productId, fromBuildId, toBuildId, response));
            }
            refuseAnswerBeyondBound(response, request.path.toStdString());
            const std::string body = response.content.toStdString();
            const Poco::JSON::Object::Ptr answer = diffPatchJsonObject(body, "The diff patch answer");
            const std::pair<const char*, const char*> keys[] = {
                {"link", "Failed to locate the link JSON key. Response contents: '{}'."},
                {"id", "Failed to locate the ID JSON key. Response contents: '{}'."},
                {"from_build_id", "Failed to locate 'from_build_id' JSON key. Response contents: '{}'."},
                {"to_build_id", "Failed to locate 'to_build_id' JSON key. Response contents: '{}'."},
            };
            for (const auto& [key, text] : keys) {
                if (!answer->has(key)) {
                    throw ManifestParsingError(
                        fmt::format(fmt::runtime(text), fundamentals::string_algorithms::quoteOutsideText(body)));
                }
            }
            const auto answeredFrom = answer->get("from_build_id").convert<std::uint64_t>();
            const auto answeredTo = answer->get("to_build_id").convert<std::uint64_t>();
            if (answeredFrom != fromBuildId || answeredTo != toBuildId) {
                throw ManifestParsingError(
                    fmt::format("Requested patch for product '{}', from build {} to build {} but received: {} -> {}",
                                productId, fromBuildId, toBuildId, answeredFrom, answeredTo));
            }
            Logger::Info("Found diff patch for product '{}', from build {} to {}: id={}.", productId, fromBuildId,
                         toBuildId, answer->get("id").convert<std::string>());
            link = answer->get("link").convert<std::string>();
        }
    }

    if (!m_abortSignal && !link.empty()) {
        http::HttpRequest request = createManifestOrDepotFileRequest(link);
        http::HttpResponse response;
        http::synchronous_request::makeRequest(m_sender, request, response,
                                               http::synchronous_request::RetryPolicy::ManyAttempts, m_abortSignal,
                                               m_pauseSignal, fundamentals::stdChronoClock);
        if (m_abortSignal) {
            return ProductContents(productId, 2, fundamentals::nullOpt,
                                   fundamentals::language::Language::NeutralLanguage, {});
        }
        refuseAnswerBeyondBound(response, link);
        if (!response.isSuccess()) {
            throw error_handling::TracedError(diffPatchFailureText(productId, fromBuildId, toBuildId, response));
        }
        // Like every generation-2 manifest file, the patch manifest is named by the MD5 of its
        // stored bytes: bytes that do not match are not used.
        const std::string bytes = response.content.toStdString();
        const std::string hash = parseHashDerivedUri(link).second;
        generation2::verifyManifestHash(bytes, hash);
        const std::string answer = fmt::format("The patch manifest '{}'", hash);
        std::string text;
        try {
            text = compression::decompressBounded(bytes, manifestInflatedBound);
        } catch (const compression::FailedDecompressionError& error) {
            throw ManifestParsingError(
                fmt::format("{} did not inflate within {} bytes: {}", answer, manifestInflatedBound, error.message()));
        }
        if (!m_abortSignal) {
            patch =
                generation2::RawDiffPatchInformation(*diffPatchJsonObject(text, answer), fromBuildId, toBuildId, link);
        }
    }

    ProductContents contents(productId, 2, fundamentals::nullOpt, fundamentals::language::Language::NeutralLanguage,
                             {});
    if (!patch.link().empty()) {
        generation2::fillDiffPatchContents(m_sender, m_abortSignal, m_pauseSignal, language, patch, contents,
                                           system ? *system : fundamentals::platform::operatingSystem(),
                                           bitness ? *bitness : fundamentals::platform::osBitness());
    }
    return contents;
}

}  // namespace tolvan::content_system::internals
