#pragma once

#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/PhysicalDownloadId.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"
#include "http/HttpStatusCode.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvan::content_system::internals {

class DownloadTrackingInfo {
public:
    enum class DownloadState : std::int32_t {
        Planned = 0,
        CdnAssigned = 1,
        InProgress = 2,
        PlannedRetried = 3,
        Failed = 4,
        Finished = 5,
        Verified = 6,
    };

    // The host of every sub-chunk request before its URL is filled. A name under ".invalid"
    // never resolves, so a request that was never filled cannot leave the machine.
    static const std::string hostNotSet_;

    DownloadTrackingInfo(PhysicalDownloadId id, std::uint32_t size);

    // The CDN's name, `hostNotSet_` until one is assigned; one text shared by all the entries of
    // the CDN, not a copy in each.
    const std::string& cdn() const { return *m_cdn; }
    void setCdn(std::shared_ptr<const std::string> name) { m_cdn = std::move(name); }

    PhysicalDownloadId id;
    DownloadState state = DownloadState::Planned;
    std::uint32_t size = 0;
    std::uint8_t retries = 0;

private:
    std::shared_ptr<const std::string> m_cdn;
};

}  // namespace tolvan::content_system::internals

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::content_system::internals::DownloadTrackingInfo::DownloadState>
    : ValueNameTable<tolvan::content_system::internals::DownloadTrackingInfo::DownloadState> {
    using E = tolvan::content_system::internals::DownloadTrackingInfo::DownloadState;
    static constexpr std::string_view typeName = "DownloadTrackingInfo::DownloadState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Planned, "Planned"},       {E::CdnAssigned, "CdnAssigned"},
        {E::InProgress, "InProgress"}, {E::PlannedRetried, "PlannedRetried"},
        {E::Failed, "Failed"},         {E::Finished, "Finished"},
        {E::Verified, "Verified"},
    };
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::content_system::internals {

std::ostream& operator<<(std::ostream& stream, const DownloadTrackingInfo::DownloadState& state);

using TrackingInfoPtr = std::shared_ptr<DownloadTrackingInfo>;
using TrackingInfoSet = std::set<TrackingInfoPtr>;

class DownloadTrackerInterface {
public:
    virtual ~DownloadTrackerInterface() = default;
    virtual void downloadPlanned(const PhysicalDownloadId& id, std::uint32_t size) = 0;
    virtual void cdnAssigned(const PhysicalDownloadId& id, const std::string& cdn) = 0;
    virtual void downloadStarted(const PhysicalDownloadId& id, CdnMetrics& metrics) = 0;
    virtual void downloadFailed(const PhysicalDownloadId& id, std::uint64_t bytes, CdnMetrics& metrics,
                                CdnFailure failure, fundamentals::Optional<http::HttpStatusCode> status) = 0;
    virtual void downloadRetried(const PhysicalDownloadId& id) = 0;
    virtual void downloadFinished(const PhysicalDownloadId& id, std::uint64_t bytes, CdnMetrics& metrics) = 0;
    virtual void downloadVerified(const PhysicalDownloadId& id) = 0;
    virtual std::vector<std::uint32_t> knownDownloadIds() const = 0;
    virtual std::vector<std::string> knownCdns(std::uint32_t downloadId) const = 0;
    virtual TrackingInfoSet rawData(std::uint32_t downloadId) const = 0;
    virtual TrackingInfoSet rawData(std::uint32_t downloadId, const std::string& cdn) const = 0;
    virtual void cleanupDownloadId(std::uint32_t downloadId) = 0;
};

// The state of every physical download and the CDN metrics it feeds: a CDN's download time runs
// while one of its sub-chunks is in progress. Steps are checked against the sub-chunk's state
// machine; a refused step throws TracedError and changes nothing. A verified sub-chunk has no step
// left: its entry is let go then, so that a download of many files holds entries only for the
// sub-chunks still to come. Not locked: one thread at a time.
class DownloadTracker : public DownloadTrackerInterface {
public:
    // Every sub-chunk of one download once, found by its id, which the entry itself holds: a
    // download of many files keeps no second copy of each path as a key, nor a list of the
    // sub-chunks of each CDN, which a CDN's entries are counted in instead.
    class DownloadTrackerData {
    public:
        // Finds an entry by its id. Hashed: a tree ordered by id compared the long, alike paths of
        // a game's files at every step of every lookup, a few lookups for each sub-chunk.
        struct ByIdHash {
            using is_transparent = void;
            std::size_t operator()(const TrackingInfoPtr& info) const { return PhysicalDownloadIdHash()(info->id); }
            std::size_t operator()(const PhysicalDownloadId& id) const { return PhysicalDownloadIdHash()(id); }
        };
        struct ByIdEqual {
            using is_transparent = void;
            bool operator()(const TrackingInfoPtr& left, const TrackingInfoPtr& right) const
            {
                return left->id == right->id;
            }
            bool operator()(const TrackingInfoPtr& left, const PhysicalDownloadId& right) const
            {
                return left->id == right;
            }
            bool operator()(const PhysicalDownloadId& left, const TrackingInfoPtr& right) const
            {
                return left == right->id;
            }
        };
        using ById = std::unordered_set<TrackingInfoPtr, ByIdHash, ByIdEqual>;

        void add(const TrackingInfoPtr& info);
        bool has(const PhysicalDownloadId& id) const;
        const TrackingInfoPtr& forId(const PhysicalDownloadId& id) const;
        // The entries whose CDN it is; throws TracedError for a CDN no entry ever had.
        TrackingInfoSet forCdn(const std::string& cdn) const;
        // Moves the entry to the CDN, whose name the entries share.
        void setCdn(DownloadTrackingInfo& info, const std::string& cdn);
        void remove(const TrackingInfoPtr& info);
        // Changes the state and keeps the count of the CDN's sub-chunks in progress.
        void setState(DownloadTrackingInfo& info, DownloadTrackingInfo::DownloadState state);
        bool isCdnInProgress(const std::string& cdn) const;
        const ById& all() const { return m_byId; }
        std::vector<std::string> knownCdns() const;

    private:
        ById m_byId;
        // Every CDN an entry ever had (the name stays when its last entry moves on) with the count
        // of its entries in progress, counted as states change, so that a finished sub-chunk does
        // not walk the entries; and the name's text, which its entries share.
        struct CdnEntries {
            std::size_t inProgress = 0;
            std::shared_ptr<const std::string> name;
        };
        CdnEntries& cdnEntries(const std::string& cdn);
        std::map<std::string, CdnEntries> m_inProgressByCdn;
    };

    void downloadPlanned(const PhysicalDownloadId& id, std::uint32_t size) override;
    void cdnAssigned(const PhysicalDownloadId& id, const std::string& cdn) override;
    void downloadStarted(const PhysicalDownloadId& id, CdnMetrics& metrics) override;
    // A verification failure after a finished download is reported here too ("crc_mismatch",
    // "failed_to_uncompress"), so that the CDN's metrics record it before the retry.
    void downloadFailed(const PhysicalDownloadId& id, std::uint64_t bytes, CdnMetrics& metrics, CdnFailure failure,
                        fundamentals::Optional<http::HttpStatusCode> status) override;
    void downloadRetried(const PhysicalDownloadId& id) override;
    void downloadFinished(const PhysicalDownloadId& id, std::uint64_t bytes, CdnMetrics& metrics) override;
    void downloadVerified(const PhysicalDownloadId& id) override;
    std::vector<std::uint32_t> knownDownloadIds() const override;
    // Throws std::out_of_range for an unknown download.
    std::vector<std::string> knownCdns(std::uint32_t downloadId) const override;
    TrackingInfoSet rawData(std::uint32_t downloadId) const override;
    TrackingInfoSet rawData(std::uint32_t downloadId, const std::string& cdn) const override;
    void cleanupDownloadId(std::uint32_t downloadId) override;
    bool isCdnInProgress(std::uint32_t downloadId, const std::string& cdn) const;
    // Planned and not verified yet.
    bool isTracked(const PhysicalDownloadId& id) const;

private:
    const TrackingInfoPtr& changeStateTo(const PhysicalDownloadId& id, DownloadTrackingInfo::DownloadState state);
    void stopCdnTimeWhenIdle(const DownloadTrackingInfo& info, CdnMetrics& metrics) const;

    std::map<std::uint32_t, DownloadTrackerData> m_downloads;
};

}  // namespace tolvan::content_system::internals
