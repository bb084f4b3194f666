// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local std::size_t locksOnThisThread = 0;

// RTLD_NEXT finds the next definition of the symbol after this one, which is the one the wrappers
// forward to.
template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    // The real function is looked up once, on the first call. The lock is counted before
    // forwarding, so a lock that blocks, or a trylock that fails, still counts.
    static const auto real = next<Lock> ("pthread_mutex_lock");
    ++locksOnThisThread;
    return real (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto real = next<Lock> ("pthread_mutex_trylock");
    ++locksOnThisThread;
    return real (mutex);
}

namespace vr::test
{

LockCounter::LockCounter() noexcept : startCount (locksOnThisThread) {}

std::size_t LockCounter::count() const noexcept
{
    return locksOnThisThread - startCount;
}

} // namespace vr::test
