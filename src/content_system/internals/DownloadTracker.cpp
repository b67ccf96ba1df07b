#include "content_system/internals/DownloadTracker.h"

#include "error_handling/TracedError.h"

#include <fmt/format.h>

#include <ostream>
#include <stdexcept>

namespace tolvan::content_system::internals {
namespace {

using TrackerState = DownloadTrackingInfo::DownloadState;

bool downloadTrackerAllows(TrackerState from, TrackerState to)
{
    switch (from) {
    case TrackerState::Planned:
        return to == TrackerState::CdnAssigned || to == TrackerState::Finished;
    case TrackerState::CdnAssigned:
        return to == TrackerState::InProgress;
    case TrackerState::InProgress:
        return to == TrackerState::Failed || to == TrackerState::Finished;
    case TrackerState::PlannedRetried:
        return to == TrackerState::CdnAssigned || to == TrackerState::InProgress;
    case TrackerState::Failed:
        return to == TrackerState::PlannedRetried;
    case TrackerState::Finished:
        return to == TrackerState::Failed || to == TrackerState::Verified;
    case TrackerState::Verified:
        return false;
    }
    return false;
}

std::string downloadTrackerStateName(TrackerState state)
{
    return fundamentals::enum_traits::EnumTraits<TrackerState>::toValueName(state);
}

}  // namespace

const std::string DownloadTrackingInfo::hostNotSet_ = "cdn-not-assigned.invalid";

std::ostream& operator<<(std::ostream& stream, const DownloadTrackingInfo::DownloadState& state)
{
    return fundamentals::enum_traits::writeTo(stream, state);
}

DownloadTrackingInfo::DownloadTrackingInfo(PhysicalDownloadId id, std::uint32_t size)
    : id(std::move(id)), size(size), m_cdn(std::shared_ptr<const std::string>(), &hostNotSet_)
{
}

DownloadTracker::DownloadTrackerData::CdnEntries&
DownloadTracker::DownloadTrackerData::cdnEntries(const std::string& cdn)
{
    CdnEntries& entries = m_inProgressByCdn[cdn];
    if (!entries.name) {
        entries.name = std::make_shared<const std::string>(cdn);
    }
    return entries;
}

void DownloadTracker::DownloadTrackerData::add(const TrackingInfoPtr& info)
{
    m_byId.insert(info);
    info->setCdn(cdnEntries(info->cdn()).name);
}

bool DownloadTracker::DownloadTrackerData::has(const PhysicalDownloadId& id) const
{
    return m_byId.find(id) != m_byId.end();
}

const TrackingInfoPtr& DownloadTracker::DownloadTrackerData::forId(const PhysicalDownloadId& id) const
{
    const auto found = m_byId.find(id);
    if (found == m_byId.end()) {
        throw error_handling::TracedError(
            fmt::format("Trying to access non-existent element: '{}' was never planned or is verified.", toText(id)));
    }
    return *found;
}

TrackingInfoSet DownloadTracker::DownloadTrackerData::forCdn(const std::string& cdn) const
{
    if (!m_inProgressByCdn.contains(cdn)) {
        throw error_handling::TracedError("Trying to access non-existent CDN.");
    }
    TrackingInfoSet infos;
    for (const TrackingInfoPtr& info : m_byId) {
        if (info->cdn() == cdn) {
            infos.insert(info);
        }
    }
    return infos;
}

void DownloadTracker::DownloadTrackerData::setCdn(DownloadTrackingInfo& info, const std::string& cdn)
{
    CdnEntries& to = cdnEntries(cdn);
    if (info.state == TrackerState::InProgress) {
        --m_inProgressByCdn[info.cdn()].inProgress;
        ++to.inProgress;
    }
    info.setCdn(to.name);
}

void DownloadTracker::DownloadTrackerData::remove(const TrackingInfoPtr& info)
{
    const TrackingInfoPtr kept = info;
    if (kept->state == TrackerState::InProgress) {
        --m_inProgressByCdn[kept->cdn()].inProgress;
    }
    m_byId.erase(kept);
}

void DownloadTracker::DownloadTrackerData::setState(DownloadTrackingInfo& info, TrackerState state)
{
    if (info.state == TrackerState::InProgress && state != TrackerState::InProgress) {
        --m_inProgressByCdn[info.cdn()].inProgress;
    } else if (info.state != TrackerState::InProgress && state == TrackerState::InProgress) {
        ++m_inProgressByCdn[info.cdn()].inProgress;
    }
    info.state = state;
}

bool DownloadTracker::DownloadTrackerData::isCdnInProgress(const std::string& cdn) const
{
    const auto found = m_inProgressByCdn.find(cdn);
    if (found == m_inProgressByCdn.end()) {
        throw error_handling::TracedError("Trying to access non-existent CDN.");
    }
    return found->second.inProgress > 0;
}

std::vector<std::string> DownloadTracker::DownloadTrackerData::knownCdns() const
{
    std::vector<std::string> names;
    for (const auto& [name, inProgress] : m_inProgressByCdn) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

const TrackingInfoPtr& DownloadTracker::changeStateTo(const PhysicalDownloadId& id, TrackerState state)
{
    DownloadTrackerData& data = m_downloads[id.downloaderId];
    const TrackingInfoPtr& info = data.forId(id);
    if (!downloadTrackerAllows(info->state, state)) {
        throw error_handling::TracedError(fmt::format("Invalid transition of '{}' from '{}' to '{}'.", toText(id),
                                                      downloadTrackerStateName(info->state),
                                                      downloadTrackerStateName(state)));
    }
    data.setState(*info, state);
    return info;
}

void DownloadTracker::stopCdnTimeWhenIdle(const DownloadTrackingInfo& info, CdnMetrics& metrics) const
{
    if (isCdnInProgress(info.id.downloaderId, info.cdn())) {
        return;
    }
    auto metric = metrics[info.cdn()];
    if (metric->downloadTime().isTracking()) {
        metric->stop();
    }
}

void DownloadTracker::downloadPlanned(const PhysicalDownloadId& id, std::uint32_t size)
{
    DownloadTrackerData& data = m_downloads[id.downloaderId];
    if (data.has(id)) {
        throw error_handling::TracedError("Same id cannot be planned again");
    }
    data.add(std::make_shared<DownloadTrackingInfo>(id, size));
}

void DownloadTracker::cdnAssigned(const PhysicalDownloadId& id, const std::string& cdn)
{
    const TrackingInfoPtr& info = changeStateTo(id, TrackerState::CdnAssigned);
    m_downloads[id.downloaderId].setCdn(*info, cdn);
}

void DownloadTracker::downloadStarted(const PhysicalDownloadId& id, CdnMetrics& metrics)
{
    const TrackingInfoPtr& info = changeStateTo(id, TrackerState::InProgress);
    if (info->cdn() != DownloadTrackingInfo::hostNotSet_) {
        metrics[info->cdn()]->start();
    }
}

void DownloadTracker::downloadFailed(const PhysicalDownloadId& id, std::uint64_t bytes, CdnMetrics& metrics,
                                     CdnFailure failure, fundamentals::Optional<http::HttpStatusCode> status)
{
    const TrackingInfoPtr& info = changeStateTo(id, TrackerState::Failed);
    if (info->cdn() == DownloadTrackingInfo::hostNotSet_) {
        return;
    }
    if (failure != CdnFailure::Aborted) {
        metrics[info->cdn()]->addFailure(failure, bytes, status);
    }
    stopCdnTimeWhenIdle(*info, metrics);
}

void DownloadTracker::downloadRetried(const PhysicalDownloadId& id)
{
    const TrackingInfoPtr& info = changeStateTo(id, TrackerState::PlannedRetried);
    ++info->retries;
}

void DownloadTracker::downloadFinished(const PhysicalDownloadId& id, std::uint64_t bytes, CdnMetrics& metrics)
{
    const TrackingInfoPtr& info = changeStateTo(id, TrackerState::Finished);
    if (info->cdn() == DownloadTrackingInfo::hostNotSet_) {
        return;
    }
    metrics[info->cdn()]->addDownloaded(bytes);
    stopCdnTimeWhenIdle(*info, metrics);
}

void DownloadTracker::downloadVerified(const PhysicalDownloadId& id)
{
    // The last step: no state follows it, so the entry is let go, and a step asked of it later is
    // refused as one of an id never planned.
    const TrackingInfoPtr info = changeStateTo(id, TrackerState::Verified);
    m_downloads[id.downloaderId].remove(info);
}

std::vector<std::uint32_t> DownloadTracker::knownDownloadIds() const
{
    std::vector<std::uint32_t> ids;
    for (const auto& [id, data] : m_downloads) {
        ids.push_back(id);
    }
    return ids;
}

std::vector<std::string> DownloadTracker::knownCdns(std::uint32_t downloadId) const
{
    return m_downloads.at(downloadId).knownCdns();
}

TrackingInfoSet DownloadTracker::rawData(std::uint32_t downloadId) const
{
    TrackingInfoSet infos;
    if (const auto found = m_downloads.find(downloadId); found != m_downloads.end()) {
        infos.insert(found->second.all().begin(), found->second.all().end());
    }
    return infos;
}

TrackingInfoSet DownloadTracker::rawData(std::uint32_t downloadId, const std::string& cdn) const
{
    const auto found = m_downloads.find(downloadId);
    if (found == m_downloads.end()) {
        return {};
    }
    return found->second.forCdn(cdn);
}

void DownloadTracker::cleanupDownloadId(std::uint32_t downloadId)
{
    m_downloads.erase(downloadId);
}

bool DownloadTracker::isTracked(const PhysicalDownloadId& id) const
{
    const auto found = m_downloads.find(id.downloaderId);
    return found != m_downloads.end() && found->second.has(id);
}

bool DownloadTracker::isCdnInProgress(std::uint32_t downloadId, const std::string& cdn) const
{
    return m_downloads.at(downloadId).isCdnInProgress(cdn);
}

}  // namespace tolvan::content_system::internals
