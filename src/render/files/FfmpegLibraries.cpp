// SPDX-License-Identifier: AGPL-3.0-or-later
// FFmpeg's libraries opened when a compressed file is first met, not as the program starts: a
// plain WAV render, and every catalogue job of one, would otherwise load them and the hundred-odd
// libraries behind them each time. Each function the renderer calls is defined here with the
// libraries' own prototype (the headers hold the definitions to it) and passes the call on to
// the function of that name in the libraries, found once.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <array>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace
{
// The versions the renderer was built against: another major version is another interface.
constexpr std::array libraries { "libavformat.so." AV_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR),
                                 "libswresample.so." AV_STRINGIFY (LIBSWRESAMPLE_VERSION_MAJOR) };

// The libraries' own function of that name, looked up in them and their dependencies (libavcodec,
// libavutil), never in the program, whose function of that name is the one calling this.
void* symbolInTheLibraries (const char* name)
{
    // One handle per library, opened once for the whole process and never closed, so every symbol
    // looked up stays valid for as long as a forwarder may call it.
    static std::array<void*, libraries.size()> handles {};
    // Pairs with std::call_once so that threads meeting a compressed file at the same moment open
    // the libraries only once; a thread arriving during the opening waits until it has finished.
    static std::once_flag opened;

    std::call_once (opened, [] {
        // RTLD_NOW resolves every symbol as each library loads, so a broken installation fails
        // here and not in the middle of an encode. RTLD_LOCAL keeps their symbols out of the
        // global scope, so later lookups cannot bind these forwarders to themselves or the
        // libraries to them.
        for (std::size_t i = 0; i < libraries.size(); ++i)
            if ((handles[i] = dlopen (libraries[i], RTLD_NOW | RTLD_LOCAL)) == nullptr)
            {
                // Installed with the program as its dependencies: without them no compressed file can be read or written.
                std::fprintf (stderr, "tolvane-render: FFmpeg's libraries could not be loaded (%s); reinstall Debian's libavformat59 and libswresample4\n", dlerror());
                // Exiting here means a forwarder never receives a null handle and never calls
                // through a null pointer. The renderer stops at its first compressed file and
                // reports dlerror's message on standard error.
                std::exit (1);
            }
    });

    // dlsym on a handle searches that library and the libraries it was linked against, so
    // libavcodec and libavutil functions are found through libavformat's handle first, and the
    // swresample handle supplies the rest.
    for (auto* handle : handles)
        if (auto* symbol = dlsym (handle, name))
            return symbol;

    // A name found in neither library ends the program instead of returning null, so a forwarder's
    // stored pointer can never be null when it calls through it.
    std::fprintf (stderr, "tolvane-render: %s is missing from FFmpeg's libraries\n", name);
    std::exit (1);
}
} // namespace

