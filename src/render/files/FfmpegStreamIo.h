// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdint>

struct AVIOContext;

namespace vr::render
{

// FFmpeg's I/O over a stream of the framework's, for the reader and the writer alike: a buffer
// the libraries own, and the callbacks that move and seek the stream.
struct FfmpegStreamIo
{
    using Read = int (*) (void* opaque, std::uint8_t* buffer, int size);
    using Write = int (*) (void* opaque, std::uint8_t* buffer, int size);
    using Seek = std::int64_t (*) (void* opaque, std::int64_t offset, int whence);

    // Null when memory runs out. A writing context takes write, a reading one read.
    [[nodiscard]] static AVIOContext* open (void* stream, bool writing, Read read, Write write, Seek seek);

    // Frees the context and its buffer, and sets the pointer to null; null does nothing.
    static void close (AVIOContext*& io);
};

} // namespace vr::render
