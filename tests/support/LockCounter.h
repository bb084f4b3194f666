// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

namespace vr::test
{

// Counts pthread mutex locks taken by this thread while a scope is alive. The test binary
// interposes pthread_mutex_lock and pthread_mutex_trylock, so every std::mutex and every JUCE
// CriticalSection is seen.
class LockCounter
{
public:
    LockCounter() noexcept;

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

    [[nodiscard]] std::size_t count() const noexcept;

private:
    std::size_t startCount;
};

} // namespace vr::test
