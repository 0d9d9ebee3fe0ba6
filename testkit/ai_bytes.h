// Builds rez\ai.bin images for the computer players' tests: the 256-byte offset table of
// zeros, then entries and plans appended where the test puts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/le.h"
#include "base/result.h"
#include "formats/aiscript.h"

namespace kh::testkit {

// The script's instructions.
namespace ai_op {
inline std::vector<std::uint8_t> set(std::uint8_t index, std::uint8_t value) {
    return {0, index, value};
}
inline std::vector<std::uint8_t> jump(std::uint16_t to) {
    return {1, static_cast<std::uint8_t>(to), static_cast<std::uint8_t>(to >> 8)};
}
inline std::vector<std::uint8_t> wait(std::uint32_t ticks) {
    std::vector<std::uint8_t> out{2};
    le::put_u32(out, ticks);
    return out;
}
inline std::vector<std::uint8_t> condition(std::uint8_t kind) { return {3, kind}; }
}  // namespace ai_op

class AiBytes {
  public:
    AiBytes() : bytes_(aiscript::kMinLength, 0) {}

    // Appends bytes and gives their offset.
    std::uint16_t append(const std::vector<std::uint8_t>& bytes) {
        const auto at = static_cast<std::uint16_t>(bytes_.size());
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return at;
    }
    // Appends entry n: its header (plan offset, training-interval offset) and its script.
    // Gives the script's offset.
    std::uint32_t entry(std::uint8_t n, std::uint16_t plan_at, std::uint16_t intervals,
                        const std::vector<std::uint8_t>& code) {
        set_u16(2 * std::size_t{n}, static_cast<std::uint16_t>(bytes_.size()));
        le::put_u16(bytes_, plan_at);
        le::put_u16(bytes_, intervals);
        const auto at = static_cast<std::uint32_t>(bytes_.size());
        bytes_.insert(bytes_.end(), code.begin(), code.end());
        return at;
    }
    void set_u16(std::size_t at, std::uint16_t v) { le::set_u16(bytes_, at, v); }
    void resize(std::size_t n) { bytes_.resize(n, 0); }
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    std::shared_ptr<const aiscript::AiScripts> tables() const {
        auto t = aiscript::AiScripts::create(bytes_);
        KH_VERIFY(t.has_value());
        return std::make_shared<const aiscript::AiScripts>(std::move(*t));
    }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace kh::testkit