// Defines a C function with the header's exact name and prototype, so the compiler checks each
// line against the libraries' declaration. Its static pointer is looked up on that function's
// first call only (a function-local static, initialized once even across threads), and
// decltype(&name) gives it the declared type. #name gives the string that dlsym needs. A void
// result still works, because returning a void expression is allowed in C++. The first call to any
// forwarder is what loads the libraries.
#define TOLVANE_FFMPEG_FORWARD(result, name, parameters, arguments)                                           \
    extern "C" result name parameters                                                                         \
    {                                                                                                         \
        static const auto inTheLibraries = reinterpret_cast<decltype (&name)> (symbolInTheLibraries (#name)); \
        return inTheLibraries arguments;                                                                      \
    }

// One function per line, as the headers declare them.
// clang-format off
TOLVANE_FFMPEG_FORWARD (AVAudioFifo*, av_audio_fifo_alloc, (enum AVSampleFormat sample_fmt, int channels, int nb_samples), (sample_fmt, channels, nb_samples))
TOLVANE_FFMPEG_FORWARD (void, av_audio_fifo_free, (AVAudioFifo* af), (af))
TOLVANE_FFMPEG_FORWARD (int, av_audio_fifo_read, (AVAudioFifo* af, void** data, int nb_samples), (af, data, nb_samples))
TOLVANE_FFMPEG_FORWARD (int, av_audio_fifo_realloc, (AVAudioFifo* af, int nb_samples), (af, nb_samples))
TOLVANE_FFMPEG_FORWARD (int, av_audio_fifo_size, (AVAudioFifo* af), (af))
TOLVANE_FFMPEG_FORWARD (int, av_audio_fifo_write, (AVAudioFifo* af, void** data, int nb_samples), (af, data, nb_samples))
TOLVANE_FFMPEG_FORWARD (int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src))
TOLVANE_FFMPEG_FORWARD (void, av_channel_layout_default, (AVChannelLayout* ch_layout, int nb_channels), (ch_layout, nb_channels))
TOLVANE_FFMPEG_FORWARD (void, av_channel_layout_uninit, (AVChannelLayout* channel_layout), (channel_layout))
TOLVANE_FFMPEG_FORWARD (int, av_dict_copy, (AVDictionary** dst, const AVDictionary* src, int flags), (dst, src, flags))
TOLVANE_FFMPEG_FORWARD (int, av_dict_count, (const AVDictionary* m), (m))
TOLVANE_FFMPEG_FORWARD (void, av_dict_free, (AVDictionary** m), (m))
TOLVANE_FFMPEG_FORWARD (AVDictionaryEntry*, av_dict_get, (const AVDictionary* m, const char* key, const AVDictionaryEntry* prev, int flags), (m, key, prev, flags))
TOLVANE_FFMPEG_FORWARD (int, av_dict_set, (AVDictionary** pm, const char* key, const char* value, int flags), (pm, key, value, flags))
TOLVANE_FFMPEG_FORWARD (int, av_dynarray_add_nofree, (void* tab_ptr, int* nb_ptr, void* elem), (tab_ptr, nb_ptr, elem))
TOLVANE_FFMPEG_FORWARD (int, av_find_best_stream, (AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb, int related_stream, const AVCodec** decoder_ret, int flags), (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
TOLVANE_FFMPEG_FORWARD (AVFrame*, av_frame_alloc, (), ())
TOLVANE_FFMPEG_FORWARD (void, av_frame_free, (AVFrame** frame), (frame))
TOLVANE_FFMPEG_FORWARD (int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align))
TOLVANE_FFMPEG_FORWARD (void, av_frame_unref, (AVFrame* frame), (frame))
TOLVANE_FFMPEG_FORWARD (void, av_free, (void* ptr), (ptr))
TOLVANE_FFMPEG_FORWARD (void, av_freep, (void* ptr), (ptr))
TOLVANE_FFMPEG_FORWARD (int, av_interleaved_write_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt))
TOLVANE_FFMPEG_FORWARD (void, av_log_set_level, (int level), (level))
TOLVANE_FFMPEG_FORWARD (void*, av_malloc, (size_t size), (size))
TOLVANE_FFMPEG_FORWARD (void*, av_mallocz, (size_t size), (size))
TOLVANE_FFMPEG_FORWARD (AVPacket*, av_packet_alloc, (), ())
TOLVANE_FFMPEG_FORWARD (AVPacket*, av_packet_clone, (const AVPacket* src), (src))
TOLVANE_FFMPEG_FORWARD (void, av_packet_free, (AVPacket** pkt), (pkt))
TOLVANE_FFMPEG_FORWARD (void, av_packet_rescale_ts, (AVPacket* pkt, AVRational tb_src, AVRational tb_dst), (pkt, tb_src, tb_dst))
TOLVANE_FFMPEG_FORWARD (void, av_packet_unref, (AVPacket* pkt), (pkt))
TOLVANE_FFMPEG_FORWARD (int, av_read_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt))
TOLVANE_FFMPEG_FORWARD (int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
TOLVANE_FFMPEG_FORWARD (int, av_samples_alloc, (uint8_t** audio_data, int* linesize, int nb_channels, int nb_samples, enum AVSampleFormat sample_fmt, int align), (audio_data, linesize, nb_channels, nb_samples, sample_fmt, align))
TOLVANE_FFMPEG_FORWARD (int, av_write_trailer, (AVFormatContext* s), (s))
TOLVANE_FFMPEG_FORWARD (AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
TOLVANE_FFMPEG_FORWARD (const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
TOLVANE_FFMPEG_FORWARD (void, avcodec_free_context, (AVCodecContext** avctx), (avctx))
TOLVANE_FFMPEG_FORWARD (int, avcodec_open2, (AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options), (avctx, codec, options))
TOLVANE_FFMPEG_FORWARD (int, avcodec_parameters_copy, (AVCodecParameters* dst, const AVCodecParameters* src), (dst, src))
TOLVANE_FFMPEG_FORWARD (int, avcodec_parameters_from_context, (AVCodecParameters* par, const AVCodecContext* codec), (par, codec))
TOLVANE_FFMPEG_FORWARD (int, avcodec_parameters_to_context, (AVCodecContext* codec, const AVCodecParameters* par), (codec, par))
TOLVANE_FFMPEG_FORWARD (int, avcodec_receive_frame, (AVCodecContext* avctx, AVFrame* frame), (avctx, frame))
TOLVANE_FFMPEG_FORWARD (int, avcodec_receive_packet, (AVCodecContext* avctx, AVPacket* avpkt), (avctx, avpkt))
TOLVANE_FFMPEG_FORWARD (int, avcodec_send_frame, (AVCodecContext* avctx, const AVFrame* frame), (avctx, frame))
TOLVANE_FFMPEG_FORWARD (int, avcodec_send_packet, (AVCodecContext* avctx, const AVPacket* avpkt), (avctx, avpkt))
TOLVANE_FFMPEG_FORWARD (AVFormatContext*, avformat_alloc_context, (), ())
TOLVANE_FFMPEG_FORWARD (int, avformat_alloc_output_context2, (AVFormatContext** ctx, const AVOutputFormat* oformat, const char* format_name, const char* filename), (ctx, oformat, format_name, filename))
TOLVANE_FFMPEG_FORWARD (void, avformat_close_input, (AVFormatContext** s), (s))
TOLVANE_FFMPEG_FORWARD (int, avformat_find_stream_info, (AVFormatContext* ic, AVDictionary** options), (ic, options))
TOLVANE_FFMPEG_FORWARD (void, avformat_free_context, (AVFormatContext* s), (s))
TOLVANE_FFMPEG_FORWARD (AVStream*, avformat_new_stream, (AVFormatContext* s, const AVCodec* c), (s, c))
TOLVANE_FFMPEG_FORWARD (int, avformat_open_input, (AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options), (ps, url, fmt, options))
TOLVANE_FFMPEG_FORWARD (int, avformat_write_header, (AVFormatContext* s, AVDictionary** options), (s, options))
TOLVANE_FFMPEG_FORWARD (AVIOContext*, avio_alloc_context, (unsigned char* buffer, int buffer_size, int write_flag, void* opaque, int (*read_packet)(void* opaque, uint8_t* buf, int buf_size), int (*write_packet)(void* opaque, uint8_t* buf, int buf_size), int64_t (*seek)(void* opaque, int64_t offset, int whence)), (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
TOLVANE_FFMPEG_FORWARD (int, avio_closep, (AVIOContext** s), (s))
TOLVANE_FFMPEG_FORWARD (void, avio_context_free, (AVIOContext** s), (s))
TOLVANE_FFMPEG_FORWARD (void, avio_flush, (AVIOContext* s), (s))
TOLVANE_FFMPEG_FORWARD (int, avio_open, (AVIOContext** s, const char* url, int flags), (s, url, flags))
TOLVANE_FFMPEG_FORWARD (int, swr_alloc_set_opts2, (struct SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void* log_ctx), (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx))
TOLVANE_FFMPEG_FORWARD (int, swr_convert, (struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count), (s, out, out_count, in, in_count))
TOLVANE_FFMPEG_FORWARD (void, swr_free, (struct SwrContext** s), (s))
TOLVANE_FFMPEG_FORWARD (int, swr_get_out_samples, (struct SwrContext* s, int in_samples), (s, in_samples))
TOLVANE_FFMPEG_FORWARD (int, swr_init, (struct SwrContext* s), (s))
// clang-format on
