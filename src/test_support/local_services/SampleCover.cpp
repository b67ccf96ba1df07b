/*
 * Draws a cover picture from a release key, pixel by pixel, packs it into a PNG by hand and
 * registers the backend handler that serves it. The key affects only the colours of sky and sea;
 * the lighthouse is the same on each cover. The image templates put the key at the start of the
 * file name, and the handler cuts it out again, so both sides must keep to the same path prefix
 * and naming. No state is kept: a cover is drawn anew for each request.
 */
#include "test_support/local_services/SampleCover.h"

#include "test_support/HttpsStandIn.h"

#include <Poco/Checksum.h>
#include <Poco/DeflatingStream.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string_view>

namespace tolvan::test_support::local_services {
namespace {

constexpr const char* sampleCoverPrefix = "/images/covers/";
constexpr int sampleCoverWidth = 320;
constexpr int sampleCoverHeight = 180;

using SampleRgb = std::array<std::uint8_t, 3>;

// PNG stores its integers with the highest byte first: the width 320 (0x140) becomes 00 00 01 40.
void appendBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

// A chunk is length, type, data and checksum. The length counts the data alone, while the CRC
// covers type and data, hence the joined string. Empty data, as for IEND, gives length 0.
void appendChunk(std::string& out, std::string_view type, const std::string& data)
{
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type);
    typed += data;
    Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
    crc.update(typed.data(), static_cast<unsigned>(typed.size()));
    out += typed;
    appendBigEndian(out, crc.checksum());
}

// The sky's and the sea's colours of a cover, at their top and bottom.
struct SamplePalette {
    SampleRgb skyTop;
    SampleRgb skyBottom;
    SampleRgb seaTop;
    SampleRgb seaBottom;
};

// A palette of the key's own, chosen by its FNV-1a hash.
const SamplePalette& samplePaletteOf(const std::string& key)
{
    static const std::array<SamplePalette, 6> palettes{{
        {{18, 28, 64}, {92, 72, 140}, {24, 70, 110}, {8, 28, 52}},        // dusk
        {{70, 130, 200}, {190, 220, 240}, {30, 110, 150}, {10, 50, 80}},  // noon
        {{40, 20, 60}, {230, 120, 80}, {90, 50, 80}, {30, 20, 40}},       // sunset
        {{10, 12, 28}, {36, 48, 90}, {14, 30, 50}, {4, 10, 20}},          // night
        {{120, 130, 140}, {200, 205, 210}, {70, 90, 100}, {30, 40, 50}},  // fog
        {{20, 60, 60}, {120, 190, 170}, {20, 100, 100}, {6, 40, 44}},     // dawn
    }};
    // The cast keeps bytes above 127 from being sign-extended where char is signed, and the
    // product wraps at 32 bits by design. With six palettes, different keys can share one.
    std::uint32_t hash = 2166136261u;
    for (const char character : key) {
        hash = (hash ^ static_cast<std::uint8_t>(character)) * 16777619u;
    }
    return palettes[hash % palettes.size()];
}

SampleRgb sampleBlend(const SampleRgb& from, const SampleRgb& to, double part)
{
    SampleRgb out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The channels are promoted to int, so a falling channel gives a negative difference. From
        // 18 to 92 at part 0.5 the result is 55.
        out[i] = static_cast<std::uint8_t>(std::clamp(from[i] + (to[i] - from[i]) * part, 0.0, 255.0));
    }
    return out;
}

