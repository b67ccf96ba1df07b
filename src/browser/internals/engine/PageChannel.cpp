#include "browser/internals/engine/PageChannel.h"

#include "json/TextBounds.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>

#include <cmath>
#include <limits>

namespace tolvan::browser::internals::engine {

namespace {

constexpr const char* pageChannelDocumentReady = "documentReady";
constexpr const char* pageChannelMessageClient = "messageClient";
// More regions than any window of the client has; a longer report is no report.
constexpr std::size_t maximumDraggableRegions = 1024;

std::optional<std::int32_t> regionCoordinate(const Poco::Dynamic::Var& value)
{
    if (!value.isNumeric()) {
        return std::nullopt;
    }
    const double number = value.convert<double>();
    if (!std::isfinite(number) || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(std::lround(number));
}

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

namespace tolvan::browser::internals::engine {

std::optional<std::vector<DraggableRegion>> draggableRegionsFromPage(const std::string& json)
{
    Poco::Dynamic::Var parsed;
    try {
        parsed = json::parseBoundedText(json, json::pageTextBounds, "The page's draggable regions");
    } catch (const Poco::Exception&) {
        return std::nullopt;
    } catch (const json::JsonError&) {
        return std::nullopt;
    }
    if (parsed.type() != typeid(Poco::JSON::Array::Ptr)) {
        return std::nullopt;
    }
    const Poco::JSON::Array::Ptr list = parsed.extract<Poco::JSON::Array::Ptr>();
    if (list->size() > maximumDraggableRegions) {
        return std::nullopt;
    }
    std::vector<DraggableRegion> regions;
    for (unsigned int index = 0; index < list->size(); ++index) {
        const Poco::JSON::Array::Ptr entry = list->getArray(index);
        if (!entry || entry->size() != 5) {
            return std::nullopt;
        }
        DraggableRegion region;
        std::int32_t* fields[] = {&region.x, &region.y, &region.width, &region.height};
        for (unsigned int field = 0; field < 4; ++field) {
            const std::optional<std::int32_t> value = regionCoordinate(entry->get(field));
            if (!value) {
                return std::nullopt;
            }
            *fields[field] = *value;
        }
        const std::optional<std::int32_t> draggable = regionCoordinate(entry->get(4));
        if (!draggable || region.width < 0 || region.height < 0) {
            return std::nullopt;
        }
        region.draggable = *draggable != 0;
        regions.push_back(region);
    }
    return regions;
}

}  // namespace tolvan::browser::internals::engine
