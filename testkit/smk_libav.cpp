/*
 * Runs Smacker and WAV data through libav in memory and turns the results into plain arrays that
 * other code can be compared with. Opening a Smacker file demuxes it completely: packets are kept
 * by stream, and a table maps file tracks to libav streams. Each later decode call replays one
 * stream's kept packets through a new decoder, so calls share no decoding state and can come in
 * any order. The WAV half is separate: one function muxes samples into a growing memory buffer,
 * the other demuxes a file through the same in-memory reader as the Smacker half. Failures surface
 * as std::runtime_error.
 */
#include "testkit/smk_libav.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace kh::testkit {

namespace {

[[noreturn]] void fail(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw std::runtime_error(std::string("libav: ") + what + ": " + text);
}

// libav reports errors as negative codes, so zero and positive results, such as a byte count,
// pass.
void check(const char* what, int code) {
    if (code < 0) fail(what, code);
}

// The file seen through libav's I/O, from memory.
struct Reader {
    // Borrowed, not copied; `at` stays within 0 to bytes.size(), which keeps the subtraction in
    // `read` from wrapping.
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    static int read(void* opaque, std::uint8_t* buf, int size) {
        auto& r = *static_cast<Reader*>(opaque);
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(size), r.bytes.size() - r.at);
        // libav's I/O expects an explicit end-of-file code here rather than a count of 0. A
        // shorter read near the end is fine: with 10 bytes left and 64 asked for, it gives 10.
        if (n == 0) return AVERROR_EOF;
        std::memcpy(buf, r.bytes.data() + r.at, n);
        r.at += n;
        return static_cast<int>(n);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& r = *static_cast<Reader*>(opaque);
        const auto size = static_cast<std::int64_t>(r.bytes.size());
        std::int64_t to = 0;
        // AVSEEK_FORCE is a flag that can be combined with the mode, so it is masked off before
        // the comparison. AVSEEK_SIZE only asks for the length and leaves the position alone.
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return size;
            case SEEK_SET:
                to = offset;
                break;
            case SEEK_CUR:
                to = static_cast<std::int64_t>(r.at) + offset;
                break;
            case SEEK_END:
                to = size + offset;
                break;
            default:
                return -1;
        }
        // A position equal to the size is allowed, and the next read then reports the end. A
        // refused seek leaves `at` unchanged.
        if (to < 0 || to > size) return -1;
        r.at = static_cast<std::size_t>(to);
        return to;
    }
};

// libav's free functions take the address of the pointer in order to null it; here that only
// clears the deleter's own parameter.
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;

// `parameters` belongs to the format context that demuxed the stream, so that context must outlive
// this; the packets are owned here.
struct Stream {
    AVCodecParameters* parameters = nullptr;
    std::vector<Packet> packets;
};

Codec open_codec(const AVCodecParameters* parameters) {
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) throw std::runtime_error("libav: no decoder");
    Codec c(avcodec_alloc_context3(codec));
    check("codec parameters", avcodec_parameters_to_context(c.get(), parameters));
    // One thread avoids the extra output delay of frame threading.
    c->thread_count = 1;
    check("open decoder", avcodec_open2(c.get(), codec, nullptr));
    return c;
}

// Sends each packet and hands every frame that comes out to `on_frame`.
template <class OnFrame>
void decode_all(const Stream& stream, OnFrame&& on_frame) {
    Codec codec = open_codec(stream.parameters);
    Frame frame(av_frame_alloc());
    const auto drain = [&] {
        for (;;) {
            const int got = avcodec_receive_frame(codec.get(), frame.get());
            // EAGAIN means that the decoder wants another packet, EOF that it has been flushed and
            // is empty. Both end this drain normally; other negative codes throw.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            check("decode", got);
            on_frame(*frame);
            av_frame_unref(frame.get());
        }
    };
    for (const Packet& p : stream.packets) {
        check("send packet", avcodec_send_packet(codec.get(), p.get()));
        // Emptying the decoder after every packet leaves it room to accept the next one.
        drain();
    }
    // A null packet starts the flush, so that frames the decoder still holds come out in the last
    // drain.
    check("flush", avcodec_send_packet(codec.get(), nullptr));
    drain();
}

// A file in memory opened by one of libav's demuxers; closed with the holder.
struct MemoryInput {
    Reader reader;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;

