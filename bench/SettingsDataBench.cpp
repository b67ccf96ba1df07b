#include "communication/Actions.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/SettingsView.h"
#include "preferences/Preferences.h"

#include "IsolatedBenchChild.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The whole settings object every page gets after each change ("SetSettingsData", about 50 members,
// 16 of them nested): built from the preferences and sent, against a Poco Stringifier of an
// equivalent object built in the same run. The preferences live in the standard folders, which
// are computed once per process from HOME and the XDG variables, so the measurement runs in a
// child of this program whose variables point into a temporary folder; the parent reports the
// child's figures.
namespace {

using SettingsBenchClock = std::chrono::steady_clock;

constexpr int settingsBenchMessages = 2'000;
constexpr const char* settingsBenchMarker = "TOLVAN_SETTINGS_BENCH_ROOT";
constexpr const char* settingsBenchName = "BM_SettingsDataMessageAgainstPocoStringifier";

class SettingsBenchSender : public tolvan::frontend_communication::MessageSender {
public:
    void publishToJs(const std::string& text) override
    {
        bytes += text.size();
        last = text;
    }
    std::size_t bytes = 0;
    std::string last;
};

double settingsBenchMicroseconds(SettingsBenchClock::duration duration, int count)
{
    return std::chrono::duration<double, std::micro>(duration).count() / count;
}

// The same members with the same values, built afresh as a plain Poco object.
Poco::JSON::Object::Ptr settingsBenchEquivalent(const Poco::JSON::Object& arguments)
{
    auto object = Poco::makeShared<Poco::JSON::Object>();
    for (const auto& [name, value] : arguments) {
        if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
            auto nested = Poco::makeShared<Poco::JSON::Object>();
            for (const auto& [innerName, innerValue] : *value.extract<Poco::JSON::Object::Ptr>()) {
                nested->set(innerName, innerValue);
            }
            object->set(name, nested);
        } else {
            object->set(name, value);
        }
    }
    auto message = Poco::makeShared<Poco::JSON::Object>();
    message->set("Arguments", object);
    message->set("Command", "SetSettingsData");
    return message;
}

// In the child: both figures, written to the file the parent reads.
void settingsBenchMeasure(const std::filesystem::path& figures)
{
    auto preferences = tolvan::preferences::Preferences::createForTesting();
    SettingsBenchSender sender;
    tolvan::frontend_communication::SettingsView view(sender, *preferences, [] { return 7ULL; });
    const tolvan::communication::SendAllSettingsAction action;
    view.visit(action);
    const auto arguments =
        Poco::JSON::Parser().parse(sender.last).extract<Poco::JSON::Object::Ptr>()->getObject("Arguments");
    int nested = 0;
    for (const auto& member : *arguments) {
        nested += member.second.type() == typeid(Poco::JSON::Object::Ptr) ? 1 : 0;
    }

    auto start = SettingsBenchClock::now();
    for (int message = 0; message < settingsBenchMessages; ++message) {
        view.visit(action);
    }
    const double settingsUs = settingsBenchMicroseconds(SettingsBenchClock::now() - start, settingsBenchMessages);

    std::size_t pocoBytes = 0;
    start = SettingsBenchClock::now();
    for (int message = 0; message < settingsBenchMessages; ++message) {
        std::ostringstream text;
        Poco::JSON::Stringifier::condense(settingsBenchEquivalent(*arguments), text);
        pocoBytes += text.str().size();
    }
    const double pocoUs = settingsBenchMicroseconds(SettingsBenchClock::now() - start, settingsBenchMessages);
    benchmark::DoNotOptimize(pocoBytes);
    benchmark::DoNotOptimize(sender.bytes);

    std::ofstream(figures) << settingsUs << ' ' << pocoUs << ' ' << arguments->size() << ' ' << nested << '\n';
}

void BM_SettingsDataMessageAgainstPocoStringifier(benchmark::State& state)
{
    if (const char* root = std::getenv(settingsBenchMarker)) {
        for (auto _ : state) {
            settingsBenchMeasure(std::filesystem::path(root) / "figures");
        }
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-settings-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root(pattern);
    double settingsUs = 0;
    double pocoUs = 0;
    double members = 0;
    double nested = 0;
    bool measured = false;
    for (auto _ : state) {
        measured = runBenchInIsolatedChild(settingsBenchMarker, settingsBenchName, root);
        std::ifstream figures(root / "figures");
        measured = measured && static_cast<bool>(figures >> settingsUs >> pocoUs >> members >> nested);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (!measured) {
        state.SkipWithError("the measuring child failed");
        return;
    }
    state.counters["settings_data_us"] = settingsUs;
    state.counters["poco_stringifier_us"] = pocoUs;
    state.counters["settings_per_poco_ratio"] = pocoUs > 0 ? settingsUs / pocoUs : 0;
    state.counters["members"] = members;
    state.counters["nested"] = nested;
}
BENCHMARK(BM_SettingsDataMessageAgainstPocoStringifier)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
