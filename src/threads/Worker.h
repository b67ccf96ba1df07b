#pragma once

#include <Poco/Runnable.h>

namespace tolvan::threads {

// A runnable that does nothing; stands in where a thread runs a plain function instead.
class Worker : public Poco::Runnable {
public:
    void run() override {}
};

extern Worker emptyWorker;

}  // namespace tolvan::threads
