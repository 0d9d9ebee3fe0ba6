/*
 * Computer-player records go through the generic put, get and feed, with the field order taken
 * from the Layouts in the header. Only the 128-bit integer is coded by hand, seven bits at a time,
 * lowest group first.
 */
#include "sim/save/ai.h"

namespace kh::save {

// The high bit marks that more bytes follow, so 300 becomes 0xac 0x02, and zero still takes one
// byte.
void write_u128(Buffer& out, world::U128 v) {
    while (v.hi != 0 || v.lo >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v.lo | 0x80));
        // The low seven bits of hi must reach lo before the next line shifts them out.
        v.lo = (v.lo >> 7) | (v.hi << 57);
        v.hi >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v.lo));
}

Result<world::U128> read_u128(ByteCursor& in) {
    // 19 groups of 7 bits; the last holds bits 126 and 127 only.
    constexpr int kMaxBytes = 19;
    world::U128 v;
    for (int i = 0; i < kMaxBytes; ++i) {
        const auto b = KH_TRY(in.byte());
        // At shift 126 only two bits fit; this bound also refuses a continuation bit.
        if (i == kMaxBytes - 1 && b > 0x03) return std::unexpected(CodecError::BadVarint);
        const std::uint64_t group = b & 0x7f;
        const int shift = 7 * i;
        if (shift < 64) {
            v.lo |= group << shift;
            // Only the tenth group, at shift 63, straddles the halves: one bit lands in lo, six in
            // hi. The guard also avoids a shift by 64 when shift is 0.
            if (shift > 57) v.hi |= group >> (64 - shift);
        } else {
            v.hi |= group << (shift - 64);
        }
        if ((b & 0x80) == 0) return v;
    }
    return std::unexpected(CodecError::BadVarint);  // unreachable: the last byte is bounded
}

void encode_ai_blocks(Buffer& out, const AiBlocks& blocks) { put(out, blocks); }
Result<AiBlocks> decode_ai_blocks(ByteCursor& in) { return get<AiBlocks>(in); }
void feed_ai_blocks(Hasher& h, const AiBlocks& blocks) { feed(h, blocks); }

void encode_ai_kind_counts(Buffer& out, const AiKindCounts& counts) { put(out, counts); }
Result<AiKindCounts> decode_ai_kind_counts(ByteCursor& in) { return get<AiKindCounts>(in); }

void encode_ai_class_counts(Buffer& out, const AiClassCounts& counts) { put(out, counts); }
Result<AiClassCounts> decode_ai_class_counts(ByteCursor& in) { return get<AiClassCounts>(in); }

void encode_attack_map(Buffer& out, const world::AttackAiState& map) { put(out, map); }
Result<world::AttackAiState> decode_attack_map(ByteCursor& in) {
    return get<world::AttackAiState>(in);
}
void feed_attack_map(Hasher& h, const world::AttackAiState& map) { feed(h, map); }

}  // namespace kh::save
