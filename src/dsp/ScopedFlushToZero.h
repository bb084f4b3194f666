// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>
#endif

namespace vr::dsp
{

// Flushes denormal results and operands to zero while it lives, as a host does around a plug-in's
// processing: for code run outside one (an offline render, a benchmark), where a filter fading out
// in silence would otherwise reach the denormal range and run many times slower.
class ScopedFlushToZero
{
public:
#if defined(__SSE__) || defined(_M_X64)
    ScopedFlushToZero() noexcept : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | flushToZero | denormalsAreZero);
    }
    ~ScopedFlushToZero() { _mm_setcsr (saved); }
#else
    ScopedFlushToZero() noexcept = default;
#endif

    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
#if defined(__SSE__) || defined(_M_X64)
    static constexpr unsigned int flushToZero = 0x8000;
    static constexpr unsigned int denormalsAreZero = 0x0040;
    unsigned int saved;
#endif
};

} // namespace vr::dsp