    MemoryInput() = default;
    MemoryInput(const MemoryInput&) = delete;  // the I/O context points at `reader`
    MemoryInput& operator=(const MemoryInput&) = delete;
    ~MemoryInput() {
        avformat_close_input(&format);  // leaves a custom I/O context to its owner
        // libav may have replaced the buffer since `open`, so the one to free is taken from the
        // context, before the context itself goes.
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }

    void open(std::span<const std::uint8_t> file, const char* demuxer) {
        reader.bytes = file;
        constexpr int kBuffer = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
        io = avio_alloc_context(buffer, kBuffer, 0, &reader, &Reader::read, nullptr, &Reader::seek);
        format = avformat_alloc_context();
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Naming the demuxer skips format probing. On failure avformat_open_input frees the
        // context and nulls `format`, so the destructor then has only the I/O context left to
        // free.
        check("open",
              avformat_open_input(&format, nullptr, av_find_input_format(demuxer), nullptr));
    }
};

}  // namespace

// `streams` points into the format context that `input` owns; being declared later, it is
// destroyed first.
struct LibavSmk::State {
    MemoryInput input;
    std::vector<Stream> streams;
    std::array<int, 7> audio_stream{-1, -1, -1, -1, -1, -1, -1};  // by track
    int video_stream = -1;
};

LibavSmk::LibavSmk(std::span<const std::uint8_t> file) : state_(std::make_unique<State>()) {
    // This setting is global to the process, not to this object.
    av_log_set_level(AV_LOG_QUIET);
    State& s = *state_;
    s.input.open(file, "smk");
    AVFormatContext* format = s.input.format;
    // The demuxer gives the audio streams in track order, for the tracks with a rate.
    std::size_t next_track = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVCodecParameters* par = format->streams[i]->codecpar;
        s.streams.push_back({par, {}});
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            s.video_stream = static_cast<int>(i);
            continue;
        }
        // The low 24 bits of a track's little-endian word at offset 72 + 4 * track are its rate;
        // the top byte is left out of the test. With rates in tracks 0 and 2 only, the first audio
        // stream goes to track 0, then track 1 is skipped and the second goes to track 2.
        while (next_track < 7 && (file[72 + 4 * next_track] | file[73 + 4 * next_track] << 8 |
                                  file[74 + 4 * next_track] << 16) == 0)
            ++next_track;
        if (next_track < 7) s.audio_stream[next_track++] = static_cast<int>(i);
    }
    for (;;) {
        Packet p(av_packet_alloc());
        const int got = av_read_frame(format, p.get());
        if (got == AVERROR_EOF) break;
        check("read packet", got);
        s.streams.at(static_cast<std::size_t>(p->stream_index)).packets.push_back(std::move(p));
    }
}

// Defined here because unique_ptr needs the complete State to delete it.
LibavSmk::~LibavSmk() = default;

void LibavSmk::decode_video(const OnFrame& on_frame) const {
    if (state_->video_stream < 0) throw std::runtime_error("libav: no video stream");
    const Stream& stream = state_->streams[static_cast<std::size_t>(state_->video_stream)];
    std::vector<std::uint8_t> pixels;
    Palette palette{};
    decode_all(stream, [&](const AVFrame& f) {
        pixels.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
        // Rows are copied singly since linesize can exceed the width through padding.
        for (int y = 0; y < f.height; ++y) {
            std::memcpy(
                pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width),
                f.data[0] + static_cast<std::ptrdiff_t>(y) * f.linesize[0],
                static_cast<std::size_t>(f.width));
        }
        // Plane 1 of a paletted frame holds 256 native-endian ARGB words; 0xFF102030 becomes 0x10,
        // 0x20, 0x30, and alpha is dropped.
        for (std::size_t i = 0; i < 256; ++i) {
            std::uint32_t argb = 0;
            std::memcpy(&argb, f.data[1] + 4 * i, 4);
            palette[3 * i] = static_cast<std::uint8_t>(argb >> 16);
            palette[3 * i + 1] = static_cast<std::uint8_t>(argb >> 8);
            palette[3 * i + 2] = static_cast<std::uint8_t>(argb);
        }
        // Both buffers are reused for the next frame, so a callback that wants to keep a picture
        // must copy it.
        on_frame(pixels, palette);
    });
}

