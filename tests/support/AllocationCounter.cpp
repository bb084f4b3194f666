// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Each thread keeps its own tally, so allocations by other threads never show in a counter on this
// thread. The tally is never reset; counters take a difference from it instead.
thread_local std::size_t allocationsOnThisThread = 0;

// The request is counted even if malloc then fails, and failure throws std::bad_alloc because
// throwing operator new may not return null. A size of 0 asks malloc for 1 byte, so each zero-size
// new still gets its own non-null pointer.
void* allocateOrThrow (std::size_t size)
{
    ++allocationsOnThisThread;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc {};
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    ++allocationsOnThisThread;
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment. For example, 100 bytes at
    // alignment 64 rounds to 128. A size of 0 rounds to 0, so one alignment's worth is asked for
    // instead.
    const auto rounded = (size + align - 1) / align * align;

    if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;

    throw std::bad_alloc {};
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocationsOnThisThread;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocationsOnThisThread;
    return std::malloc (size == 0 ? 1 : size);
}
// Every delete form goes to std::free, which releases both malloc and aligned_alloc blocks. Frees
// are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace vr::test
{

// count() is the tally's growth since construction: a counter made at 10 reads 3 after three news.
// Nested counters each see only their own span. It reads the calling thread's tally, so it is read
// on the constructing thread.
AllocationCounter::AllocationCounter() noexcept : startCount (allocationsOnThisThread) {}

AllocationCounter::~AllocationCounter() = default;

std::size_t AllocationCounter::count() const noexcept
{
    return allocationsOnThisThread - startCount;
}

} // namespace vr::test
