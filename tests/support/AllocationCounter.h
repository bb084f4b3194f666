// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

namespace vr::test
{

// Counts calls of the global operator new made by this thread while a scope is alive. The test
// binary replaces operator new, so any allocation, however deep, is seen.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    [[nodiscard]] std::size_t count() const noexcept;

private:
    std::size_t startCount;
};

} // namespace vr::test
