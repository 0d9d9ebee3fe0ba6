// Opens arbitrary bytes as a Smacker video, decodes every frame and every track: no crash,
// no unbounded allocation, frames come out whole and in order, and an open for audio only
// gives the same tracks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/smk.h"

namespace {

// The header's frame size and audio sizes bound the work of a frame and of a chunk; keep
// each input's share of it small so the fuzzer stays fast.
constexpr std::uint64_t kPixelBudget = std::uint64_t{1} << 26;
constexpr std::uint64_t kSampleBudget = std::uint64_t{1} << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kh::smk;
    auto smk = Smk::open(std::make_shared<const std::vector<std::uint8_t>>(data, data + size));
    if (!smk) return 0;

    std::uint64_t worst_audio = 0;  // samples the header allows over the whole video
    for (const SmkAudioTrack& t : smk->tracks)
        worst_audio += std::uint64_t{t.size} * smk->frame_count;
    const bool audio = worst_audio <= kSampleBudget;
    smk->decode_audio_chunks = audio;
    if (audio) {
        const auto audio_only =
            Smk::open(std::make_shared<const std::vector<std::uint8_t>>(data, data + size),
                      SmkOpen::AudioOnly);
        for (std::uint64_t track = 0; track < 8; ++track) {
            if (smk->decode_audio(track) != audio_only->decode_audio(track)) __builtin_trap();
        }
    }

    const std::uint64_t pixels = std::uint64_t{smk->width} * smk->height;
    for (std::uint64_t i = 0; (i + 1) * pixels <= kPixelBudget; ++i) {
        auto frame = smk->decode_frame();
        if (!frame || !*frame) break;
        if ((*frame)->index != i || (*frame)->pixels.size() != pixels) __builtin_trap();
    }
    return 0;
}