// The shapes are tested from front to back and the first hit wins: tower, lamp, beam, then the
// background.
SampleRgb samplePixel(const std::string& key, int x, int y)
{
    const int horizon = sampleCoverHeight * 2 / 3;
    // The lighthouse: a tower on the right, its lamp near the top, and the lamp's beam to the left.
    const int towerLeft = sampleCoverWidth * 3 / 4;
    // The tower is centred on towerLeft (240) and tapers downwards, from 18 pixels at row 40 to 11
    // at row 129.
    const int towerWidth = 18 - (y - 40) / 12;
    if (y >= 40 && y < horizon + 10 && x >= towerLeft - towerWidth / 2 && x < towerLeft + towerWidth / 2) {
        // Bands of 16 rows alternate: rows 40 to 55 are light, 56 to 71 red.
        return ((y - 40) / 16) % 2 == 0 ? SampleRgb{236, 236, 230} : SampleRgb{196, 54, 48};
    }
    if (y >= 28 && y < 40 && x >= towerLeft - 7 && x < towerLeft + 7) {
        return {255, 226, 120};
    }
    // The beam widens by one row up and down per 8 pixels from the tower: at x = 160 it covers
    // rows 24 to 44.
    const int beamTop = 34 - (towerLeft - x) / 8;
    const int beamBottom = 34 + (towerLeft - x) / 8;
    if (x < towerLeft && y >= beamTop && y <= beamBottom && y < horizon) {
        return {250, 236, 170};
    }
    const SamplePalette& palette = samplePaletteOf(key);
    if (y < horizon) {
        return sampleBlend(palette.skyTop, palette.skyBottom, static_cast<double>(y) / horizon);
    }
    return sampleBlend(palette.seaTop, palette.seaBottom,
                       static_cast<double>(y - horizon) / (sampleCoverHeight - horizon));
}

}  // namespace

std::string sampleCoverPng(const std::string& releaseKey)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // The header's last three bytes are zero, so its literal needs an explicit length; otherwise
    // the string would end at the first of them.
    std::string header;
    appendBigEndian(header, sampleCoverWidth);
    appendBigEndian(header, sampleCoverHeight);
    // 8 bits per sample, RGB, deflate, adaptive filters, no interlace.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    appendChunk(png, "IHDR", header);
    std::ostringstream compressed;
    {
        Poco::DeflatingOutputStream deflating(compressed, Poco::DeflatingStreamBuf::STREAM_ZLIB);
        std::string row;
        for (int y = 0; y < sampleCoverHeight; ++y) {
            // Each row starts with its filter byte, so it takes 1 + 320 * 3 = 961 bytes before
            // compression.
            row.assign(1, '\0');  // no filter
            for (int x = 0; x < sampleCoverWidth; ++x) {
                const SampleRgb pixel = samplePixel(releaseKey, x, y);
                row.append(reinterpret_cast<const char*>(pixel.data()), pixel.size());
            }
            deflating.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        // Closing flushes what the compressor still holds and ends the zlib stream, so it must
        // come before compressed is read.
        deflating.close();
    }
    appendChunk(png, "IDAT", compressed.str());
    appendChunk(png, "IEND", {});
    return png;
}

void addSampleCoverImages(Poco::JSON::Object& release, const std::string& backendHost, const std::string& releaseKey)
{
    for (const char* kind : {"background", "vertical_cover", "square_icon"}) {
        Poco::JSON::Object::Ptr image = new Poco::JSON::Object;
        image->set("url_format", "https://" + backendHost + sampleCoverPrefix + releaseKey + "{formatter}.{ext}");
        release.set(kind, image);
    }
}

void serveSampleCovers(HttpsStandIn& backend)
{
    backend.onPrefix(sampleCoverPrefix, [](const RecordedRequest& request) {
        // "qov_1701_tnv_bg_top_padding_7.webp": the key is what comes before the formatter.
        const std::string name = request.path.substr(std::string_view(sampleCoverPrefix).size());
        const std::size_t formatter = name.find("_tnv_");
        // The example name gives "qov_1701". Without a formatter the name is cut at its last dot,
        // and without a dot it is the key as a whole.
        const std::string key = name.substr(0, formatter == std::string::npos ? name.rfind('.') : formatter);
        if (request.method != "GET" || key.empty()) {
            return ScriptedResponse::json(404, "{}");
        }
        // The formatter is dropped, so whatever size the client asks for, it gets the same 320 by
        // 180 picture.
        ScriptedResponse response;
        response.body = sampleCoverPng(key);
        // The engine tells images by their bytes, whatever the template's extension says.
        response.headers.emplace_back("Content-Type", "image/png");
        response.headers.emplace_back("Cache-Control", "max-age=86400");
        return response;
    });
}

}  // namespace tolvan::test_support::local_services
