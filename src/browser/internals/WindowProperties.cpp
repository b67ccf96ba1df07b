/*
 * Supplies the look and opening rules of each window type and builds the window icons from a
 * ResourceProvider's PNGs. The rules sit in one table made at the first call of windowProperties;
 * callers get a copy of a row, with the main window's placement checked against the preferences
 * again on each call. The three icon functions differ in their scale tables and share one loader,
 * which asks the provider again each time, as no icon is kept.
 */
#include "browser/internals/WindowProperties.h"

#include "browser/ResourceProvider.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"

#include <QImage>
#include <QPixmap>

#include <map>
#include <utility>
#include <vector>

namespace tolvan::browser::internals {

namespace {

using WindowPropertyTable = std::map<WindowType, WindowProperties>;

// Rows are filled by position, so the values must follow the field order of WindowProperties; two
// swapped flags would still compile. A new window type needs a row here, since the lookup has no
// fallback.
WindowPropertyTable buildWindowPropertyTable()
{
    const bool mainFrameless = preferences::config_preferences::mainWindowFrameless();
    const std::int32_t mainPlacement = preferences::Preferences::Instance().isWindowPositionSet() ? 7 : 3;
    // frameless, kept when closed, zoom button, resizable, modal, minimum width and height, placement
    return {
        {WindowType::Main, {mainFrameless, true, true, true, false, 1170, 650, mainPlacement}},
        {WindowType::FriendsList, {true, false, false, true, false, 320, 650, 6}},
        {WindowType::Settings, {true, false, true, true, false, 770, 470, 1}},
        {WindowType::Chat, {false, false, true, true, false, 360, 310, 1}},
        {WindowType::FindFriends, {true, false, false, true, false, 350, 500, 5}},
        {WindowType::GameEdit, {true, false, false, true, false, 440, 600, 1}},
        {WindowType::GameConfig, {true, false, false, true, false, 440, 600, 1}},
        {WindowType::Authentication, {true, false, false, false, false, 390, 685, 2}},
        {WindowType::AuthenticationBranded, {true, false, false, false, false, 780, 685, 2}},
        {WindowType::PluginLogin, {false, false, false, true, false, 200, 200, 1}},
        {WindowType::PlatformDisconnectPrompt, {true, false, false, false, false, 400, 230, 1}},
        {WindowType::PlatformConflictPrompt, {true, false, false, false, false, 400, 270, 1}},
        {WindowType::PluginFeaturePrompt, {true, false, false, true, false, 422, 585, 1}},
        {WindowType::WhatsNew, {true, false, false, true, false, 400, 500, 4}},
        {WindowType::RecentCustomization, {true, false, false, true, false, 505, 450, 4}},
        {WindowType::Generic, {false, false, true, true, false, 200, 200, 5}},
        {WindowType::CloudSyncConflict, {true, false, false, true, false, 200, 200, 1}},
        {WindowType::CloudSyncQuotaExceeded, {true, false, false, true, false, 200, 200, 0}},
    };
}

using IconScaleTable = std::vector<std::pair<double, unsigned int>>;

// When no entry of the table loads, the result is a null QIcon and not an error.
QIcon cefIcon(const ResourceProvider& provider, const IconScaleTable& table)
{
    QIcon icon;
    for (const auto& [scale, resolution] : table) {
        if (!provider.iconExists(resolution)) {
            service_library::Logger::Info("Icon with resolution {} doesn't exists, skipping.", resolution);
            continue;
        }
        const std::string png = provider.iconRawPNG(resolution);
        QPixmap pixmap;
        // Bytes that do not decode as PNG, empty ones included, drop the entry without a log line,
        // unlike a missing resolution.
        if (pixmap.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG")) {
            // Must precede addPixmap, which takes a copy: a ratio set afterwards would not reach
            // the icon.
            pixmap.setDevicePixelRatio(scale);
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

}  // namespace

WindowProperties windowProperties(WindowType type)
{
    static const WindowPropertyTable table = buildWindowPropertyTable();
    // A copy, so that the change of placement below never reaches the shared table.
    WindowProperties row = table.at(type);
    // A position saved after the table was built counts too: the main window opens where it was left.
    if (type == WindowType::Main && preferences::Preferences::Instance().isWindowPositionSet()) {
        // If the table was built with 3 because no position was saved yet, a later save makes this
        // copy 7 while the table keeps 3.
        row.placement = 7;
    }
    return row;
}

std::int32_t minimumWindowWidth()
{
    // Repeats the width in the table's Main row, as the height below does; change both places
    // together.
    return 1170;
}

std::int32_t minimumWindowHeight()
{
    return 650;
}

QIcon cefScaledSmallIcon(const ResourceProvider& provider)
{
    // Pixels divided by scale give 16 in each entry (20 / 1.25, 56 / 3.5), so the icon keeps one
    // logical size and only gains sharpness.
    static const IconScaleTable small = {{1.0, 16}, {1.25, 20}, {1.5, 24}, {1.75, 28}, {2.0, 32}, {2.5, 40},
                                         {3.0, 48}, {3.5, 56},  {4.0, 64}, {4.5, 72},  {5.0, 80}};
    return cefIcon(provider, small);
}

QIcon cefScaledBigIcon(const ResourceProvider& provider)
{
    // The same scales for a logical size of 32: 40 / 1.25 and 144 / 4.5 both give 32.
    static const IconScaleTable big = {{1.0, 32}, {1.25, 40}, {1.5, 48},  {1.75, 56}, {2.0, 64}, {2.5, 80},
                                       {3.0, 96}, {3.5, 112}, {4.0, 128}, {4.5, 144}, {5.0, 160}};
    return cefIcon(provider, big);
}

QIcon clientWindowIcon(const ResourceProvider& provider)
{
    // At ratio 1.0 the logical size equals the pixel size. Resolutions found in both other tables,
    // such as 32, stand here once.
    static const IconScaleTable all = {{1.0, 16},  {1.0, 20},  {1.0, 24},  {1.0, 28}, {1.0, 32}, {1.0, 40},
                                       {1.0, 48},  {1.0, 56},  {1.0, 64},  {1.0, 72}, {1.0, 80}, {1.0, 96},
                                       {1.0, 112}, {1.0, 128}, {1.0, 144}, {1.0, 160}};
    return cefIcon(provider, all);
}

}  // namespace tolvan::browser::internals
