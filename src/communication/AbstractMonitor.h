#pragma once

namespace tolvan::communication {

// The base of every monitor interface: registered with the process-wide registry from the end of its
// construction to the start of its destruction. Derive from it publicly and virtually, so that a
// class implementing several monitor interfaces is registered once. Construct and destroy monitors
// on the main thread only.
class AbstractMonitor {
public:
    virtual ~AbstractMonitor();
    AbstractMonitor(const AbstractMonitor&) = delete;
    AbstractMonitor& operator=(const AbstractMonitor&) = delete;

protected:
    AbstractMonitor();
};

}  // namespace tolvan::communication
