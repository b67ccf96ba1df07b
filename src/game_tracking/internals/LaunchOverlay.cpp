#include "game_tracking/internals/LaunchOverlay.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Waiting.h"
#include "process_launching/StartInfo.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

namespace tolvan::game_tracking::internals {

namespace {

using service_library::Logger;

const std::string overlayEacInjection = "eac_compatible";
const std::string overlayDefaultInjection = "default";
const std::string overlaySwapChainFlag = "disableCreateSwapChainForHwndHook";

// A plain file, or a link that does not lead to a folder, stands where the overlay expects its
// screenshot folder. Only the entry itself goes: a link is removed as a link, never its target.
void removeScreenshotPathClash(const std::string& screenshotFolder)
{
    const std::filesystem::path path(screenshotFolder);
    std::error_code error;
    const auto entry = std::filesystem::symlink_status(path, error);
    if (error) {
        return;  // nothing there
    }
    bool clashes = std::filesystem::is_regular_file(entry);
    if (std::filesystem::is_symlink(entry)) {
        const auto target = std::filesystem::status(path, error);
        clashes = error || !std::filesystem::is_directory(target);
    }
    if (!clashes) {
        return;
    }
    if (!std::filesystem::remove(path, error) || error) {
        throw error_handling::TracedError(error ? error.message() : std::string("the entry could not be removed"));
    }
    Logger::Warning("Deleted file '{}' as its name clashed with the screenshot directory.", screenshotFolder);
}

}  // namespace

LaunchOverlay::LaunchOverlay(fundamentals::ProductId productId, std::string overlayExecutablePath, bool isProduction,
                             std::vector<process_launching::ProcessArgument> baseArguments,
                             product_management::OverlayInjectionMethod injectionMethod,
                             std::set<product_management::OverlayFlag> flags, const std::chrono::seconds& launchTimeout,
                             const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
    : m_productId(std::move(productId)), m_overlayExecutablePath(std::move(overlayExecutablePath)),
      m_isTestEnvironment(!isProduction), m_baseArguments(std::move(baseArguments)), m_launchTimeout(launchTimeout),
      m_injectionMethod(std::move(injectionMethod)), m_flags(std::move(flags)), m_clock(clock)
{
    connect(&m_launcher, &process_launching::ProcessLauncher::processLaunched, this,
            &LaunchOverlay::handleProcessLaunched, Qt::DirectConnection);
}

LaunchOverlay::~LaunchOverlay()
{
    // A late report after a time-out must land while the members still exist; the overlay itself
    // is started without waiting for its end, so this does not stop it.
    m_launcher.detach();
}

std::uint32_t LaunchOverlay::attachOverlay(process_launching::Pid gamePid, bool elevate,
                                           const std::string& screenshotFolder,
                                           const fundamentals::language::Language& language)
{
    if (!screenshotFolder.empty()) {
        try {
            removeScreenshotPathClash(screenshotFolder);
        } catch (const std::exception& error) {
            Logger::Error("Error while cleaning directory '{}' for screenshots: {}", screenshotFolder, error.what());
        }
    }

    process_launching::StartInfo startInfo;
    startInfo.command = m_overlayExecutablePath;
    startInfo.arguments = prepareArguments(gamePid, language, screenshotFolder);
    startInfo.initialDirectory =
        std::filesystem::absolute(std::filesystem::path(m_overlayExecutablePath)).parent_path().string();
    startInfo.elevationMode =
        elevate ? process_launching::ElevationMode::Elevate : process_launching::ElevationMode::DontChange;
    startInfo.waitForTermination = false;
    m_launcher.launchProcessAsync(startInfo);
    // The launch thread may report the start before this line: a Launched state stays.
    auto expected = OverlayLaunchState::Idle;
    m_state.compare_exchange_strong(expected, OverlayLaunchState::Launching);

    fundamentals::waitWhile([this] { return m_state.load() == OverlayLaunchState::Launching; }, m_clock,
                            std::chrono::milliseconds(50), m_launchTimeout);
    return m_overlayPid.load();
}

std::vector<process_launching::ProcessArgument>
LaunchOverlay::prepareArguments(process_launching::Pid gamePid, const fundamentals::language::Language& language,
                                const std::string& screenshotFolder) const
{
    auto arguments = m_baseArguments;
    arguments.emplace_back("--product-id=" + m_productId.str());
    arguments.emplace_back("--client-language-code=" + language.code());
    arguments.emplace_back(fmt::format("--attached-pid={}", gamePid.value()));
    if (m_isTestEnvironment) {
        arguments.emplace_back("--test-environment");
    }
    // The overlay reads both folders with the quotes inside the one argument.
    const auto cacheFolder =
        (std::filesystem::path(ApplicationEnvironment::GetWebcachePath()) / (m_productId.str() + "-overlay")).string();
    arguments.emplace_back(fmt::format("--cache-path=\"{}\"", cacheFolder));
    arguments.emplace_back(fmt::format("--screenshot-path=\"{}\"", screenshotFolder));

    if (m_injectionMethod.text == overlayDefaultInjection) {
        Logger::Info("Using default overlay injection method.");
    } else if (m_injectionMethod.text == overlayEacInjection) {
        Logger::Info("Using EAC-compatible overlay injection method.");
        arguments.emplace_back("--swhx_injection");
    } else {
        Logger::Warning("Unknown overlay injection method '{}'. Falling back to default.", m_injectionMethod.text);
    }

    std::vector<process_launching::ProcessArgument> flagArguments;
    for (const auto& flag : m_flags) {
        if (flag.text == overlaySwapChainFlag) {
            flagArguments.emplace_back("--disable-create-swap-chain-for-hwnd-hook");
        } else {
            Logger::Warning("Unrecognized overlay flag: '{}'. Ignoring.", flag.text);
        }
    }
    arguments.insert(arguments.end(), flagArguments.begin(), flagArguments.end());
    return arguments;
}

void LaunchOverlay::handleProcessLaunched(const process_launching::LaunchedInfo& info)
{
    Logger::Info("The overlay for the product {} has started with PID {} and was {}.", m_productId.str(), info.pid,
                 info.elevated ? "elevated" : "not elevated");
    m_overlayPid = static_cast<std::uint32_t>(info.pid.value());
    m_state = OverlayLaunchState::Launched;
}

std::string LaunchOverlay::toText() const
{
    std::ostringstream baseArguments;
    baseArguments << m_baseArguments;
    const auto state = m_state.load();
    return fmt::format("product ID={}, overlay filepath='{}', started={}, running={}, closed=0, connect to test "
                       "environment={}, additional arguments=({}), timeout={}s, process ID={}, injection method={}",
                       m_productId.str(), m_overlayExecutablePath, state == OverlayLaunchState::Launching ? 1 : 0,
                       state == OverlayLaunchState::Launched ? 1 : 0, m_isTestEnvironment ? 1 : 0, baseArguments.str(),
                       m_launchTimeout.count(), m_overlayPid.load(), m_injectionMethod.text);
}

std::ostream& operator<<(std::ostream& stream, const LaunchOverlay& launch)
{
    return stream << launch.toText();
}

AttachingOverlayFailedReport::AttachingOverlayFailedReport(const problem_reports::GameIssue& game,
                                                           const std::string& errorText, const std::string& path,
                                                           const bool& elevated)
    : GamesPlayingFailedType("attaching_overlay_failed", game, errorText, path, elevated, fundamentals::nullOpt)
{
}

}  // namespace tolvan::game_tracking::internals
