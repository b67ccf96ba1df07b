#pragma once

#include "service_message_interchange/CommServiceInterface.h"

#include <tolvan_overlay_for_client.pb.h>

#include <string>
#include <utility>

// The signals of the communication service interface as queued values: made on the link's
// threads with copies of the signal's arguments, emitted by serviceCalls() on the polling thread.
// Included by the interface's own sources only.
namespace tolvan::service_message_interchange::internals {

class CommServiceEmitter {
public:
    explicit CommServiceEmitter(CommServiceInterface& target) : m_target(target) {}
    virtual ~CommServiceEmitter() = default;
    virtual void doEmit() = 0;

protected:
    CommServiceInterface& target() { return m_target; }

private:
    CommServiceInterface& m_target;
};

class PusherMessageEmitter : public CommServiceEmitter {
public:
    PusherMessageEmitter(CommServiceInterface& target, std::string type, std::string content,
                         fundamentals::Optional<unsigned long long> id)
        : CommServiceEmitter(target), m_type(std::move(type)), m_content(std::move(content)), m_id(std::move(id))
    {
    }
    void doEmit() override { emit target().pusherMessageReceived(m_type, m_content, m_id); }

private:
    std::string m_type;
    std::string m_content;
    fundamentals::Optional<unsigned long long> m_id;
};

class ProgressNotificationEmitter : public CommServiceEmitter {
public:
    ProgressNotificationEmitter(CommServiceInterface& target, unsigned numerator, unsigned denominator,
                                fundamentals::Optional<std::string> clientId)
        : CommServiceEmitter(target), m_numerator(numerator), m_denominator(denominator),
          m_clientId(std::move(clientId))
    {
    }
    void doEmit() override { emit target().progressNotificationReceived(m_numerator, m_denominator, m_clientId); }

private:
    unsigned m_numerator;
    unsigned m_denominator;
    fundamentals::Optional<std::string> m_clientId;
};

class SynchronizationSuccessEmitter : public CommServiceEmitter {
public:
    SynchronizationSuccessEmitter(CommServiceInterface& target, std::string clientId)
        : CommServiceEmitter(target), m_clientId(std::move(clientId))
    {
    }
    void doEmit() override { emit target().synchronizationSuccessReceived(m_clientId); }

private:
    std::string m_clientId;
};

class SynchronizationFailureEmitter : public CommServiceEmitter {
public:
    SynchronizationFailureEmitter(CommServiceInterface& target, std::string clientId, CloudSyncResult result,
                                  fundamentals::Optional<ConflictDetails> conflict,
                                  fundamentals::Optional<QuotaExceededDetails> quota)
        : CommServiceEmitter(target), m_clientId(std::move(clientId)), m_result(result),
          m_conflict(std::move(conflict)), m_quota(std::move(quota))
    {
    }
    void doEmit() override { emit target().synchronizationFailedReceived(m_clientId, m_result, m_conflict, m_quota); }

private:
    std::string m_clientId;
    CloudSyncResult m_result;
    fundamentals::Optional<ConflictDetails> m_conflict;
    fundamentals::Optional<QuotaExceededDetails> m_quota;
};

class RequestFailedEmitter : public CommServiceEmitter {
public:
    RequestFailedEmitter(CommServiceInterface& target, std::uint32_t oseq, std::string name)
        : CommServiceEmitter(target), m_oseq(oseq), m_name(std::move(name))
    {
    }
    void doEmit() override { emit target().requestFailed(m_oseq, m_name); }

private:
    std::uint32_t m_oseq;
    std::string m_name;
};

class RequestSucceededEmitter : public CommServiceEmitter {
public:
    RequestSucceededEmitter(CommServiceInterface& target, std::uint32_t oseq, std::string name)
        : CommServiceEmitter(target), m_oseq(oseq), m_name(std::move(name))
    {
    }
    void doEmit() override { emit target().requestSucceeded(m_oseq, m_name); }

private:
    std::uint32_t m_oseq;
    std::string m_name;
};

class ConnectedEmitter : public CommServiceEmitter {
public:
    using CommServiceEmitter::CommServiceEmitter;
    void doEmit() override { emit target().connected(); }
};

class FailedConnectingEmitter : public CommServiceEmitter {
public:
    FailedConnectingEmitter(CommServiceInterface& target, error_handling::TracedError error)
        : CommServiceEmitter(target), m_error(std::move(error))
    {
    }
    void doEmit() override { emit target().connectingFailed(m_error); }

private:
    error_handling::TracedError m_error;
};

class DisconnectedEmitter : public CommServiceEmitter {
public:
    using CommServiceEmitter::CommServiceEmitter;
    void doEmit() override { emit target().disconnected(); }
};

class OverlayFrontendInitDataRequestReceivedEmitter : public CommServiceEmitter {
public:
    OverlayFrontendInitDataRequestReceivedEmitter(CommServiceInterface& target, std::uint32_t sequenceNumber,
                                                  protocols::overlay_for_client::OverlayFrontendInitDataRequest request)
        : CommServiceEmitter(target), m_sequenceNumber(sequenceNumber), m_request(std::move(request))
    {
    }
    void doEmit() override { emit target().overlayFrontendInitDataRequestReceived(m_sequenceNumber, m_request); }

private:
    std::uint32_t m_sequenceNumber;
    protocols::overlay_for_client::OverlayFrontendInitDataRequest m_request;
};

class OverlayToClientRequestReceivedEmitter : public CommServiceEmitter {
public:
    OverlayToClientRequestReceivedEmitter(CommServiceInterface& target, std::uint32_t sequenceNumber,
                                          protocols::overlay_for_client::OverlayToClientRequest request)
        : CommServiceEmitter(target), m_sequenceNumber(sequenceNumber), m_request(std::move(request))
    {
    }
    void doEmit() override { emit target().overlayToClientRequestReceived(m_sequenceNumber, m_request); }

private:
    std::uint32_t m_sequenceNumber;
    protocols::overlay_for_client::OverlayToClientRequest m_request;
};

}  // namespace tolvan::service_message_interchange::internals
