#include "service_library/Logger.h"

#include "service_library/LogCapture.h"

#include <Poco/Exception.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <locale>
#include <sstream>

namespace tolvan::service_library {
namespace {

// The captures that currently receive lines. Kept behind a function so that logging during static
// initialisation finds it constructed.
struct CaptureRegistry {
    std::mutex mutex;
    std::vector<LogCapture*> captures;
    std::atomic<int> highestLevel{0};

    void recomputeLevel()
    {
        int level = 0;
        for (const auto* capture : captures) {
            level = std::max(level, capture->level());
        }
        highestLevel.store(level);
    }
};

CaptureRegistry& captureRegistry()
{
    static CaptureRegistry registry;
    return registry;
}

}  // namespace

std::string Logger::formatMessagePrefix(std::string_view name)
{
    std::ostringstream thread;
    thread.imbue(std::locale::classic());
    thread << reinterpret_cast<const void*>(::pthread_self());
    std::string prefix = "[TID ";
    prefix += thread.str();
    prefix += "][";
    prefix += name;
    prefix += "]: ";
    return prefix;
}

std::string Logger::exceptionSuffix(const Poco::Exception& e)
{
    return fmt::format(" Exception: {} ({}), code={}", e.what(), e.message(), e.code());
}

std::string Logger::name()
{
    return "Default";
}

bool Logger::IsEnabled(int priority) noexcept
{
    return captureRegistry().highestLevel.load() >= priority;
}

bool Logger::IsChannelEnabled(std::string_view channel) noexcept
{
    auto& registry = captureRegistry();
    if (registry.highestLevel.load() == 0) {
        return false;
    }
    std::lock_guard lock(registry.mutex);
    return std::any_of(registry.captures.begin(), registry.captures.end(),
                       [&](const LogCapture* capture) { return capture->enablesChannel(channel); });
}

bool Logger::isChannelLevelEnabled(std::string_view channel, int priority) noexcept
{
    auto& registry = captureRegistry();
    std::lock_guard lock(registry.mutex);
    return std::any_of(registry.captures.begin(), registry.captures.end(), [&](const LogCapture* capture) {
        return capture->enablesChannel(channel) && capture->level() >= priority;
    });
}

void Logger::write(int priority, std::string_view source, std::string text) noexcept
{
    try {
        auto& registry = captureRegistry();
        std::lock_guard lock(registry.mutex);
        for (auto* capture : registry.captures) {
            if (capture->level() >= priority) {
                capture->add(LogRecord{priority, std::string(source), text});
            }
        }
    } catch (...) {
        reportFailure();
    }
}

void Logger::reportFailure() noexcept
{
    try {
        throw;
    } catch (const Poco::Exception& e) {
        std::fprintf(stderr, "Logger Exception: %s(%s), code %d\n", e.what(), e.message().c_str(), e.code());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Logger Exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown error occurred in the logger.\n");
    }
}

LogCapture::LogCapture(int level, std::vector<std::string> channels) : m_level(level), m_channels(std::move(channels))
{
    auto& registry = captureRegistry();
    std::lock_guard lock(registry.mutex);
    registry.captures.push_back(this);
    registry.recomputeLevel();
}

LogCapture::~LogCapture()
{
    auto& registry = captureRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.captures, this);
    registry.recomputeLevel();
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    texts.reserve(m_records.size());
    for (const auto& record : m_records) {
        texts.push_back(record.text);
    }
    return texts;
}

bool LogCapture::contains(std::string_view fragment) const
{
    return count(fragment) > 0;
}

std::size_t LogCapture::count(std::string_view fragment) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_records.begin(), m_records.end(), [&](const LogRecord& record) {
        return record.text.find(fragment) != std::string::npos;
    }));
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

bool LogCapture::enablesChannel(std::string_view channel) const
{
    return std::find(m_channels.begin(), m_channels.end(), channel) != m_channels.end();
}

void LogCapture::add(LogRecord record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(record));
}

}  // namespace tolvan::service_library
