// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FfmpegStreamIo.h"

extern "C"
{
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace vr::render
{

AVIOContext* FfmpegStreamIo::open (void* stream, bool writing, Read read, Write write, Seek seek)
{
    constexpr int bufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*> (av_malloc (bufferSize));
    auto* io = buffer == nullptr ? nullptr : avio_alloc_context (buffer, bufferSize, writing ? 1 : 0, stream, read, write, seek);

    if (io == nullptr)
        av_free (buffer);

    return io;
}

void FfmpegStreamIo::close (AVIOContext*& io)
{
    if (io == nullptr)
        return;

    // The libraries may have replaced the buffer they were given: free the one the context holds.
    av_freep (&io->buffer);
    avio_context_free (&io);
}

} // namespace vr::render
