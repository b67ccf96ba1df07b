/*
 * Hands the call that re-enables the check to the base class, then switches the check off.
 */
#include "threads/MainThreadCheckDisabler.h"

#include "threads/CurrentThread.h"

namespace tolvan::threads {

MainThreadCheckDisabler::MainThreadCheckDisabler(std::string reason)
    : ScopeExecutor(std::move(reason), &CurrentThread::enableMainThreadChecking)
{
    CurrentThread::disableMainThreadChecking();
}

}  // namespace tolvan::threads
