#include "browser/internals/engine/PageChannel.h"

namespace tolvan::browser::internals::engine {

namespace {

constexpr const char* pageChannelDocumentReady = "documentReady";
constexpr const char* pageChannelMessageClient = "messageClient";

}  // namespace

std::optional<ProcessMessage> messageFromPage(std::int32_t browserId, const std::string& kind,
                                              const std::string& payload)
{
    if (kind != pageChannelDocumentReady && kind != pageChannelMessageClient) {
        return std::nullopt;
    }
    ProcessMessage message(kind);
    message.setInt(0, browserId);
    message.setString(1, kind);
    message.setString(2, payload);
    return message;
}

PageDelivery deliveryToPage(const ProcessMessage& message)
{
    return {message.getString(1), message.getString(2), message.getString(3)};
}

}  // namespace tolvan::browser::internals::engine
