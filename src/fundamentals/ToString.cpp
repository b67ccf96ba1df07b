#include "fundamentals/ToString.h"

#include "fundamentals/Join.h"
#include "fundamentals/StringError.h"
#include "fundamentals/ThreadIdToString.h"
#include "fundamentals/TimePointToString.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/UTFString.h>
#include <Poco/UnicodeConverter.h>

#include <fmt/format.h>

#include <cstdint>
#include <ctime>
#include <cwchar>
#include <sstream>

namespace tolvan::fundamentals::string_algorithms {
namespace {

std::string narrow(const wchar_t* text, std::size_t length)
{
    if (length == 0) {
        return {};
    }
    try {
        const Poco::UTF32String wide(text, text + length);
        std::string result;
        Poco::UnicodeConverter::convert(wide, result);
        return result;
    } catch (const std::exception& error) {
        throw StringError("Failed to convert wide string to a narrow string. Cannot display wide string.", error);
    }
}

// The layout of ctime() without its line feed, in local time and English whatever the locale.
std::string calendarText(std::int64_t secondsSinceEpoch)
{
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr) {
        return fmt::format("{}", secondsSinceEpoch);
    }
    return fmt::format("{} {}{:3} {:02}:{:02}:{:02} {}", weekdays[parts.tm_wday % 7], months[parts.tm_mon % 12],
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, 1900LL + parts.tm_year);
}

template <typename Json>
std::string compactJson(const Json& value)
{
    std::ostringstream stream;
    value.stringify(stream, 0, -1);
    return stream.str();
}

}  // namespace

template <>
std::string toString<std::string>(const std::string& value)
{
    return value;
}

template <>
std::string toString<bool>(const bool& value)
{
    return value ? "true" : "false";
}

template <>
std::string toString<std::wstring>(const std::wstring& value)
{
    return narrow(value.data(), value.size());
}

template <>
std::string toString<const wchar_t*>(const wchar_t* const& value)
{
    return narrow(value, std::wcslen(value));
}

template <>
std::string toString<wchar_t*>(wchar_t* const& value)
{
    return narrow(value, std::wcslen(value));
}

template <>
std::string toString<std::vector<std::string>>(const std::vector<std::string>& value)
{
    return join(value, " ");
}

template <>
std::string toString<Poco::JSON::Object>(const Poco::JSON::Object& value)
{
    return compactJson(value);
}

template <>
std::string toString<Poco::JSON::Array>(const Poco::JSON::Array& value)
{
    return compactJson(value);
}

template <>
std::string toString<std::thread::id>(const std::thread::id& value)
{
    if (value == std::thread::id()) {
        return "0x0";
    }
    std::ostringstream stream;
    stream << "0x" << std::hex << value;
    return stream.str();
}

template <>
std::string toString<SteadyTimePoint>(const SteadyTimePoint& value)
{
    const auto steadyNow = std::chrono::steady_clock::now();
    const auto systemNow = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    const std::int64_t wallNanoseconds =
        (value - steadyNow).count() +
        std::chrono::duration_cast<std::chrono::nanoseconds>(systemNow.time_since_epoch()).count();
    return calendarText(wallNanoseconds / 1'000'000'000);
}

template <>
std::string toString<SystemTimePointMicroseconds>(const SystemTimePointMicroseconds& value)
{
    return calendarText(value.time_since_epoch().count() / 1'000'000);
}

template <>
std::string toString<SystemTimePointSeconds>(const SystemTimePointSeconds& value)
{
    return calendarText(value.time_since_epoch().count());
}

}  // namespace tolvan::fundamentals::string_algorithms