std::vector<std::int16_t> LibavSmk::decode_audio(unsigned track) const {
    std::vector<std::int16_t> out;
    // The range test comes first, as it guards the table lookup.
    if (track >= 7 || state_->audio_stream[track] < 0) return out;
    const Stream& stream = state_->streams[static_cast<std::size_t>(state_->audio_stream[track])];
    decode_all(stream, [&](const AVFrame& f) {
        // nb_samples counts per channel. Both accepted formats are packed, so plane 0 holds all
        // channels interleaved; a planar format ends in the default case.
        const auto count = static_cast<std::size_t>(f.nb_samples) *
                           static_cast<std::size_t>(f.ch_layout.nb_channels);
        switch (f.format) {
            case AV_SAMPLE_FMT_U8: {
                const std::size_t at = out.size();
                out.resize(at + count);
                // Centres unsigned samples on zero and widens them: 0 gives -32768, 128 gives 0
                // and 255 gives 32512.
                for (std::size_t i = 0; i < count; ++i)
                    out[at + i] = static_cast<std::int16_t>((f.data[0][i] - 128) * 256);
                break;
            }
            case AV_SAMPLE_FMT_S16: {
                const auto* s = reinterpret_cast<const std::int16_t*>(f.data[0]);
                out.insert(out.end(), s, s + count);
                break;
            }
            default:
                throw std::runtime_error("libav: unexpected sample format");
        }
    });
    return out;
}

std::vector<std::uint8_t> libav_wav(std::span<const std::uint8_t> samples, int channels, int rate,
                                    int bits) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* out = nullptr;
    check("output", avformat_alloc_output_context2(&out, nullptr, "wav", nullptr));
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(
        out, [](AVFormatContext* c) { avformat_free_context(c); });
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (stream == nullptr) throw std::runtime_error("libav: no stream");
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = bits == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE;
    par->sample_rate = rate;
    av_channel_layout_default(&par->ch_layout, channels);
    par->bits_per_coded_sample = bits;
    par->block_align = channels * bits / 8;
    // Widening `rate` first makes the whole product 64-bit.
    par->bit_rate = std::int64_t{rate} * channels * bits;
    stream->time_base = {1, rate};
    check("buffer", avio_open_dyn_buf(&out->pb));
    check("header", avformat_write_header(out, nullptr));
    Packet packet(av_packet_alloc());
    check("packet", av_new_packet(packet.get(), static_cast<int>(samples.size())));
    std::memcpy(packet->data, samples.data(), samples.size());
    packet->stream_index = 0;
    // All samples travel in one packet that starts at time 0.
    packet->pts = packet->dts = 0;
    check("write", av_write_frame(out, packet.get()));
    check("trailer", av_write_trailer(out));
    std::uint8_t* bytes = nullptr;
    // Closing hands the buffer to the caller, so it is copied into the vector and released with
    // av_free; `pb` is cleared because its context no longer exists.
    const int size = avio_close_dyn_buf(out->pb, &bytes);
    out->pb = nullptr;
    std::vector<std::uint8_t> file(bytes, bytes + size);
    av_free(bytes);
    return file;
}

LibavWav libav_read_wav(std::span<const std::uint8_t> file) {
    av_log_set_level(AV_LOG_QUIET);
    MemoryInput input;
    input.open(file, "wav");
    AVFormatContext* format = input.format;
    const AVCodecParameters* par = format->streams[0]->codecpar;
    LibavWav wav{par->ch_layout.nb_channels, par->sample_rate, {}};
    if (par->codec_id != AV_CODEC_ID_PCM_S16LE) throw std::runtime_error("libav: not 16-bit PCM");
    Packet packet(av_packet_alloc());
    while (av_read_frame(format, packet.get()) >= 0) {
        // Joins little-endian pairs whatever the host's byte order: 0x34, 0x12 gives 0x1234. An
        // odd last byte in a packet is dropped.
        for (int i = 0; i + 1 < packet->size; i += 2)
            wav.samples.push_back(
                static_cast<std::int16_t>(packet->data[i] | packet->data[i + 1] << 8));
        av_packet_unref(packet.get());
    }
    return wav;
}

}  // namespace kh::testkit
