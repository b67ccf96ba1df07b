#pragma once

#include "error_handling/TracedError.h"

namespace tolvan::fundamentals {

// Thrown by the waits when their time-out elapses before the condition changes.
class TimeoutError : public error_handling::TracedError {
public:
    TimeoutError();
    ~TimeoutError() override;
};

}  // namespace tolvan::fundamentals
